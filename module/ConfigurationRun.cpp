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
                                                    const LinkLost& linkLost,
                                                    const Drained& drained)
{
    for (const QByteArray& line : lines) {
        if (commandStarting)
            commandStarting(line);
        const Result sent = SendFixed(line.constData(), write, pause, lineSent, linkLost, drained);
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
                                                     const LinkLost& linkLost,
                                                     const Drained& drained)
{
    const auto failed = [](const serial::WriteOutcome& failure) -> Result {
        const bool gone = failure.How() == serial::WriteOutcome::Ending::DeviceGone;
        return {gone ? Ending::LinkLost : Ending::WriteFailed, failure};
    };
    const PacedSender::Result paced = PacedSender::SendPaced(line, write, pause);
    if (paced.failure.IsFailure())
        return failed(paced.failure);
    // Written is not sent: a UART holds what it took while flow control holds the line. The
    // wait comes after the pause that follows the LF, so it never stretches the pacing; on a
    // free line the queue is empty by then.
    bool lineSentWhole = paced.lineWritten;
    if (lineSentWhole && drained) {
        const serial::WriteOutcome left = drained();
        lineSentWhole = left.IsWritten();
        if (left.IsFailure() && !paced.stopped)
            return failed(left);
        if (left.How() == serial::WriteOutcome::Ending::DeviceGone)
            return {Ending::LinkLost, left};
    }
    // A device that hangs up as the line ends may never have taken it: only a line still on a
    // link that is there counts.
    if (linkLost && linkLost())
        return {Ending::LinkLost, {}};
    if (lineSentWhole && lineSent)
        lineSent(QByteArray(line));
    return {paced.stopped ? Ending::Stopped : Ending::Finished, {}};
}
