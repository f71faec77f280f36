// Writes record lines on a thread of its own, one after another in the order they were handed
// over, so that whoever ends a transmission (the window's own thread at its check) never waits for
// another program's lock on the record. When it goes away it still writes every line handed over,
// each as long as its record's lock wait allows (briefly once its stop was asked), then ends its
// thread. Where no thread can be started, a line is written on the caller's thread: never lost.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class RecordWriter {
public:
    // Starts the writer's thread (a std::thread by default); may throw std::system_error as
    // std::thread does.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    explicit RecordWriter(ThreadStarter start = {});
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // `write` (one line's append, with its own report of a failure) runs after every write handed
    // over before it; this returns at once. Called from one thread.
    void Post(std::function<void()> write);

private:
    void Run();

    ThreadStarter m_start;
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_writes; // guarded by m_mutex
    bool m_closing = false;                     // guarded by m_mutex
    std::thread m_thread; // started at the first write, so a window that records nothing has none
};
