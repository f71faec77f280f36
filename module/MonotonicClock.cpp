#include "module/MonotonicClock.h"

#include <array>
#include <cerrno>
#include <poll.h>

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

} // namespace

std::chrono::nanoseconds MonotonicClock::Now()
{
    // CLOCK_MONOTONIC: neither a change of the wall clock nor a leap second moves it.
    return std::chrono::steady_clock::now().time_since_epoch();
}

RunClock::Wake MonotonicClock::Pause(std::chrono::nanoseconds duration,
                                     std::initializer_list<int> wakeFds)
{
    const std::chrono::nanoseconds deadline = Now() + duration;
    std::array<pollfd, kMaxWakeFds> fds{};
    nfds_t count = 0;
    for (int fd : wakeFds) {
        if (fd >= 0 && count < fds.size())
            fds[count++] = {fd, POLLIN, 0};
    }
    for (;;) {
        const std::int64_t left = (deadline - Now()).count();
        if (left <= 0) {
            // Past the deadline: a descriptor that became readable meanwhile still counts.
            return count == 0 || ::poll(fds.data(), count, 0) <= 0 ? Wake::Elapsed : Wake::Woken;
        }
        const timespec timeout{static_cast<time_t>(left / kNsPerSecond),
                               static_cast<long>(left % kNsPerSecond)};
        const int n = ::ppoll(fds.data(), count, &timeout, nullptr);
        if (n > 0)
            return Wake::Woken;
        if (n < 0 && errno != EINTR)
            return Wake::Failed;
    }
}
