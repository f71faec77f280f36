#include "record/ConfigurationRecord.h"

#include "module/Cp949.h"
#include "module/MonotonicClock.h"
#include "module/VisibleControls.h"
#include "serial/SafeFile.h"
#include "serial/ScopedFd.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kCommandSeparator = '|';

// One field, quoted when it holds a comma, a quote, CR or LF (quotes doubled inside).
QByteArray Field(const QByteArray& utf8)
{
    bool quote = false;
    for (char c : utf8) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return utf8;
    QByteArray quoted = utf8;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

QByteArray Field(const QString& text)
{
    return Field(text.toUtf8());
}

// Text from outside the program (what the module sent, what the system calls the device) that a
// spreadsheet would take for a formula gets a leading apostrophe, which makes it plain text.
QByteArray Inert(const QByteArray& utf8)
{
    if (utf8.isEmpty())
        return utf8;
    switch (utf8[0]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return '\'' + utf8;
    default:
        return utf8;
    }
}

// ISO 8601 with the offset from UTC written out ("+09:00", "+00:00"), never "Z" or none.
QByteArray IsoTime(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return (time.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
            QStringLiteral("%1%2:%3")
                .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0')))
        .toUtf8();
}

// Writes all of bytes; *written counts what went out before a failure.
bool WriteAll(int fd, const QByteArray& bytes, int* savedErrno,
              const ConfigurationRecord::WriteFunction& write, qsizetype* written)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    *written = 0;
    while (left > 0) {
        const ssize_t n = write ? write(fd, p, static_cast<size_t>(left))
                                : ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *savedErrno = errno;
            return false;
        }
        if (n == 0) {
            *savedErrno = EIO;
            return false;
        }
        p += n;
        left -= n;
        *written += n;
    }
    return true;
}

// What goes before a new line so that it starts a line of its own: nothing after a whole line (or
// in an empty file); after a fragment (a line cut short, a line edited by hand) CR LF, or LF alone
// after a CR, with a closing quote first when the fragment stops inside a quoted field, which
// would otherwise take the next line into itself. Only a fragment costs a reading of the whole
// file: an odd number of quotes in it (a doubled quote counts two) leaves a field open.
QByteArray Joint(int fd, off_t size)
{
    constexpr off_t kChunkBytes = 65536;
    if (size == 0)
        return {};
    char tail[2] = {};
    const off_t tailStart = std::max<off_t>(0, size - 2);
    if (::pread(fd, tail, size_t(size - tailStart), tailStart) != ssize_t(size - tailStart))
        return kLineEnd; // unreadable: a line end at least
    if (size >= 2 && tail[0] == '\r' && tail[1] == '\n')
        return {};
    const bool endsWithCr = tail[size - tailStart - 1] == '\r';
    bool open = false;
    QByteArray chunk(qsizetype(std::min(size, kChunkBytes)), Qt::Uninitialized);
    for (off_t at = 0; at < size;) {
        const ssize_t n = ::pread(fd, chunk.data(), size_t(std::min(size - at, kChunkBytes)), at);
        if (n <= 0)
            return kLineEnd;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[qsizetype(i)] == '"')
                open = !open;
        }
        at += n;
    }
    if (open)
        return QByteArray("\"") + kLineEnd;
    return endsWithCr ? QByteArray("\n") : QByteArray(kLineEnd);
}

// Files whose lock another program kept through a whole wait: their later lines wait only
// briefly, so a series of runs (every try of a scan) is not held up again and again, until a line
// gets through.
std::mutex g_heldMutex;
QSet<QString> g_heldFiles;

bool WasHeld(const QString& path)
{
    const std::scoped_lock lock(g_heldMutex);
    return g_heldFiles.contains(path);
}

void SetHeld(const QString& path, bool held)
{
    const std::scoped_lock lock(g_heldMutex);
    if (held)
        g_heldFiles.insert(path);
    else
        g_heldFiles.remove(path);
}

} // namespace

QString ConfigurationRecord::DefaultPath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME names no fixed place: it is ignored, as XDG programs do.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/orbex-util/record.csv");
}

ConfigurationRecord::ConfigurationRecord(QString path) : m_path(std::move(path)) {}

const QString& ConfigurationRecord::Path() const
{
    return m_path;
}

QByteArray ConfigurationRecord::HeaderLine()
{
    return QByteArray("time,front end,COM number,device path,device name,line settings,"
                      "commands,verdict,received") +
           kLineEnd;
}

QByteArray ConfigurationRecord::CsvLine(const RecordEntry& entry)
{
    QString commands;
    for (qsizetype i = 0; i < entry.commands.size(); ++i) {
        if (i > 0)
            commands += QChar::fromLatin1(kCommandSeparator);
        commands += Cp949::Decode(entry.commands[i]);
    }
    QByteArrayList fields{
        Field(IsoTime(entry.time)),
        Field(entry.frontEnd),
        QByteArray::number(entry.comNumber),
        Field(Inert(entry.devicePath.toUtf8())),
        Field(Inert(entry.deviceName.toUtf8())),
        Field(entry.lineSettings),
        Field(commands),
        Field(entry.verdict),
        // Controls the module sent are kept as visible escapes: `cat record.csv` on a terminal
        // shows them instead of obeying them.
        Field(Inert(VisibleControls::EscapeUtf8(entry.received, record::kReceivedCapBytes))),
    };
    return fields.join(',') + kLineEnd;
}

