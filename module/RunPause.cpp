#include "module/RunPause.h"

bool RunPause::Wait(std::chrono::nanoseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        m_wake.wait_until(lock, deadline);
    }
    return false;
}

void RunPause::Stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}
