// Puts a text line on the line one character per write, pausing after every character so the
// module keeps up.
#pragma once

#include "serial/WriteOutcome.h"

#include <chrono>
#include <functional>

class PacedSender {
public:
    using Write = std::function<serial::WriteOutcome(const char* bytes, unsigned count)>;
    // Waits the given time; returns false when the sender is asked to stop.
    using Pause = std::function<bool(std::chrono::milliseconds)>;

    struct Result {
        bool lineWritten = false;     // the whole line went out, its last character included
        bool stopped = false;         // a pause was asked to stop: nothing more was written
        serial::WriteOutcome failure; // the write that failed (IsFailure), if one did
    };

    // Writes each character of a NUL-terminated line (at most 99 are taken, the module's line
    // buffer: a longer line, cut there, is never written whole), a CR as LF CR in one write, then
    // pauses 10 ms. A write that fails, times out or finds the device gone ends
    // the line at once, with no pause after it; a closed link takes nothing and the pacing goes
    // on, as the line still takes its time.
    static Result SendPaced(const char* line, const Write& write, const Pause& pause);
};
