#include "serial/UucpLock.h"

#include "serial/HeldLockFiles.h"
#include "serial/ScopedFd.h"
#include "serial/SerialLog.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kDevPrefix = "/dev/";
constexpr std::size_t kMaxLockBytes = 256; // more than any lock's first line
// One acquisition or release at a time in this process: another thread must never find a lock of
// ours that is not (or no longer) in HeldLockFiles, and take it for stale.
std::mutex g_lockFilesMutex;

constexpr int kAttempts = 4; // rounds of "remove a stale lock, then create ours" before giving up

bool ProcessIsAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// What is at lockPath now.
struct Existing {
    enum class Kind { None, Owner, Invalid, Unreadable } kind = Kind::None;
    pid_t owner = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

Existing ReadExisting(const std::string& lockPath)
{
    Existing existing;
    const ScopedFd fd(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid()) {
        if (errno == ENOENT)
            return existing;
        // A link or something else that cannot be read as a lock: invalid if it is there; if
        // even the folder cannot be searched, nothing can be seen.
        if (::lstat(lockPath.c_str(), &info) != 0)
            return existing;
        existing.device = info.st_dev;
        existing.inode = info.st_ino;
        existing.kind =
            S_ISREG(info.st_mode) ? Existing::Kind::Unreadable : Existing::Kind::Invalid;
        return existing;
    }
    if (::fstat(fd.get(), &info) != 0)
        return existing;
    existing.device = info.st_dev;
    existing.inode = info.st_ino;
    std::array<char, kMaxLockBytes> buffer{};
    ssize_t n = 0;
    if (S_ISREG(info.st_mode)) {
        do
            n = ::read(fd.get(), buffer.data(), buffer.size());
        while (n < 0 && errno == EINTR);
    }
    const std::optional<pid_t> owner =
        n > 0 ? UucpLock::ParseOwner(std::string(buffer.data(), static_cast<std::size_t>(n)))
              : std::nullopt;
    existing.kind = owner ? Existing::Kind::Owner : Existing::Kind::Invalid;
    existing.owner = owner.value_or(0);
    return existing;
}

// Removes the lock just read, unless another program replaced it meanwhile.
bool RemoveStale(const std::string& lockPath, const Existing& existing)
{
    struct stat now {};
    if (::lstat(lockPath.c_str(), &now) != 0)
        return errno == ENOENT; // gone already
    if (now.st_dev != existing.device || now.st_ino != existing.inode)
        return true; // a new lock: the next round looks at it
    return ::unlink(lockPath.c_str()) == 0 || errno == ENOENT;
}

// A file in lockDir holding this process's lock content, kept open in `kept`; its path, or empty
// with errno set.
std::string WriteTemporary(const std::string& lockDir, ScopedFd& kept)
{
    std::string path = lockDir + "/LTMP.orbex.XXXXXX";
    ScopedFd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (!fd.valid())
        return {};
    std::array<char, 16> content{};
    const int length =
        std::snprintf(content.data(), content.size(), "%10d\n", static_cast<int>(::getpid()));
    // Readable by everyone, as other programs must read it to honour it.
    const bool written =
        ::fchmod(fd.get(), 0644) == 0 &&
        ::write(fd.get(), content.data(), static_cast<std::size_t>(length)) == length;
    if (!written) {
        const int error = errno;
        ::unlink(path.c_str());
        errno = error;
        return {};
    }
    kept = std::move(fd);
    return path;
}

// Whether lockPath is still the file `kept` has open and still names `owner`. The file has been
// open since it was made, so its inode cannot belong to another file meanwhile; and no descriptor
// is needed to tell, so a process at its limit of open files still removes its lock.
bool StillOurs(const std::string& lockPath, const ScopedFd& kept, pid_t owner)
{
    struct stat ours {};
    struct stat now {};
    if (!kept.valid() || ::fstat(kept.get(), &ours) != 0 || ::lstat(lockPath.c_str(), &now) != 0 ||
        now.st_dev != ours.st_dev || now.st_ino != ours.st_ino)
        return false;
    std::array<char, kMaxLockBytes> buffer{};
    ssize_t n = 0;
    do
        n = ::pread(kept.get(), buffer.data(), buffer.size(), 0);
    while (n < 0 && errno == EINTR);
    return n > 0 &&
           UucpLock::ParseOwner(std::string(buffer.data(), static_cast<std::size_t>(n))) == owner;
}

} // namespace

UucpLock::UucpLock(UucpLock&& other) noexcept
    : m_path(std::move(other.m_path)), m_file(std::move(other.m_file)), m_owner(other.m_owner),
      m_slot(other.m_slot)
{
    other.m_path.clear();
    other.m_slot = -1;
}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_path = std::move(other.m_path);
        m_file = std::move(other.m_file);
        m_owner = other.m_owner;
        m_slot = other.m_slot;
        other.m_path.clear();
        other.m_slot = -1;
    }
    return *this;
}

