#include "ports/SettingsFile.h"

#include "serial/SafeFile.h"
#include "serial/ScopedFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

struct Field {
    const char* key;
    std::int32_t PortSettings::*member;
};

// The order of the file, and of the passes over it.
constexpr std::array<Field, 6> kFields{{
    {config_ini::kKeyPort, &PortSettings::port},
    {config_ini::kKeyParity, &PortSettings::parity},
    {config_ini::kKeyBaud, &PortSettings::baud},
    {config_ini::kKeyDataBit, &PortSettings::dataBit},
    {config_ini::kKeyStopBit, &PortSettings::stopBit},
    {config_ini::kKeyFlow, &PortSettings::flow},
}};

// Writes all of bytes at offset; *written (if given) counts what went out before a failure, whose
// errno is left as it was (EIO for a write that took nothing).
bool WriteAllAt(int fd, std::string_view bytes, off_t offset, std::size_t* written = nullptr)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written)
        *written = done;
    return done == bytes.size();
}

bool WriteAll(int fd, std::string_view bytes)
{
    return WriteAllAt(fd, bytes, 0);
}

// The first `count` bytes of the file, or nullopt when they cannot be read (a write-only file).
std::optional<std::string> ReadStart(int fd, std::size_t count)
{
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (done != bytes.size())
        return std::nullopt;
    return bytes;
}

void Fail(SettingsFile::Failure* failure, std::string reason, bool fileChanged = false)
{
    if (failure) {
        failure->reason = std::move(reason);
        failure->fileChanged = fileChanged;
    }
}

void FailWithErrno(SettingsFile::Failure* failure, int error, bool fileChanged = false)
{
    Fail(failure, std::strerror(error), fileChanged);
}

// A new, empty file beside config.ini in its folder, created with the permissions of an ordinary
// new file; its name in that folder goes to tempName.
ScopedFd CreateTemporary(int folder, std::string& tempName)
{
    const std::string base = ".config.ini.";
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = base + std::to_string(::getpid()) + '.' + std::to_string(stamp) + '.' +
                   std::to_string(attempt) + ".tmp";
        const int fd = ::openat(folder, tempName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return ScopedFd(fd);
        if (errno != EEXIST)
            break;
    }
    tempName.clear();
    return ScopedFd();
}

enum class Outcome { Saved, Failed, CannotReplace };

// The temporary-file-and-rename path; `old` describes the file it replaces, null for a new file,
// which goes to `giveTo` when that is a user (root's new file in a user's folder).
// CannotReplace leaves everything as it was, for the caller to write in place; so does Failed.
Outcome ReplaceByRename(const SafeFile::Location& where, std::string_view bytes,
                        const struct stat* old, uid_t giveTo, SettingsFile::Failure* failure)
{
    const int folder = where.folder.get();
    std::string tempName;
    ScopedFd temp = CreateTemporary(folder, tempName);
    if (!temp) {
        if (old)
            return Outcome::CannotReplace; // the folder takes no new entry
        FailWithErrno(failure, errno);
        return Outcome::Failed;
    }
    const auto discard = [&](Outcome outcome) {
        const int error = errno;
        temp.Reset();
        ::unlinkat(folder, tempName.c_str(), 0);
        if (outcome == Outcome::Failed)
            FailWithErrno(failure, error);
        return outcome;
    };

    if (old) {
        // The new file takes the old one's owner, group and mode. Owner first: a change of owner
        // clears the set-ID bits that the mode then restores. Who may not give the file to its
        // owner (an ordinary user and another user's file) writes the old file in place instead.
        struct stat made {};
        if (::fstat(temp.get(), &made) != 0)
            return discard(Outcome::CannotReplace);
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
            ::fchown(temp.get(), old->st_uid, old->st_gid) != 0)
            return discard(Outcome::CannotReplace);
        if (::fchmod(temp.get(), old->st_mode & 07777) != 0)
            return discard(Outcome::CannotReplace);
    } else if (giveTo != uid_t(-1)) {
        // Root's file in a user's folder would shut the user out of it, and be a step refused
        // from then on: it becomes the user's (where the file system cannot, it stays root's).
        [[maybe_unused]] const int given = ::fchown(temp.get(), giveTo, where.folderInfo.st_gid);
    }

    bool written = WriteAll(temp.get(), bytes) && ::fsync(temp.get()) == 0;
    int error = errno;
    if (!temp.Close() && written) {
        written = false; // a late write error
        error = errno;
    }
    if (!written) {
        errno = error;
        return discard(Outcome::Failed);
    }
    if (::renameat(folder, tempName.c_str(), folder, where.name.c_str()) != 0) {
        const int renameError = errno;
        ::unlinkat(folder, tempName.c_str(), 0);
        if (old)
            return Outcome::CannotReplace;
        FailWithErrno(failure, renameError);
        return Outcome::Failed;
    }
    // Make the rename itself durable; a failure here no longer risks the contents.
    ScopedFd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
    return Outcome::Saved;
}

