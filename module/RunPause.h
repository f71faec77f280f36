// The pauses of a run on its own thread, which another thread can cut short. Each pause lasts at
// least its time on the monotonic clock: it waits towards a deadline fixed when it starts, so an
// early or spurious wake-up waits again for the rest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class RunPause {
public:
    // Waits `duration` from now; false at once, or as soon as Stop is called.
    bool Wait(std::chrono::nanoseconds duration);
    // Every pause from now on ends at once with false.
    void Stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false; // guarded by m_mutex
};
