#include "record/ConfigurationRecord.h"

#include "module/Cp949.h"
#include "serial/ScopedFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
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

// At most cap bytes of UTF-8, never ending inside a character.
QByteArray CapUtf8(const QByteArray& utf8, qsizetype cap)
{
    if (utf8.size() <= cap)
        return utf8;
    qsizetype end = cap;
    // Step back over continuation bytes (10xxxxxx) to the lead byte, which starts the cut-off
    // character and is left out with it.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return utf8.left(end);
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

bool WriteAll(int fd, const QByteArray& bytes, int* savedErrno)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *savedErrno = errno;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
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
        Field(Inert(CapUtf8(entry.received.toUtf8(), record::kReceivedCapBytes))),
    };
    return fields.join(',') + kLineEnd;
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
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!QDir().mkpath(folder)) {
            if (error)
                *error = QStringLiteral("cannot create the folder %1").arg(folder);
            return false;
        }
        const QByteArray path = QFile::encodeName(m_path);
        ScopedFd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (!fd.valid())
            return fail(QStringLiteral("cannot open"), errno);
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0)
            return fail(QStringLiteral("cannot examine"), errno);
        if (!S_ISREG(info.st_mode))
            return fail(QStringLiteral("cannot append to"), EINVAL);
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                return fail(QStringLiteral("cannot lock"), errno);
        }
        // Size under the lock, so only the first of two writers to a new file writes the header.
        if (::fstat(fd.get(), &info) != 0)
            return fail(QStringLiteral("cannot examine"), errno);
        QByteArray bytes;
        if (info.st_size == 0)
            bytes = HeaderLine();
        bytes += CsvLine(entry);
        int err = 0;
        const bool written = WriteAll(fd.get(), bytes, &err);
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
