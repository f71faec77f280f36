// The clock every pause of a run waits on: the pause after each character and each command, the
// wait for the check, the polls between two modules and the retries of a held record lock. The
// program waits on the monotonic clock (MonotonicClock, its only clock); a test hands the program
// a clock of its own (one whose pauses return at once and are recorded, or one that runs ten
// times as fast), so that what a run sends, shows and records is checked without waiting out its
// time.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>

class RunClock {
public:
    enum class Wake {
        Elapsed, // the pause is over
        Woken,   // a descriptor became readable first
        Failed,  // the wait itself failed; errno says why
    };
    // The most descriptors one pause watches.
    static constexpr std::size_t kMaxWakeFds = 4;

    virtual ~RunClock() = default;

    // The time on this clock; only the difference between two readings means anything.
    virtual std::chrono::nanoseconds Now() = 0;
    // Waits `duration` from now, never less (Elapsed), unless a descriptor of `wakeFds` is or
    // becomes readable first (Woken, at once); -1 ones are left out. A descriptor readable when
    // the time is up still counts as woken.
    virtual Wake Pause(std::chrono::nanoseconds duration,
                       std::initializer_list<int> wakeFds = {}) = 0;

protected:
    RunClock() = default;
    RunClock(const RunClock&) = default;
    RunClock& operator=(const RunClock&) = default;
};
