// A run clock for the window's tests: every pause returns at once and is recorded (a run's pauses
// on its worker, a fixed command's on the window's own thread apart, each with the timer slack the
// thread asked for), its time advancing by the pause; a readable wake descriptor (the window's
// stop, a lost link) still ends a pause at once; a test can hold the run in a pause of its choice
// to act while the run is under way, then let it go on, or make a pause fail as a wait the system
// cannot make.
#pragma once

#include "module/RunClock.h"
#include "serial/EventFd.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <vector>

class FakeRunClock final : public RunClock {
public:
    FakeRunClock() { m_release.Create(); }

    std::chrono::nanoseconds Now() override
    {
        const std::lock_guard lock(m_mutex);
        return m_now;
    }

    Wake Pause(std::chrono::nanoseconds duration, std::initializer_list<int> wakeFds) override
    {
        const bool onWindowThread =
            QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread();
        bool hold = false;
        {
            const std::lock_guard lock(m_mutex);
            m_slacks << ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
            if (m_failAt >= 0 && m_slacks.size() - 1 == m_failAt) {
                errno = m_failError;
                return Wake::Failed;
            }
            (onWindowThread ? m_sleeps : m_pauses) << Milliseconds(duration);
            hold = !onWindowThread && m_pauses.size() - 1 == m_holdAt;
            if (hold) {
                m_held = true;
                m_changed.notify_all();
            }
        }
        // Held: until Release or a wake descriptor; else only a look at the wake descriptors.
        std::vector<pollfd> fds;
        for (int fd : wakeFds)
            if (fd >= 0)
                fds.push_back({fd, POLLIN, 0});
        const std::size_t wakeCount = fds.size();
        if (hold)
            fds.push_back({m_release.Descriptor(), POLLIN, 0});
        while (::poll(fds.data(), fds.size(), hold ? -1 : 0) < 0 && errno == EINTR) {
        }
        for (std::size_t i = 0; i < wakeCount; ++i)
            if (fds[i].revents != 0)
                return Wake::Woken;
        const std::lock_guard lock(m_mutex);
        m_now += duration;
        return Wake::Elapsed;
    }

    // The run's pause with this index (0: the one after its first character) waits until
    // Release or a wake descriptor.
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
    void Release() { m_release.Signal(); }
    // The pause with this index, counting every pause of either thread, fails with `error`.
    void FailAt(int index, int error)
    {
        const std::lock_guard lock(m_mutex);
        m_failAt = index;
        m_failError = error;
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
    // The timer slack of the pausing thread at every pause so far, in nanoseconds.
    QList<long> Slacks() const
    {
        const std::lock_guard lock(m_mutex);
        return m_slacks;
    }

private:
    static qint64 Milliseconds(std::chrono::nanoseconds duration)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    EventFd m_release;
    std::chrono::nanoseconds m_now{0}; // guarded by m_mutex, as everything below
    QList<qint64> m_pauses;
    QList<qint64> m_sleeps;
    QList<long> m_slacks;
    qsizetype m_holdAt = -1;
    qsizetype m_failAt = -1;
    int m_failError = 0;
    bool m_held = false;
};
