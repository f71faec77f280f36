// Lines sent paced through a link on the run clock, the one way both front ends send: the
// window's configuration run (on its worker) and fixed commands (on its own thread), and every
// subcommand's run. The character and command rules, and which lines count as sent, are
// ConfigurationRun's: a line counts only when every byte of it, its LF included, had left the
// device (its output queue ran empty within the write time-out) on a device still there once the
// pause after it was over. Each pause ends early when the stop or the lost-link descriptor is
// readable; the thread asks the kernel for no timer slack meanwhile. Given the front end's
// acknowledgement, it keeps the one rule of the check (Acknowledgement): each line awaits its
// answer from its first character on.
#pragma once

#include "module/RunClock.h"
#include "serial/WriteOutcome.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <chrono>
#include <functional>

class Acknowledgement;
class CComm;

class Transmission {
public:
    enum class Pacing {
        Run,   // 500 ms after each command, as a configuration run
        Fixed, // no command pause, as a fixed command
    };
    enum class Ending {
        Finished,    // every line went out with its pauses (or the link was closed meanwhile)
        Stopped,     // the stop descriptor ended a pause
        WriteFailed, // a write failed or timed out: nothing more was written
        LinkLost,    // the device went away
        PauseFailed, // a pause could not be made (the run may not go on unpaced)
    };
    struct Result {
        Ending ending = Ending::Finished;
        QByteArrayList sent;          // the lines that count as sent, each with its LF
        serial::WriteOutcome failure; // WriteFailed: the write that ended it
        int pauseError = 0;           // PauseFailed: errno of the wait
        bool Finished() const { return ending == Ending::Finished; }
        // "write failed: No space left on device", "write timed out after 1 s", "waiting failed:
        // Cannot allocate memory"; empty for the other endings.
        QString Error() const;
    };
    // Called just before each line's first character, with the line (LF included).
    using LineStarting = std::function<void(const QByteArray& line)>;
    // Called once a line counts as sent, before the command pause after it.
    using LineSent = std::function<void(const QByteArray& line)>;

    // Sends through `link`, pausing on `clock`; `stopFd` and `lostFd` (-1: none) end a pause
    // once readable; `ack` (null: none) is told as the transmission begins and as each line
    // starts. All of them outlive the transmission.
    Transmission(CComm& link, RunClock& clock, int stopFd = -1, int lostFd = -1,
                 Acknowledgement* ack = nullptr);

    // Each line (ending in LF) paced, as `pacing` says.
    Result Send(const QByteArrayList& lines, Pacing pacing, const LineStarting& starting = {},
                const LineSent& sent = {});
    // A wait on the same clock, ended the same way (the check's wait after a run): Finished when
    // it ran its time.
    Result Wait(std::chrono::nanoseconds duration);

private:
    // Waits; false when the wait ended early (m_pauseError set when it could not be made).
    bool Pause(std::chrono::nanoseconds duration);
    Ending EndingOfStop() const;

    CComm& m_link;
    RunClock& m_clock;
    int m_stopFd;
    int m_lostFd;
    Acknowledgement* m_ack;
    int m_pauseError = 0;
};
