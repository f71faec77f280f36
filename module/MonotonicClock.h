// The program's run clock: each pause ends on an absolute deadline of the monotonic clock, to the
// nanosecond, never before it (a wait cut to whole milliseconds would end up to 1 ms early, every
// time), and a signal that interrupts it waits again for the rest.
#pragma once

#include "module/RunClock.h"

class MonotonicClock final : public RunClock {
public:
    std::chrono::nanoseconds Now() override;
    Wake Pause(std::chrono::nanoseconds duration, std::initializer_list<int> wakeFds = {}) override;
};
