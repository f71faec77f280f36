#include "serial/DeviceCloser.h"

#include <algorithm>
#include <system_error>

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

void DeviceCloser::Close(std::unique_ptr<SerialDevice> device, int comNumber)
{
    if (!device)
        return;
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable() && !m_stopping) {
        try {
            m_thread = std::thread(&DeviceCloser::Run, this);
        } catch (const std::system_error&) {
            lock.unlock();
            device.reset(); // no thread to wait in: better late than a port held for ever
            return;
        }
    }
    if (!m_thread.joinable()) {
        lock.unlock();
        device.reset();
        return;
    }
    m_queue.push_back({comNumber, std::move(device)});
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
        lock.unlock();
        next.device.reset(); // may wait in the kernel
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
    return m_changed.wait_for(lock, timeout, [&] { return !HoldsLocked(comNumber); });
}

bool DeviceCloser::Idle() const
{
    std::scoped_lock lock(m_mutex);
    return m_queue.empty() && m_closingCom < 0;
}
