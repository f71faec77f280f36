// Puts a text line on the line one character per write, pausing after every character so the
// module keeps up.
#pragma once

#include <chrono>
#include <functional>

class PacedSender {
public:
    using Write = std::function<int(const char* bytes, unsigned count)>;
    // Waits the given time; returns false when the sender is asked to stop.
    using Pause = std::function<bool(std::chrono::milliseconds)>;

    // Writes each character of a NUL-terminated line (at most 99 are taken), a CR as LF CR in
    // one write, then pauses 10 ms. Write results do not change the pacing. Returns whether the
    // line's last character was written, that is, its write returned more than 0.
    static bool SendPaced(const char* line, const Write& write, const Pause& pause);

    // Sleeps at least `duration` on the monotonic clock, towards a deadline fixed on entry, so
    // an early wake-up sleeps again for the rest.
    static void SleepAtLeast(std::chrono::nanoseconds duration);
};