// Writes the bytes over the open regular file of `size` bytes so that a write that fails (a full
// disk, a file-size limit, an I/O error) leaves the old contents: the part past the old end goes
// first (a failure cuts it off again), then the part over the old bytes, which are read first and
// written back if that fails; the old tail is cut off last, once the rest is on the disk.
bool WriteInPlace(int fd, std::string_view bytes, off_t size, SettingsFile::Failure* failure)
{
    const std::size_t oldSize = static_cast<std::size_t>(size);
    const std::size_t overlap = std::min(bytes.size(), oldSize);
    const std::optional<std::string> old = ReadStart(fd, overlap);
    const auto fail = [&](bool fileChanged) {
        FailWithErrno(failure, errno, fileChanged);
        return false;
    };
    // Puts back the first `touched` old bytes and the old length; false when it could not.
    const auto restore = [&](std::size_t touched) {
        const int error = errno;
        const bool restored = old && WriteAllAt(fd, std::string_view(*old).substr(0, touched), 0) &&
                              ::ftruncate(fd, size) == 0 && ::fsync(fd) == 0;
        errno = error;
        return restored;
    };

    if (bytes.size() > oldSize && !WriteAllAt(fd, bytes.substr(oldSize), off_t(oldSize))) {
        const int error = errno;
        const bool cut = ::ftruncate(fd, size) == 0;
        errno = error;
        return fail(!cut);
    }
    std::size_t written = 0;
    if (!WriteAllAt(fd, bytes.substr(0, overlap), 0, &written))
        return fail(!restore(written));
    if (::fsync(fd) != 0 || (bytes.size() < oldSize && ::ftruncate(fd, off_t(bytes.size())) != 0))
        return fail(!restore(overlap));
    // The old tail is gone now: a failure here can no longer be undone.
    if (::fsync(fd) != 0)
        return fail(true);
    return true;
}

} // namespace

PortSettings SettingsFile::Load() const
{
    const PortSettings defaults;
    PortSettings settings;
    // One pass per key from the first line, so every key sees the whole file.
    for (const Field& field : kFields) {
        ValueBuffer value{};
        FilePtr stream = OpenForReading();
        if (!stream || !FindConfigValue(field.key, value, std::move(stream))) {
            settings.*field.member = defaults.*field.member;
            continue;
        }
        const int number = ToInt(value.data());
        settings.*field.member = number < 0 ? defaults.*field.member : number;
    }
    return settings;
}

