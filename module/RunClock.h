// The clock the window's transmissions wait on: the pauses of a configuration run on its worker
// thread, which the window can cut short, and the pacing of a fixed command on the window's own
// thread. The window waits on the monotonic clock (SteadyRunClock); a test gives it a clock that
// returns at once, so that a run's order and content are checked without waiting out its time.
#pragma once

#include <chrono>

class RunClock {
public:
    virtual ~RunClock() = default;

    // A pause of a run, on its worker thread: waits `duration` from now; false at once, or as
    // soon as Stop is called.
    virtual bool Pause(std::chrono::nanoseconds duration) = 0;
    // The pacing of a fixed command, on the window's thread: waits `duration`; no stop.
    virtual void Sleep(std::chrono::nanoseconds duration) = 0;
    // Every Pause from now on ends at once with false (the window is going away).
    virtual void Stop() = 0;

protected:
    RunClock() = default;
    RunClock(const RunClock&) = default;
    RunClock& operator=(const RunClock&) = default;
};
