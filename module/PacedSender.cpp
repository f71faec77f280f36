#include "module/PacedSender.h"

#include "module/ModuleCommands.h"

#include <cstring>
#include <thread>

bool PacedSender::SendPaced(const char* line, const Write& write, const Pause& pause)
{
    const std::size_t length = strnlen(line, module::kLineBufferSize - 1);
    bool lineEndWritten = false;
    for (std::size_t i = 0; i < length; ++i) {
        const int written = line[i] == '\r' ? write("\n\r", 2) : write(&line[i], 1);
        lineEndWritten = i + 1 == length && written > 0;
        if (!pause(std::chrono::milliseconds(module::kCharPauseMs)))
            break;
    }
    return lineEndWritten;
}

void PacedSender::SleepAtLeast(std::chrono::nanoseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_until(deadline);
}
