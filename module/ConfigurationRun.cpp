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

ConfigurationRun::Result ConfigurationRun::Transmit(const QByteArrayList& lines, bool commandPause,
                                                    const Write& write, const Pause& pause,
                                                    const CommandStarting& commandStarting,
                                                    const LineSent& lineSent,
                                                    const LinkLost& linkLost)
{
    for (const QByteArray& line : lines) {
        if (commandStarting)
            commandStarting(line);
        const Result sent = SendFixed(line.constData(), write, pause, lineSent, linkLost);
        if (!sent.Finished())
            return sent;
        if (commandPause && !pause(std::chrono::milliseconds(kCommandPauseMs)))
            return {Ending::Stopped, {}};
    }
    return {};
}

ConfigurationRun::Result ConfigurationRun::Transmit(const CommandTable& table, const Write& write,
                                                    const Pause& pause,
                                                    const CommandStarting& commandStarting,
                                                    const LineSent& lineSent,
                                                    const LinkLost& linkLost)
{
    return Transmit(Lines(table), true, write, pause, commandStarting, lineSent, linkLost);
}

ConfigurationRun::Result ConfigurationRun::SendFixed(const char* line, const Write& write,
                                                     const Pause& pause, const LineSent& lineSent,
                                                     const LinkLost& linkLost)
{
    const PacedSender::Result paced = PacedSender::SendPaced(line, write, pause);
    if (paced.failure.IsFailure()) {
        const bool gone = paced.failure.How() == serial::WriteOutcome::Ending::DeviceGone;
        return {gone ? Ending::LinkLost : Ending::WriteFailed, paced.failure};
    }
    // A device that hangs up as the line ends may never have taken it: only a line still on a
    // link that is there counts.
    if (linkLost && linkLost())
        return {Ending::LinkLost, {}};
    if (paced.lineWritten && lineSent)
        lineSent(QByteArray(line));
    return {paced.stopped ? Ending::Stopped : Ending::Finished, {}};
}
