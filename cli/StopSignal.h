// Ctrl+C and SIGTERM for the command line: the handler only sets a flag and writes to a pipe, so a
// wait in progress (a pause between characters, the acknowledgement check, waiting for the next
// module) wakes at once and the caller stops at its next step.
#pragma once

#include <chrono>

namespace cli {

class StopSignal {
public:
    // Installs the handlers for SIGINT and SIGTERM; harmless to call twice.
    static bool Install();
    static bool Stopped();
    // Readable once a stop was asked (it stays readable).
    static int Descriptor();
    // Waits for `duration`, or less when a stop is asked or `wakeFd` (if not -1) becomes
    // readable; false then.
    static bool Sleep(std::chrono::milliseconds duration, int wakeFd = -1);
};

} // namespace cli
