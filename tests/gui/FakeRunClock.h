// A run clock for the window's tests: every pause and sleep returns at once and is recorded, a
// stop still ends every pause from then on, and a test can hold the run in a pause of its choice
// to act while the run is under way, then let it go on.
#pragma once

#include "module/RunClock.h"

#include <QList>
#include <chrono>
#include <condition_variable>
#include <mutex>

class FakeRunClock final : public RunClock {
public:
    bool Pause(std::chrono::nanoseconds duration) override
    {
        std::unique_lock lock(m_mutex);
        m_pauses << Milliseconds(duration);
        if (m_pauses.size() - 1 == m_holdAt && !m_stopped) {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released || m_stopped; });
        }
        return !m_stopped;
    }
    void Sleep(std::chrono::nanoseconds duration) override
    {
        const std::lock_guard lock(m_mutex);
        m_sleeps << Milliseconds(duration);
    }
    void Stop() override
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

    // The run's pause with this index (0: the one after its first character) waits until
    // Release or Stop.
    void HoldAt(int index)
    {
        const std::lock_guard lock(m_mutex);
        m_holdAt = index;
    }
    // Whether the run came to the held pause within a generous time.
    bool WaitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(15), [this] { return m_held; });
    }
    void Release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    // The pauses of runs and the sleeps of fixed commands asked for so far, in milliseconds.
    QList<qint64> Pauses() const
    {
        const std::lock_guard lock(m_mutex);
        return m_pauses;
    }
    QList<qint64> Sleeps() const
    {
        const std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    static qint64 Milliseconds(std::chrono::nanoseconds duration)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<qint64> m_pauses; // guarded by m_mutex, as everything below
    QList<qint64> m_sleeps;
    qsizetype m_holdAt = -1;
    bool m_held = false;
    bool m_released = false;
    bool m_stopped = false;
};
