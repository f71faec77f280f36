#include "serial/DeviceCloser.h"

#include "serial/SerialConstants.h"

#include <algorithm>
#include <system_error>
#include <thread>

DeviceCloser::~DeviceCloser()
{
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join(); // the thread closes everything still queued before it ends
}

void DeviceCloser::Finish(Pending& pending)
{
    // Nothing is written any more, so the queue only shrinks; a line held by flow control keeps
    // it until the time is up.
    while (Clock::now() < pending.drainUntil && !pending.device->OutputSent())
        std::this_thread::sleep_for(std::chrono::milliseconds(serial::kSentPollMs));
    if (pending.letGo)
        pending.letGo(*pending.device);
    pending.device.reset(); // may wait in the kernel
}

void DeviceCloser::Close(std::unique_ptr<SerialDevice> device, int comNumber,
                         std::chrono::milliseconds drainFor, const LetGo& letGo)
{
    if (!device)
        return;
    Pending pending{comNumber, std::move(device), Clock::now() + drainFor, letGo};
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable() && !m_stopping) {
        try {
            m_thread = std::thread(&DeviceCloser::Run, this);
        } catch (const std::system_error&) {
            // No thread to wait in: better no time to drain than a port held for ever.
            lock.unlock();
            pending.drainUntil = {};
            Finish(pending);
            return;
        }
    }
    if (!m_thread.joinable()) {
        lock.unlock();
        pending.drainUntil = {};
        Finish(pending);
        return;
    }
    m_queue.push_back(std::move(pending));
    lock.unlock();
    m_changed.notify_all();
}

void DeviceCloser::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, and nothing left to close
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        m_closingCom = next.comNumber;
        m_closingDrainUntil = next.drainUntil;
        lock.unlock();
        Finish(next);
        lock.lock();
        m_closingCom = -1;
        m_changed.notify_all();
    }
}

bool DeviceCloser::HoldsLocked(int comNumber) const
{
    return m_closingCom == comNumber ||
           std::any_of(m_queue.begin(), m_queue.end(),
                       [comNumber](const Pending& p) { return p.comNumber == comNumber; });
}

bool DeviceCloser::WaitClosed(int comNumber, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // A device whose output is still given time to leave gets that time on top.
    Clock::time_point drained = Clock::now();
    if (m_closingCom == comNumber)
        drained = std::max(drained, m_closingDrainUntil);
    for (const Pending& pending : m_queue)
        if (pending.comNumber == comNumber)
            drained = std::max(drained, pending.drainUntil);
    return m_changed.wait_until(lock, drained + timeout, [&] { return !HoldsLocked(comNumber); });
}

bool DeviceCloser::Idle() const
{
    std::scoped_lock lock(m_mutex);
    return m_queue.empty() && m_closingCom < 0;
}
