// A configuration run and a fixed command as they go out on the line, with no window behind them:
// every non-empty slot of the table framed with LF, paced one character per write, 500 ms after
// each command of a run. The window runs this on its worker thread, the command line on its own.
#pragma once

#include "module/CommandTable.h"
#include "module/PacedSender.h"

#include <QByteArrayList>
#include <chrono>
#include <functional>

class ConfigurationRun {
public:
    using Write = PacedSender::Write;
    using Pause = PacedSender::Pause;
    // Called just before each command's first character, with the line that follows (LF
    // included); the acknowledgement flag is cleared here.
    using CommandStarting = std::function<void(const QByteArray& line)>;
    // Called once a line's end went out (the write of its last character returned more than 0),
    // with the line (LF included), before the pauses that follow it. A record lists exactly
    // these lines: a run stopped or cut off part-way leaves the rest out.
    using LineSent = std::function<void(const QByteArray& line)>;

    // The lines a run of this table sends, in slot order, each with its LF.
    static QByteArrayList Lines(const CommandTable& table);

    // Sends every non-empty slot in order: the slot text and LF, paced, then the command pause.
    // Returns false when a pause was asked to stop (nothing more is sent then).
    static bool Transmit(const CommandTable& table, const Write& write, const Pause& pause,
                         const CommandStarting& commandStarting = {},
                         const LineSent& lineSent = {});

    // One fixed command line (already ending in LF), paced, with no command pause after it.
    static bool SendFixed(const char* line, const Write& write, const Pause& pause,
                          const LineSent& lineSent = {});

    // How long after the last transmission the acknowledgement is checked.
    static constexpr std::chrono::milliseconds AckCheckDelay();
};

constexpr std::chrono::milliseconds ConfigurationRun::AckCheckDelay()
{
    return std::chrono::milliseconds(module::kAckTimerMs);
}
