#include "module/PacedSender.h"

#include "module/ModuleCommands.h"

#include <cstring>

void PacedSender::SendPaced(const char* line, const Write& write, const Pause& pause)
{
    const std::size_t length = strnlen(line, module::kLineBufferSize - 1);
    for (std::size_t i = 0; i < length; ++i) {
        if (line[i] == '\r')
            write("\n\r", 2);
        else
            write(&line[i], 1);
        if (!pause(std::chrono::milliseconds(module::kCharPauseMs)))
            return;
    }
}
