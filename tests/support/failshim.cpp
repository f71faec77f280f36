// A library the tests preload (LD_PRELOAD) into the program they run, to make one C library call
// fail on purpose, as a full disk, a device gone or an out-of-memory kernel would:
//   FAILSHIM_FUNCTION  the call: write, read, ppoll, poll, ioctl or opendir
//   FAILSHIM_PATH      only calls on a descriptor whose path (/proc/self/fd) holds this text,
//                      or (opendir) whose path argument holds it; unset: every call (ppoll and
//                      poll have no path)
//   FAILSHIM_AFTER     how many such calls go through first (default 0)
//   FAILSHIM_TIMES     how many calls then fail (default: every later one)
//   FAILSHIM_ERRNO     the error: a number or a name such as ENOSPC (default EIO)
// The calls that do not fail go to the C library as they would without it.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct Plan {
    std::string function;
    std::string path;
    long after = 0;
    long times = -1;
    int error = EIO;
};

int ErrorNamed(const char* text)
{
    struct Name {
        const char* name;
        int value;
    };
    static constexpr Name kNames[] = {
        {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"ENXIO", ENXIO},   {"ENODEV", ENODEV},
        {"ENOMEM", ENOMEM}, {"EINVAL", EINVAL}, {"EAGAIN", EAGAIN}, {"EFBIG", EFBIG},
        {"EACCES", EACCES}, {"EPERM", EPERM},   {"EBUSY", EBUSY},   {"EINTR", EINTR},
        {"EMFILE", EMFILE}, {"EBADF", EBADF},   {"EPIPE", EPIPE},   {"EROFS", EROFS},
        {"EDQUOT", EDQUOT}, {"ENOENT", ENOENT}, {"ENOTTY", ENOTTY},
    };
    for (const Name& name : kNames)
        if (std::strcmp(text, name.name) == 0)
            return name.value;
    const long number = std::strtol(text, nullptr, 10);
    return number > 0 && number < INT_MAX ? static_cast<int>(number) : EIO;
}

const Plan& ThePlan()
{
    static const Plan plan = [] {
        Plan p;
        auto get = [](const char* name) -> const char* {
            const char* value = std::getenv(name);
            return value ? value : "";
        };
        p.function = get("FAILSHIM_FUNCTION");
        p.path = get("FAILSHIM_PATH");
        if (*get("FAILSHIM_AFTER"))
            p.after = std::strtol(get("FAILSHIM_AFTER"), nullptr, 10);
        if (*get("FAILSHIM_TIMES"))
            p.times = std::strtol(get("FAILSHIM_TIMES"), nullptr, 10);
        if (*get("FAILSHIM_ERRNO"))
            p.error = ErrorNamed(get("FAILSHIM_ERRNO"));
        return p;
    }();
    return plan;
}

std::atomic<long> g_matched{0};

bool OnPath(int fd, const std::string& path)
{
    if (path.empty())
        return true;
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return std::strstr(target, path.c_str()) != nullptr;
}

// Whether this call of `function` (on fd, or -1 for none; or on the path `name`) is one to fail;
// errno set if so.
bool Fails(const char* function, int fd, const char* name = nullptr)
{
    const Plan& plan = ThePlan();
    if (plan.function != function || (fd >= 0 && !OnPath(fd, plan.path)))
        return false;
    if (name && !plan.path.empty() && !std::strstr(name, plan.path.c_str()))
        return false;
    const long index = g_matched++;
    if (index < plan.after || (plan.times >= 0 && index >= plan.after + plan.times))
        return false;
    errno = plan.error;
    return true;
}

template <typename F> F Real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// The C library's declarations name their parameters with reserved names; these do not.
extern "C" {

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t write(int fd, const void* buffer, size_t count)
{
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    if (Fails("write", fd))
        return -1;
    return real(fd, buffer, count);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t read(int fd, void* buffer, size_t count)
{
    static const auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
    if (Fails("read", fd))
        return -1;
    return real(fd, buffer, count);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    static const auto real =
        Real<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    if (Fails("ppoll", -1))
        return -1;
    return real(fds, count, timeout, mask);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int poll(pollfd* fds, nfds_t count, int timeout)
{
    static const auto real = Real<int (*)(pollfd*, nfds_t, int)>("poll");
    if (Fails("poll", -1))
        return -1;
    return real(fds, count, timeout);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int ioctl(int fd, unsigned long request, ...)
{
    static const auto real = Real<int (*)(int, unsigned long, void*)>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (Fails("ioctl", fd))
        return -1;
    return real(fd, request, argument);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
DIR* opendir(const char* name)
{
    static const auto real = Real<DIR* (*)(const char*)>("opendir");
    if (Fails("opendir", -1, name))
        return nullptr;
    return real(name);
}

} // extern "C"
