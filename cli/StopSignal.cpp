#include "cli/StopSignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace cli {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::atomic<bool> g_stopped{false};
int g_pipe[2] = {-1, -1};

extern "C" void OnStopSignal(int)
{
    const int saved = errno;
    g_stopped.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

std::int64_t MonotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
}

} // namespace

bool StopSignal::Install()
{
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

bool StopSignal::Stopped()
{
    return g_stopped.load();
}

int StopSignal::Descriptor()
{
    return g_pipe[0];
}

bool StopSignal::Sleep(std::chrono::milliseconds duration, int wakeFd)
{
    // The pause ends on an absolute deadline of the monotonic clock, to the nanosecond: a wait
    // cut to whole milliseconds would end up to 1 ms early, every time.
    const std::int64_t deadline = MonotonicNs() + std::chrono::nanoseconds(duration).count();
    for (;;) {
        if (Stopped())
            return false;
        const std::int64_t left = deadline - MonotonicNs();
        if (left <= 0)
            return true;
        const timespec timeout{static_cast<time_t>(left / kNsPerSecond),
                               static_cast<long>(left % kNsPerSecond)};
        pollfd fds[2] = {{g_pipe[0], POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::ppoll(fds, wakeFd >= 0 ? 2 : 1, &timeout, nullptr);
        if (n < 0 && errno != EINTR)
            return !Stopped();
        if (n > 0 && (fds[0].revents != 0 || (wakeFd >= 0 && fds[1].revents != 0)))
            return false;
    }
}

} // namespace cli
