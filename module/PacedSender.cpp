#include "module/PacedSender.h"

#include "module/ModuleCommands.h"

#include <cstring>

PacedSender::Result PacedSender::SendPaced(const char* line, const Write& write, const Pause& pause)
{
    const std::size_t length = strnlen(line, module::kLineBufferSize - 1);
    // A longer line is cut at the module's line buffer: its end never goes out, so it never
    // counts as written.
    const bool whole = line[length] == '\0';
    Result result;
    bool allWritten = length > 0 && whole;
    for (std::size_t i = 0; i < length; ++i) {
        const serial::WriteOutcome written =
            line[i] == '\r' ? write("\n\r", 2) : write(&line[i], 1);
        if (written.IsFailure()) {
            result.failure = written;
            return result;
        }
        allWritten = allWritten && written.IsWritten();
        if (!pause(std::chrono::milliseconds(module::kCharPauseMs))) {
            result.stopped = true;
            result.lineWritten = allWritten && i + 1 == length;
            return result;
        }
    }
    result.lineWritten = allWritten;
    return result;
}
