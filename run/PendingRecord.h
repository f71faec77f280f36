// The record lines of the window's transmissions until their verdict is known: each begins when
// its transmission does, lists the lines that count as sent as they go out (added from the worker
// or the window's own thread), gathers the text received meanwhile, and is written by the check
// that follows it (acknowledged or not), or by how it ended (a failed write, a lost port, the
// window going away). The port is the one described at Connect. Lines are written in their order
// on a writer thread of their own, another program's lock waited for on the run clock, so the
// window never waits for it; when this goes away it writes what is still due (each line briefly
// once the window's stop was asked) before it returns. Everything but LineSent runs on the
// window's thread.
#pragma once

#include "record/RunRecorder.h"
#include "run/PortDescription.h"

#include <QByteArrayList>
#include <map>
#include <mutex>
#include <optional>
#include <set>

class RunClock;

class PendingRecord {
public:
    PendingRecord();

    // The record lines go to `path` (empty: none, as for the demo), another program's lock waited
    // for on `clock`, cut short once `stopFd` (-1: none) is readable; both outlive this.
    void SetRecord(const QString& path, RunClock& clock, int stopFd = -1);
    const QString& Path() const { return m_recorder.Record().Path(); }
    // The port the next transmissions go to (Connect); none: described anew for each.
    void SetPort(std::optional<PortDescription> port) { m_port = std::move(port); }

    // A transmission to the port begins now, to the port `settings` name unless one was set;
    // returns its id.
    int Begin(const PortSettings& settings);
    // A line of transmission `id` counts as sent (LF included); any thread.
    void LineSent(int id, const QByteArray& line);
    // Its last character went out: the next check decides it.
    void Sent(int id);
    // Text received belongs to every transmission not written yet.
    void Received(const QString& text);
    // The check: every transmission that was sent gets its verdict.
    void Checked(bool acknowledged);
    // Transmission `id` ends now with this verdict (a record:: word), sent or not.
    void End(int id, const char* verdict);
    // Every transmission not written yet ends with this verdict.
    void EndAll(const char* verdict);
    // Transmission `id` never started: its line is left out.
    void Drop(int id);

private:
    // The lines sent so far onto their record lines, before any is written.
    void Sync();

    RecordWriter m_writer; // goes last: it writes what m_recorder handed it before it ends
    RunRecorder m_recorder;
    std::optional<PortDescription> m_port;
    std::set<int> m_sent; // ids that await the check
    std::mutex m_mutex;
    std::map<int, QByteArrayList> m_lines; // guarded by m_mutex
};
