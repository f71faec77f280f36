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
    // one write, then pauses 10 ms. Write results are not examined.
    static void SendPaced(const char* line, const Write& write, const Pause& pause);
};
