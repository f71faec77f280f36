// One run on an open port, written once for every subcommand: the port opened exclusively on the
// link it was given, the record line begun, the lines sent paced through that link, the wait, the
// verdict, the record line written. Several runs on several links go on at once, each on its own
// thread with its own pauses.
#pragma once

#include "module/RunClock.h"
#include "run/LineRequest.h"
#include "run/PortSession.h"
#include "run/RunReceiver.h"

#include <QByteArrayList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class CComm;

class PortRun {
public:
    enum class Verdict { Acknowledged, NotAcknowledged, Stopped, PortLost, WriteFailed };

    struct Outcome {
        Verdict verdict = Verdict::NotAcknowledged;
        QByteArrayList sent; // the lines sent whole, without their LF (code page 949)
        QString received;    // the text received during the run (its first 4,096 characters)
        // Why the run stopped when nobody asked it to: "write failed: No space left on device",
        // "write timed out after 1 s", "waiting failed: Cannot allocate memory"; empty otherwise.
        QString error;

        // The record's word for the verdict.
        const char* RecordVerdict() const;
        // The first received line holding "MOD", blanks trimmed and tabs as spaces; empty if none.
        QString AnswerLine() const;
    };

    struct Setup {
        QString recordPath;                       // empty: no record (a demo run without --record)
        int stopFd = -1;                          // readable once the run is to stop; -1: never
        RunReceiver::Print print;                 // received text as it arrives; empty: kept only
        std::function<void(const QString&)> warn; // a record that could not be written
        // The command's port directory, shared by its runs; null: one of the run's own.
        std::shared_ptr<const PortDirectory> directory;
    };

    // Called just before each line's first character, with the line (LF included).
    using LineStarting = std::function<void(const QByteArray& line)>;

    // Every pause of the run waits on `clock`, which outlives it.
    PortRun(CComm& link, RunClock& clock, const LineRequest& port, Setup setup);
    PortRun(const PortRun&) = delete;
    PortRun& operator=(const PortRun&) = delete;

    // Opens the port; false with the reason in Session().FailureText().
    bool Open() { return m_session.Open(); }
    void Close() { m_session.Close(); }
    const PortSession& Session() const { return m_session; }
    const serial::OpenFailure& OpenFailure() const;

    // A configuration run: each line (ending in LF) paced, 500 ms after each, then the check one
    // second after the last: acknowledged when text came after the last line began while the
    // run's text held "MOD" (Acknowledgement). A write that fails or times out stops the run at
    // once (WriteFailed), a device gone stops it as PortLost; neither waits for a check.
    Outcome Configure(const QByteArrayList& lines, const LineStarting& starting = {});
    // One line (ending in LF) paced, with no command pause, then `wait` before the check.
    Outcome Send(const QByteArray& line, std::chrono::milliseconds wait);

private:
    Outcome Execute(const QByteArrayList& lines, bool commandPause, std::chrono::milliseconds wait,
                    const LineStarting& starting);

    CComm& m_link;
    RunClock& m_clock;
    Setup m_setup;
    RunReceiver m_receiver;
    PortSession m_session;
};
