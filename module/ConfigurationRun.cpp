#include "module/ConfigurationRun.h"

#include <cstdio>

using namespace module;

QByteArrayList ConfigurationRun::Lines(const CommandTable& table)
{
    QByteArrayList lines;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (table.IsEmpty(slot))
            continue;
        char line[kLineBufferSize];
        std::snprintf(line, sizeof line, "%s\n", table.Text(slot));
        lines << QByteArray(line);
    }
    return lines;
}

bool ConfigurationRun::Transmit(const CommandTable& table, const Write& write, const Pause& pause,
                                const CommandStarting& commandStarting)
{
    for (const QByteArray& line : Lines(table)) {
        if (commandStarting)
            commandStarting(line);
        if (!SendFixed(line.constData(), write, pause))
            return false;
        if (!pause(std::chrono::milliseconds(kCommandPauseMs)))
            return false;
    }
    return true;
}

bool ConfigurationRun::SendFixed(const char* line, const Write& write, const Pause& pause)
{
    bool stopped = false;
    PacedSender::SendPaced(line, write, [&](std::chrono::milliseconds wait) {
        stopped = !pause(wait);
        return !stopped;
    });
    return !stopped;
}
