// A run clock ten times as fast as the monotonic clock: each pause lasts a tenth of its time, and
// the time it tells runs on ten times as fast, so a deadline on it (the record's lock wait) comes
// a tenth as late. The command line's test build runs on it, and so do the run's own tests about
// what is sent and recorded rather than when.
#pragma once

#include "module/MonotonicClock.h"

class ShortClock final : public RunClock {
public:
    static constexpr int kSpeed = 10;

    std::chrono::nanoseconds Now() override { return m_start + (m_real.Now() - m_start) * kSpeed; }
    Wake Pause(std::chrono::nanoseconds duration, std::initializer_list<int> wakeFds = {}) override
    {
        return m_real.Pause(duration / kSpeed, wakeFds);
    }

private:
    MonotonicClock m_real;
    std::chrono::nanoseconds m_start = m_real.Now();
};
