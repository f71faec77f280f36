#include "record/RecordWriter.h"

#include <system_error>
#include <utility>

RecordWriter::RecordWriter(ThreadStarter start) : m_start(std::move(start))
{
    if (!m_start)
        m_start = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

RecordWriter::~RecordWriter()
{
    {
        const std::scoped_lock lock(m_mutex);
        m_closing = true;
    }
    m_posted.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RecordWriter::Post(std::function<void()> write)
{
    if (!m_thread.joinable()) {
        try {
            m_thread = m_start([this] { Run(); });
        } catch (const std::system_error&) {
            // Nothing is queued while there is no thread, so this line keeps its place.
            write();
            return;
        }
    }
    {
        const std::scoped_lock lock(m_mutex);
        m_writes.push_back(std::move(write));
    }
    m_posted.notify_all();
}

void RecordWriter::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_posted.wait(lock, [this] { return !m_writes.empty() || m_closing; });
        if (m_writes.empty())
            return; // closing, and everything handed over is written
        std::function<void()> write = std::move(m_writes.front());
        m_writes.pop_front();
        lock.unlock();
        write();
        lock.lock();
    }
}
