/*
 * Until waits on ppoll for whatever time is left until the deadline, recomputed on each pass, so a
 * wait cut short by a signal resumes for only the remainder. For turns a duration into that
 * deadline after dividing it by the one process-wide divisor.
 */
#include "run/DeadlineSleep.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <poll.h>

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// At most four descriptors are watched; any beyond the fourth, like any negative one, is left out.
constexpr std::size_t kMaxWakeFds = 4;

std::atomic<int> g_pauseDivisor{1};

} // namespace

void DeadlineSleep::ShortenPauses(int divisor)
{
    // A divisor of 0 or below counts as 1, so Shortened never divides by zero.
    g_pauseDivisor = divisor > 1 ? divisor : 1;
}

std::chrono::nanoseconds DeadlineSleep::Shortened(std::chrono::nanoseconds duration)
{
    return duration / g_pauseDivisor.load();
}

DeadlineSleep::Wake DeadlineSleep::For(std::chrono::nanoseconds duration,
                                       std::initializer_list<int> wakeFds)
{
    return Until(Clock::now() + Shortened(duration), wakeFds);
}

DeadlineSleep::Wake DeadlineSleep::Until(Clock::time_point deadline,
                                         std::initializer_list<int> wakeFds)
{
    std::array<pollfd, kMaxWakeFds> fds{};
    nfds_t count = 0;
    for (int fd : wakeFds) {
        if (fd >= 0 && count < fds.size())
            fds[count++] = {fd, POLLIN, 0};
    }
    for (;;) {
        const std::int64_t left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            // Past the deadline: a descriptor that became readable meanwhile still counts.
            return count == 0 || ::poll(fds.data(), count, 0) <= 0 ? Wake::Elapsed : Wake::Woken;
        }
        // The time left is split for ppoll, e.g. 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
        const timespec timeout{static_cast<time_t>(left / kNsPerSecond),
                               static_cast<long>(left % kNsPerSecond)};
        const int n = ::ppoll(fds.data(), count, &timeout, nullptr);
        if (n > 0)
            return Wake::Woken;
        // EINTR loops back and waits again for the time still left.
        if (n < 0 && errno != EINTR)
            return Wake::Failed;
    }
}
