#include "serial/PortHolders.h"

#include "serial/ScopedFd.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// A process id from a /proc entry name; 0 for anything else.
pid_t PidOf(const char* name)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(name, &end, 10);
    if (errno != 0 || end == name || *end != '\0' || value <= 0 || name[0] < '0' || name[0] > '9')
        return 0;
    return static_cast<pid_t>(value);
}

// Unix98 pseudo-terminal slaves (majors 136-143) and the master multiplexer /dev/ptmx (5, 2).
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;
constexpr unsigned kPtyMinorsPerMajor = 256;

bool IsPtyMultiplexer(dev_t device)
{
    return major(device) == 5 && minor(device) == 2;
}

// The pty index a /dev/ptmx descriptor is the master of, from its "tty-index:" line; -1 if none.
long MasterIndex(int fdInfoDirFd, const char* fdName)
{
    const ScopedFd fd(::openat(fdInfoDirFd, fdName, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return -1;
    std::array<char, 512> text{};
    const ssize_t n = ::read(fd.get(), text.data(), text.size() - 1);
    if (n <= 0)
        return -1;
    const char* line = std::strstr(text.data(), "tty-index:");
    if (!line)
        return -1;
    char* end = nullptr;
    const long index = std::strtol(line + std::strlen("tty-index:"), &end, 10);
    return end != line + std::strlen("tty-index:") && index >= 0 ? index : -1;
}

// What one process has open of a device: the device itself, and the master of that pty.
struct Held {
    bool device = false;
    bool master = false;
};

Held WhatItHolds(int procFd, const char* pidName, dev_t device)
{
    Held held;
    const std::string fdDir = std::string(pidName) + "/fd";
    const int fdDirFd = ::openat(procFd, fdDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirFd < 0)
        return held; // another user's process, or it has just ended
    DirPtr fds(::fdopendir(fdDirFd));
    if (!fds) {
        ::close(fdDirFd);
        return held;
    }
    const long ptyIndex = PortHolders::PtyIndex(device);
    const ScopedFd fdInfoDir(ptyIndex >= 0
                                 ? ::openat(procFd, (std::string(pidName) + "/fdinfo").c_str(),
                                            O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : -1);
    while (const dirent* entry = ::readdir(fds.get())) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info {};
        // stat follows the descriptor's link to the open file itself.
        if (::fstatat(::dirfd(fds.get()), entry->d_name, &info, 0) != 0 || !S_ISCHR(info.st_mode))
            continue;
        if (info.st_rdev == device)
            held.device = true;
        else if (fdInfoDir && IsPtyMultiplexer(info.st_rdev) &&
                 MasterIndex(fdInfoDir.get(), entry->d_name) == ptyIndex)
            held.master = true;
    }
    return held;
}

// Where a walk of /proc may stop: at the first holder (the far side remembered as long as none
// has turned up), or at the first far side.
enum class Until { Holder, FarSide };

PortHolders::Seen Walk(dev_t device, const std::string& procRoot, Until until)
{
    PortHolders::Seen seen;
    const ScopedFd procFd(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!procFd)
        return seen;
    DirPtr proc(::fdopendir(::dup(procFd.get())));
    if (!proc)
        return seen;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc.get())) {
        const pid_t pid = PidOf(entry->d_name);
        if (pid == 0 || pid == self)
            continue;
        const Held held = WhatItHolds(procFd.get(), entry->d_name, device);
        if (held.master && !seen.farSide) {
            seen.farSide = PortHolders::Holder{pid, PortHolders::ProcessName(pid, procRoot)};
            if (until == Until::FarSide)
                return seen;
        }
        if (until == Until::Holder && held.device && !held.master) {
            seen.holder = PortHolders::Holder{pid, PortHolders::ProcessName(pid, procRoot)};
            return seen;
        }
    }
    return seen;
}

} // namespace

PortHolders::Seen PortHolders::Look(dev_t device, const std::string& procRoot)
{
    return Walk(device, procRoot, Until::Holder);
}

std::optional<PortHolders::Holder> PortHolders::Find(dev_t device, const std::string& procRoot)
{
    return Look(device, procRoot).holder;
}

std::optional<PortHolders::Holder> PortHolders::FarSide(dev_t device, const std::string& procRoot)
{
    if (PtyIndex(device) < 0)
        return std::nullopt;
    return Walk(device, procRoot, Until::FarSide).farSide;
}

long PortHolders::PtyIndex(dev_t device)
{
    const unsigned majorNumber = major(device);
    if (majorNumber < kFirstPtySlaveMajor || majorNumber > kLastPtySlaveMajor)
        return -1;
    return static_cast<long>(majorNumber - kFirstPtySlaveMajor) * long{kPtyMinorsPerMajor} +
           static_cast<long>(minor(device));
}

std::optional<PortHolders::Holder> PortHolders::FindForPath(const std::string& path,
                                                            const std::string& procRoot)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return std::nullopt;
    return Find(info.st_rdev, procRoot);
}

std::string PortHolders::ProcessName(pid_t pid, const std::string& procRoot)
{
    const std::string path = procRoot + "/" + std::to_string(pid) + "/comm";
    const ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return {};
    std::array<char, 64> buffer{};
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    std::string name(buffer.data(), static_cast<std::size_t>(n));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    // Shown in a message: control characters become '?'.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return name;
}

std::string PortHolders::Describe(const Holder& holder)
{
    std::string text = "process " + std::to_string(holder.pid);
    if (!holder.name.empty())
        text += " (" + holder.name + ")";
    return text;
}
