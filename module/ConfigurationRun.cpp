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
                                const CommandStarting& commandStarting, const LineSent& lineSent)
{
    for (const QByteArray& line : Lines(table)) {
        if (commandStarting)
            commandStarting(line);
        if (!SendFixed(line.constData(), write, pause, lineSent))
            return false;
        if (!pause(std::chrono::milliseconds(kCommandPauseMs)))
            return false;
    }
    return true;
}

bool ConfigurationRun::SendFixed(const char* line, const Write& write, const Pause& pause,
                                 const LineSent& lineSent)
{
    bool stopped = false;
    // The line counts as sent once its end is written, even when the pause after it is cut.
    const bool ended = PacedSender::SendPaced(line, write, [&](std::chrono::milliseconds wait) {
        stopped = !pause(wait);
        return !stopped;
    });
    if (ended && lineSent)
        lineSent(QByteArray(line));
    return !stopped;
}
