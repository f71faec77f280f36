// Closes the link's devices on a thread of its own. The last close of a terminal can wait in the
// kernel until the transmitter has sent what it holds (up to the port's closing wait, 30 s by
// default), for ever if flow control holds it back; the window's thread must never wait there.
// The closer owns each device it is given until the device's destructor has returned, and its own
// destructor returns only when every device handed to it is closed.
#pragma once

#include "serial/SerialDevice.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class DeviceCloser {
public:
    DeviceCloser() = default;
    ~DeviceCloser();
    DeviceCloser(const DeviceCloser&) = delete;
    DeviceCloser& operator=(const DeviceCloser&) = delete;

    // What is done to a device just before it is closed (its lines dropped, its queues purged).
    using LetGo = std::function<void(SerialDevice&)>;

    // Takes the device and closes it soon; comNumber names it for WaitClosed. First its queued
    // output is given up to `drainFor` to leave, then letGo runs. Where no thread can be started
    // the device is let go and closed here and now.
    void Close(std::unique_ptr<SerialDevice> device, int comNumber,
               std::chrono::milliseconds drainFor = {}, const LetGo& letGo = {});
    // Waits up to `timeout` after the output of comNumber's device has had its time to leave,
    // until no device of comNumber is waiting to be closed or closing; true when none is.
    bool WaitClosed(int comNumber, std::chrono::milliseconds timeout);
    // Every device handed over has been closed.
    bool Idle() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        int comNumber;
        std::unique_ptr<SerialDevice> device;
        Clock::time_point drainUntil;
        LetGo letGo;
    };
    static void Finish(Pending& pending);
    void Run();
    bool HoldsLocked(int comNumber) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Pending> m_queue;
    int m_closingCom = -1; // the device being closed right now; -1 when none
    Clock::time_point m_closingDrainUntil;
    bool m_stopping = false;
    std::thread m_thread; // started with the first close, ended by the destructor
};
