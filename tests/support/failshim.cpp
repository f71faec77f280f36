// A library the tests preload (LD_PRELOAD) into the program they run, to make one C library call
// fail on purpose, as a full disk, a device gone or an out-of-memory kernel would:
//   FAILSHIM_FUNCTION  the call: write, read, ppoll, poll, ioctl, opendir, pthread_create or open
//   FAILSHIM_PATH      only calls on a descriptor whose path (/proc/self/fd) holds this text, or
//                      for opendir and open on a path that holds it; unset: every call (ppoll,
//                      poll and pthread_create have no path)
//   FAILSHIM_AFTER     how many such calls go through first (default 0)
//   FAILSHIM_TIMES     how many calls then fail (default: every later one)
//   FAILSHIM_ERRNO     the error: a number or a name such as ENOSPC (default EIO); pthread_create
//                      returns it, as it reports every failure
//   FAILSHIM_REDIRECT  for open only: the chosen calls do not fail but open this path instead, as
//                      when a link named another device at the moment of the open
// The calls that do not fail go to the C library as they would without it.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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
    std::string redirect;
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
        p.redirect = get("FAILSHIM_REDIRECT");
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

// Whether this call is one to fail (or redirect), once it matched; errno set if so.
bool Chosen()
{
    const Plan& plan = ThePlan();
    const long index = g_matched++;
    if (index < plan.after || (plan.times >= 0 && index >= plan.after + plan.times))
        return false;
    errno = plan.error;
    return true;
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
    return Chosen();
}

// The path an open goes to: another one for a chosen call when FAILSHIM_REDIRECT says so;
// nullptr when the call is to fail (errno set).
const char* OpenedPath(const char* function, const char* path)
{
    const Plan& plan = ThePlan();
    if (plan.function != function || !path ||
        (!plan.path.empty() && !std::strstr(path, plan.path.c_str())))
        return path;
    const int saved = errno;
    if (!Chosen())
        return path;
    if (plan.redirect.empty())
        return nullptr;
    errno = saved;
    return plan.redirect.c_str();
}

// The mode argument of open, present only when the flags create a file.
mode_t ModeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

template <typename F> F Real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);

// An open through `real` (open or open64), failed or sent to another path as the plan says.
int OpenAsPlanned(OpenFunction real, const char* path, int flags, mode_t mode)
{
    const char* opened = OpenedPath("open", path);
    return opened ? real(opened, flags, mode) : -1;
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

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument)
{
    static const auto real =
        Real<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    if (Fails("pthread_create", -1))
        return ThePlan().error;
    return real(thread, attributes, start, argument);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int open(const char* path, int flags, ...)
{
    static const auto real = Real<OpenFunction>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return OpenAsPlanned(real, path, flags, mode);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int open64(const char* path, int flags, ...)
{
    static const auto real = Real<OpenFunction>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return OpenAsPlanned(real, path, flags, mode);
}

} // extern "C"