std::string UucpLock::DefaultLockDir()
{
    const QByteArray fromEnv = qgetenv("ORBEX_LOCK_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv.toStdString();
    struct stat info {};
    if (::stat("/run/lock", &info) == 0 || errno != ENOENT)
        return "/run/lock";
    return "/var/lock";
}

std::string UucpLock::LockFileName(const std::string& devicePath)
{
    std::array<char, PATH_MAX> resolved{};
    if (devicePath.empty() || !::realpath(devicePath.c_str(), resolved.data()))
        return {};
    std::string name = resolved.data();
    const std::string devPrefix = kDevPrefix;
    if (name.compare(0, devPrefix.size(), devPrefix) == 0)
        name.erase(0, devPrefix.size());
    else
        name.erase(0, name.rfind('/') + 1); // not below /dev: its own name
    if (name.empty())
        return {};
    for (char& c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

std::optional<pid_t> UucpLock::ParseOwner(const std::string& content)
{
    std::size_t i = 0;
    while (i < content.size() && (content[i] == ' ' || content[i] == '\t'))
        ++i;
    const std::size_t digitsStart = i;
    // Leading zeros pad the number (some programs fill the whole field with them); past INT_MAX
    // the value only has to stay invalid.
    long long value = 0;
    while (i < content.size() && content[i] >= '0' && content[i] <= '9') {
        value = std::min<long long>(value * 10 + (content[i] - '0'), 1LL + INT_MAX);
        ++i;
    }
    bool ascii = i > digitsStart;
    // After the number: blanks, then the end of the line or of the file (a QLockFile lock has
    // more lines after it).
    while (ascii && i < content.size() && (content[i] == ' ' || content[i] == '\t'))
        ++i;
    if (ascii && i < content.size() && content[i] != '\n')
        ascii = false;
    if (ascii)
        return value > 0 && value <= INT_MAX ? std::optional<pid_t>(static_cast<pid_t>(value))
                                             : std::nullopt;
    if (content.size() == sizeof(std::int32_t)) {
        std::int32_t binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        if (binary > 0)
            return static_cast<pid_t>(binary);
    }
    return std::nullopt;
}

UucpLock::Outcome UucpLock::Acquire(const std::string& devicePath, const std::string& lockDir)
{
    Release();
    m_busyOwner = 0;
    const std::string name = LockFileName(devicePath);
    if (name.empty())
        return Outcome::NotHeld; // nothing to lock; opening it will say why
    const std::string lockPath = lockDir + "/" + name;
    const pid_t self = ::getpid();
    std::scoped_lock serialised(g_lockFilesMutex);
    std::string temporary;
    ScopedFd file; // the temporary file, which becomes the lock
    auto dropTemporary = [&temporary, &file] {
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        temporary.clear();
        file.Reset();
    };

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Existing existing = ReadExisting(lockPath);
        switch (existing.kind) {
        case Existing::Kind::None:
            break;
        case Existing::Kind::Unreadable:
            qCDebug(lcSerial, "lock file %s cannot be read: the port counts as held",
                    lockPath.c_str());
            dropTemporary();
            return Outcome::Busy;
        case Existing::Kind::Owner:
            if (ProcessIsAlive(existing.owner) &&
                (existing.owner != self || HeldLockFiles::Holds(lockPath))) {
                qCDebug(lcSerial, "lock file %s names process %d, which is running",
                        lockPath.c_str(), static_cast<int>(existing.owner));
                m_busyOwner = existing.owner;
                dropTemporary();
                return Outcome::Busy;
            }
            [[fallthrough]];
        case Existing::Kind::Invalid:
            if (!RemoveStale(lockPath, existing)) {
                qCDebug(lcSerial, "stale lock file %s cannot be removed (%s): opening without one",
                        lockPath.c_str(), std::strerror(errno));
                dropTemporary();
                return Outcome::NotHeld;
            }
            qCDebug(lcSerial, "removed stale lock file %s", lockPath.c_str());
            break;
        }

        if (temporary.empty()) {
            temporary = WriteTemporary(lockDir, file);
            if (temporary.empty()) {
                qCDebug(lcSerial,
                        "no lock file in %s (%s): the port is guarded by TIOCEXCL and "
                        "flock only",
                        lockDir.c_str(), std::strerror(errno));
                return Outcome::NotHeld;
            }
        }
        // The link appears whole or not at all, and fails where another lock got there first.
        if (::link(temporary.c_str(), lockPath.c_str()) == 0) {
            ::unlink(temporary.c_str());
            m_file = std::move(file);
            m_path = lockPath;
            m_owner = self;
            m_slot = HeldLockFiles::Add(lockPath);
            return Outcome::Held;
        }
        if (errno != EEXIST) {
            qCDebug(lcSerial,
                    "no lock file %s (%s): the port is guarded by TIOCEXCL and flock only",
                    lockPath.c_str(), std::strerror(errno));
            dropTemporary();
            return Outcome::NotHeld;
        }
    }
    dropTemporary();
    qCDebug(lcSerial, "lock file %s keeps coming back: the port counts as held", lockPath.c_str());
    return Outcome::Busy;
}

void UucpLock::Release()
{
    if (m_path.empty())
        return;
    std::scoped_lock serialised(g_lockFilesMutex);
    // A forked child does not remove its parent's lock; nor is a lock removed that another
    // program has taken over meanwhile.
    if (m_owner == ::getpid() && StillOurs(m_path, m_file, m_owner))
        ::unlink(m_path.c_str());
    HeldLockFiles::Remove(m_slot);
    m_slot = -1;
    m_path.clear();
    m_file.Reset();
}