bool SettingsFile::FindConfigValue(std::string_view key, ValueBuffer& value, FilePtr stream)
{
    std::array<char, config_ini::kLineBufferChars> line{};
    bool firstPiece = true;
    while (std::fgets(line.data(), config_ini::kLineReadChars, stream.get())) {
        char* text = line.data();
        if (std::exchange(firstPiece, false))
            text = config_ini::AfterByteOrderMark(text);
        // A NUL byte ends the text of its piece, as it ends any C string.
        if (char* lineFeed = std::strchr(text, '\n'))
            *lineFeed = '\0';
        char* separator = std::strchr(text, config_ini::kSeparator);
        if (!separator)
            continue;
        *separator = '\0';
        if (key != std::string_view(text))
            continue;
        const char* valueText = separator + 1;
        const std::size_t length = std::strlen(valueText);
        if (length >= value.size())
            continue; // too long for the value buffer: not a setting line
        std::memcpy(value.data(), valueText, length + 1);
        return true;
    }
    return false;
}

int SettingsFile::ToInt(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1; // saturate; more digits change nothing
    }
    if (negative)
        return static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

std::string SettingsFile::Format(const PortSettings& settings)
{
    std::string text;
    for (const Field& field : kFields) {
        text += field.key;
        text += config_ini::kSeparator;
        text += std::to_string(settings.*field.member);
        text += config_ini::kLineEnd;
    }
    return text;
}

bool SettingsFile::Save(const PortSettings& settings, Failure* failure) const
{
    // The path is walked one step at a time: no step from one user's folder or link to another
    // user's file, no link another user planted in a shared folder (see SafeFile).
    const SafeFile::Location where = SafeFile::Resolve(m_path);
    if (!where.Ok()) {
        Fail(failure, where.Reason());
        return false;
    }
    if (where.exists && !S_ISREG(where.info.st_mode)) {
        Fail(failure, "not a regular file"); // a device, FIFO or socket is never opened
        return false;
    }
    const std::string bytes = Format(settings);
    const int folder = where.folder.get();
    const char* name = where.name.c_str();

    // The save happens exactly when the file can be opened for writing, as the kernel decides for
    // this process; a missing file is created. Read access too where it is given, so that a write
    // in place that fails can put the old contents back.
    constexpr int kFlags = O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    ScopedFd existing(::openat(folder, name, O_RDWR | kFlags));
    if (!existing && errno == EACCES)
        existing.Reset(::openat(folder, name, O_WRONLY | kFlags));
    if (!existing) {
        if (errno != ENOENT) {
            FailWithErrno(failure, errno);
            return false;
        }
        uid_t giveTo = uid_t(-1);
        if (!SafeFile::MayCreateFileIn(where.folderInfo, &giveTo)) {
            Fail(failure, SafeFile::Describe(SafeFile::Refusal::UnsafeStep, 0,
                                             SafeFile::DirectoryOf(where.target)));
            return false;
        }
        return ReplaceByRename(where, bytes, nullptr, giveTo, failure) == Outcome::Saved;
    }
    struct stat old {};
    if (::fstat(existing.get(), &old) != 0) {
        FailWithErrno(failure, errno);
        return false;
    }
    if (!S_ISREG(old.st_mode)) {
        Fail(failure, "not a regular file"); // a device, FIFO or socket is never written
        return false;
    }
    if (SafeFile::IsUnsafeStep(where.folderInfo, old)) { // put there after the walk
        Fail(failure, SafeFile::Describe(SafeFile::Refusal::UnsafeStep, 0,
                                         SafeFile::DirectoryOf(where.target)));
        return false;
    }
    // A file with other hard links would be split from them: it is written where it is.
    if (old.st_nlink == 1) {
        switch (ReplaceByRename(where, bytes, &old, uid_t(-1), failure)) {
        case Outcome::Saved:
            return true;
        case Outcome::Failed:
            return false; // the old file is as it was; writing it in place could only cut it short
        case Outcome::CannotReplace:
            break;
        }
    }
    return WriteInPlace(existing.get(), bytes, old.st_size, failure);
}

SettingsFile::FilePtr SettingsFile::OpenForReading() const
{
    // Non-blocking, so a FIFO named config.ini cannot hang the start; only a regular file is read.
    ScopedFd fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    FilePtr stream(::fdopen(fd.get(), "r"));
    if (stream)
        fd.release();
    return stream;
}