void ConfigurationRecord::SetLockWait(std::chrono::milliseconds limit, RunClock* clock, int wakeFd)
{
    m_lockWait = limit;
    m_clock = clock;
    m_wakeFd = wakeFd;
}

// Another program may hold the lock for as long as it likes (a stuck run, `flock record.csv
// sleep`): the wait tries again every few milliseconds of the run clock, never past its limit, and
// ends soon after the wake descriptor turns readable. A wait already run out on this file, or a
// stop asked, still gives other appenders, which hold the lock for a moment, their turn before
// this line.
ConfigurationRecord::LockOutcome ConfigurationRecord::Lock(int fd) const
{
    constexpr std::chrono::milliseconds kRetry{5};
    MonotonicClock monotonic;
    RunClock& clock = m_clock ? *m_clock : monotonic;
    auto deadline =
        clock.Now() + (WasHeld(m_path) ? std::min(m_lockWait, kLockWaitBrief) : m_lockWait);
    bool woken = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            SetHeld(m_path, false);
            return LockOutcome::Locked;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return LockOutcome::Failed;
        const auto at = clock.Now();
        if (at >= deadline) {
            if (woken)
                return LockOutcome::Stopped;
            SetHeld(m_path, true);
            return LockOutcome::TimedOut;
        }
        switch (clock.Pause(std::min<std::chrono::nanoseconds>(kRetry, deadline - at),
                            {woken ? -1 : m_wakeFd})) {
        case RunClock::Wake::Elapsed:
            break;
        case RunClock::Wake::Woken:
            woken = true;
            deadline = std::min(deadline, clock.Now() + kLockWaitBrief);
            break;
        case RunClock::Wake::Failed:
            return LockOutcome::Failed; // errno says why the wait could not be made
        }
    }
}

bool ConfigurationRecord::Append(const RecordEntry& entry, QString* error) const
{
    auto fail = [&](const QString& what, int err) {
        if (error)
            *error = QStringLiteral("%1 %2: %3")
                         .arg(what, m_path, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    };
    try {
        // The folders are made as the path is walked; root makes none inside another user's
        // folder (~/.local/share/orbex-util in a user's home would lock the user's own runs out):
        // no record for this run instead.
        SafeFile::Result file = SafeFile::OpenRegular(QFile::encodeName(m_path).toStdString(),
                                                      O_RDWR | O_APPEND | O_CREAT, 0644, true);
        if (!file.Ok()) {
            if (error)
                *error = file.refusal == SafeFile::Refusal::ForeignFolder
                             ? QStringLiteral("%1 (no record of this run)")
                                   .arg(QString::fromLocal8Bit(file.Reason().c_str()))
                             : QStringLiteral("cannot append to %1: %2")
                                   .arg(m_path, QString::fromLocal8Bit(file.Reason().c_str()));
            return false;
        }
        const ScopedFd fd = std::move(file.fd);
        struct stat info {};
        switch (Lock(fd.get())) {
        case LockOutcome::Locked:
            break;
        case LockOutcome::TimedOut:
            if (error)
                *error = QStringLiteral("another program holds the lock on %1").arg(m_path);
            return false;
        case LockOutcome::Stopped:
            if (error)
                *error =
                    QStringLiteral("stopped while another program held the lock on %1").arg(m_path);
            return false;
        case LockOutcome::Failed:
            return fail(QStringLiteral("cannot lock"), errno);
        }
        // Size under the lock, so only the first of two writers to a new file writes the header.
        if (::fstat(fd.get(), &info) != 0)
            return fail(QStringLiteral("cannot examine"), errno);
        // Never glue this line onto a fragment.
        QByteArray bytes = info.st_size == 0 ? HeaderLine() : Joint(fd.get(), info.st_size);
        bytes += CsvLine(entry);
        int err = 0;
        qsizetype taken = 0;
        const bool written = WriteAll(fd.get(), bytes, &err, m_write, &taken);
        // A full disk or a file-size limit may take part of the line: cut it back, still under
        // the lock. Where even that fails, the fragment is ended if the disk takes the few bytes
        // (else the next line ends it), so the next line is not read as part of it.
        if (!written && taken > 0 &&
            (m_truncate ? m_truncate(fd.get(), info.st_size)
                        : ::ftruncate(fd.get(), info.st_size)) != 0) {
            int ignored = 0;
            WriteAll(fd.get(), Joint(fd.get(), info.st_size + taken), &ignored, m_write, &taken);
            qWarning("record %s: a part line could not be cut off", qPrintable(m_path));
        }
        ::flock(fd.get(), LOCK_UN);
        if (!written)
            return fail(QStringLiteral("cannot write"), err);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}
