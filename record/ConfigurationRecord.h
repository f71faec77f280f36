// The configuration record: a CSV file (RFC 4180, UTF-8, CRLF line ends) that every configuration
// run and fixed command appends one line to, from the window and from the command line.
//
// Columns: time, front end, COM number, device path, device name, line settings, commands,
// verdict, received. The commands column holds the command lines sent, without their LF, joined
// by "|"; the received column is capped at 4 KiB of UTF-8, cut before a whole character. The
// fields that come from outside (device path, device name, received text) get a leading "'" when
// they begin with "=", "+", "-", "@", TAB or CR, so a spreadsheet never runs them as formulas.
#pragma once

#include "module/RunClock.h"
#include "record/RecordEntry.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <sys/types.h>

class ConfigurationRecord {
public:
    // $XDG_DATA_HOME/orbex-util/record.csv, else ~/.local/share/orbex-util/record.csv.
    static QString DefaultPath();
    explicit ConfigurationRecord(QString path = DefaultPath());

    // How a line reaches the file, and how a failed one is cut back; ::write and ::ftruncate
    // unless a test puts failing ones in their place.
    using WriteFunction = std::function<ssize_t(int fd, const void* bytes, size_t count)>;
    using TruncateFunction = std::function<int(int fd, off_t length)>;

    // Appends one line, a header line first when the file is new or empty; creates the folder.
    // The line goes out in one write on a descriptor opened for appending and held under an
    // exclusive lock, so two programs appending at once never interleave. A file that does not
    // end with CR LF (edited by hand, cut short) gets one first; a write that fails part-way is
    // cut back to the size before it (where even that fails, the fragment is ended so that the
    // next line stays a line of its own, also when it stopped inside a quoted field). The path is
    // walked as SafeFile walks it (no step from one user's folder or link to another user's file,
    // no link another user planted in a shared folder), only a regular file is appended to, root
    // creates no folder inside one that another user owns (the user's own runs could no longer
    // record), and a record root makes in such a folder becomes that user's. False with the
    // reason in *error when the line could not be written.
    // Another program's lock is waited for at most the lock wait (kLockWait unless set), then the
    // line is left out; see SetLockWait. A wait the system cannot make fails as "cannot lock".
    bool Append(const RecordEntry& entry, QString* error = nullptr) const;
    // The longest wait for another program's lock, on `clock` (the monotonic clock when null; it
    // must outlive the appends); a readable `wakeFd` (a stop asked; -1: none) cuts it to
    // kLockWaitBrief, as does a wait on this file that already ran out.
    void SetLockWait(std::chrono::milliseconds limit, RunClock* clock = nullptr, int wakeFd = -1);
    void SetWriteFunction(WriteFunction write) { m_write = std::move(write); }
    void SetTruncateFunction(TruncateFunction truncate) { m_truncate = std::move(truncate); }

    // How long a line waits for another program's lock before it is left out: a few seconds,
    // where another appender holds it for a moment. Once a stop was asked, or a wait on the same
    // file ran out before, a brief wait still lets such appenders have their turn.
    static constexpr std::chrono::milliseconds kLockWait{3000};
    static constexpr std::chrono::milliseconds kLockWaitBrief{250};

    static QByteArray HeaderLine();
    static QByteArray CsvLine(const RecordEntry& entry);
    const QString& Path() const;

private:
    enum class LockOutcome { Locked, TimedOut, Stopped, Failed };
    LockOutcome Lock(int fd) const;

    QString m_path;
    std::chrono::milliseconds m_lockWait = kLockWait;
    RunClock* m_clock = nullptr; // the monotonic clock when null
    int m_wakeFd = -1;
    WriteFunction m_write;
    TruncateFunction m_truncate;
};
