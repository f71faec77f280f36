// The far side of a pseudo-terminal for the command line's tests: records every byte with the time
// it arrived and, as the simulated module, answers each command line; or stays silent; or hangs up
// after the first byte, as a pulled adapter does; or, once the program has set XON/XOFF flow on
// the line, sends XOFF and never XON, as a device whose buffer stays full; or answers the first
// command line and then falls silent. A module given a UART rate minds the line rate the program
// has set: at another one it hears noise and answers noise.
#pragma once

#include "demo/SimulatedModule.h"
#include "serial/ArbitraryRate.h"
#include "support/PtyPair.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <thread>
#include <vector>

class FarSide {
public:
    enum class Mode { Module, Silent, HangUpAfterFirstByte, HoldsXoff, AnswersFirstLineOnly };
    using Clock = std::chrono::steady_clock;
    struct Byte {
        char value;
        Clock::time_point time;
    };

    // uartRate 0: the module answers whatever rate the line is set to.
    explicit FarSide(Mode mode, std::uint32_t uartRate = 0)
        : m_mode(mode), m_mindsRate(uartRate != 0)
    {
        if (m_mindsRate)
            m_module.SetUartRate(uartRate);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FarSide()
    {
        m_stop = true;
        m_thread.join();
    }

    PtyPair& Pty() { return m_pty; }
    std::vector<Byte> Bytes() const
    {
        std::scoped_lock lock(m_mutex);
        return m_bytes;
    }
    QByteArray Received() const
    {
        QByteArray all;
        for (const Byte& b : Bytes())
            all += b.value;
        return all;
    }

private:
    void Serve()
    {
        // A real-time priority where the test may have one (as root), so a byte is stamped as
        // soon as the kernel hands it over, even on a loaded machine.
        sched_param priority{};
        priority.sched_priority = 10;
        ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
        bool xoffSent = false;
        while (!m_stop && m_pty.Master() >= 0) {
            if (m_mode == Mode::HoldsXoff && !xoffSent) {
                // Only a line set for XON/XOFF stops on it; before that it would be data.
                termios line{};
                if (::tcgetattr(m_pty.Master(), &line) == 0 && (line.c_iflag & IXON)) {
                    xoffSent = m_pty.Send(QByteArray(1, '\x13'));
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            pollfd fd{m_pty.Master(), POLLIN, 0};
            const int ready = ::poll(&fd, 1, 20);
            if (ready > 0 && !(fd.revents & POLLIN)) {
                // No slave open yet (a hang-up): nothing to read until the program opens it. A
                // short nap, so the program's first byte is stamped within a millisecond.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (ready <= 0)
                continue;
            char chunk[256];
            const ssize_t n = ::read(m_pty.Master(), chunk, sizeof chunk);
            if (n <= 0)
                continue;
            const auto now = Clock::now();
            {
                std::scoped_lock lock(m_mutex);
                for (ssize_t i = 0; i < n; ++i)
                    m_bytes.push_back({chunk[i], now});
            }
            if (m_mode == Mode::HangUpAfterFirstByte) {
                m_pty.CloseMaster();
                return;
            }
            if (m_mode == Mode::Module)
                m_pty.Send(m_mindsRate ? m_module.Receive(QByteArray(chunk, n), LineRate())
                                       : m_module.Feed(QByteArray(chunk, n)));
            if (m_mode == Mode::AnswersFirstLineOnly && !m_answered) {
                // The bytes up to the first LF only: nothing after it is ever answered.
                const qsizetype end = QByteArray(chunk, n).indexOf('\n');
                m_answered = end >= 0;
                m_pty.Send(m_module.Feed(QByteArray(chunk, end >= 0 ? end + 1 : n)));
            }
        }
    }

    // The rate the program set on the line; termios requests on the master reach the slave.
    std::uint32_t LineRate() const
    {
        std::uint32_t rate = 0;
        return arbitrary_rate::Get(m_pty.Master(), rate) ? rate : 0;
    }

    Mode m_mode;
    bool m_mindsRate;
    PtyPair m_pty;
    SimulatedModule m_module;
    mutable std::mutex m_mutex;
    std::vector<Byte> m_bytes;
    bool m_answered = false; // AnswersFirstLineOnly: the first line had its answer
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
