// A configuration run and a fixed command as they go out on the line, with no window behind them:
// every non-empty slot of the table framed with LF, paced one character per write, 500 ms after
// each command of a run. The window runs this on its worker thread, the command line on its own;
// both count the lines sent by the one rule below.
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
    // Called once a line counts as sent, with the line (LF included), before the command pause
    // that follows it. A record lists exactly these lines: a run stopped or cut off part-way
    // leaves the rest out.
    using LineSent = std::function<void(const QByteArray& line)>;
    // Whether the link's device has gone (hung up, pulled); asked once a line's end went out and
    // the pause after it is over. Empty: the device never goes.
    using LinkLost = std::function<bool()>;
    // Waits until every byte written has left the device, and says how that ended: only a line
    // that left within its time counts as sent. Empty: a byte written is a byte sent.
    using Drained = std::function<serial::WriteOutcome()>;

    // How a run ended.
    enum class Ending {
        Finished,    // every line went out with its pauses (or the link was closed meanwhile)
        Stopped,     // a pause was asked to stop
        WriteFailed, // a write failed or timed out: nothing more was written
        LinkLost,    // the device went away
    };
    struct Result {
        Ending ending = Ending::Finished;
        serial::WriteOutcome failure; // the write that ended the run, if one did
        bool Finished() const { return ending == Ending::Finished; }
    };

    // The lines a run of this table sends, in slot order, each with its LF.
    static QByteArrayList Lines(const CommandTable& table);

    // Sends each line in order, paced, with the command pause after each when `commandPause`.
    // A line counts as sent only when every byte of it, its LF included, was written, had left
    // the device (`drained`) once the pause after its LF was over, and the device was still
    // there then (even after a pause cut short by a stop). Output still queued when its time is
    // up ends the run as a write that timed out, with the line not counted; after a stop it ends
    // the run as stopped.
    // A write that fails or times out ends the run at once, with no pause after it; one that
    // finds the device gone, or a device gone after a line, ends it as lost. A closed link (the
    // window's Disconnect) takes nothing: the run goes on with its pauses and sends no line.
    static Result Transmit(const QByteArrayList& lines, bool commandPause, const Write& write,
                           const Pause& pause, const CommandStarting& commandStarting = {},
                           const LineSent& lineSent = {}, const LinkLost& linkLost = {},
                           const Drained& drained = {});
    // Every non-empty slot of the table, with the command pause after each.
    static Result Transmit(const CommandTable& table, const Write& write, const Pause& pause,
                           const CommandStarting& commandStarting = {},
                           const LineSent& lineSent = {}, const LinkLost& linkLost = {});

    // One fixed command line (already ending in LF), paced, with no command pause after it.
    static Result SendFixed(const char* line, const Write& write, const Pause& pause,
                            const LineSent& lineSent = {}, const LinkLost& linkLost = {},
                            const Drained& drained = {});

    // How long after the last transmission the acknowledgement is checked.
    static constexpr std::chrono::milliseconds AckCheckDelay();
};

constexpr std::chrono::milliseconds ConfigurationRun::AckCheckDelay()
{
    return std::chrono::milliseconds(module::kAckTimerMs);
}
