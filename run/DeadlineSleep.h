// A pause that ends on an absolute deadline of the monotonic clock, to the nanosecond, never
// before it: a wait cut to whole milliseconds would end up to 1 ms early, every time. Any of the
// given descriptors becoming readable (a stop asked, a port lost) ends it at once.
#pragma once

#include <chrono>
#include <initializer_list>

class DeadlineSleep {
public:
    using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC

    // True once the deadline has passed; false as soon as a descriptor of `wakeFds` (-1 ones are
    // left out) is readable.
    static bool Until(Clock::time_point deadline, std::initializer_list<int> wakeFds);
    static bool For(std::chrono::nanoseconds duration, std::initializer_list<int> wakeFds)
    {
        return Until(Clock::now() + duration, wakeFds);
    }
};
