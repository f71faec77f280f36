// A pause that ends on an absolute deadline of the monotonic clock, to the nanosecond, never
// before it: a wait cut to whole milliseconds would end up to 1 ms early, every time. Any of the
// given descriptors becoming readable (a stop asked, a port lost) ends it at once.
#pragma once

#include <chrono>
#include <initializer_list>

class DeadlineSleep {
public:
    using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC

    enum class Wake {
        Elapsed, // the deadline has passed
        Woken,   // a descriptor became readable first
        Failed,  // the wait itself failed (ppoll); errno says why
    };

    // Elapsed once the deadline has passed; Woken as soon as a descriptor of `wakeFds` (-1 ones
    // are left out) is readable.
    static Wake Until(Clock::time_point deadline, std::initializer_list<int> wakeFds);
    // The pause of `duration` from now, shortened by the divisor a test build set.
    static Wake For(std::chrono::nanoseconds duration, std::initializer_list<int> wakeFds);

    // A wait of `duration` as this build waits it (see ShortenPauses), for waits made elsewhere.
    static std::chrono::nanoseconds Shortened(std::chrono::nanoseconds duration);

    // Divides every later pause of For by `divisor`. Only the test build of the program calls it
    // (tests/support/ShortPauses.cpp), for tests about what is sent and recorded rather than
    // when; the program itself always waits the full time.
    static void ShortenPauses(int divisor);
};
