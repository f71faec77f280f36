// What the command line's exit status tells a script.
#pragma once

namespace cli {

inline constexpr int kExitAcknowledged = 0;    // the module acknowledged (or the listing worked)
inline constexpr int kExitNotAcknowledged = 1; // no "MOD" within the check, or stopped
inline constexpr int kExitUsage = 2;           // bad option or value; nothing was sent
inline constexpr int kExitCannotOpen = 3;      // the port could not be opened
inline constexpr int kExitPortLost = 4;        // the device went away during the run
inline constexpr int kExitWriteFailed = 5;     // a write to the port failed or timed out: stopped
inline constexpr int kExitNoWindow = 6;        // the window: no display, or not installed
inline constexpr int kExitOutputFailed = 7;    // in place of 0: standard output was not written

} // namespace cli
