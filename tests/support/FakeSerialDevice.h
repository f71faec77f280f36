// A serial device that does what the test scripts: refuses settings, fails writes with or without
// error flags or takes nothing at all, has modem lines, hangs up after a given write, can hold
// its close as a kernel waiting for the transmitter does, and logs the calls the link makes. Used
// where a pseudo-terminal cannot show the behaviour (modem lines, line errors, refused settings,
// a write failing on purpose, a hang-up at a given byte).
#pragma once

#include "serial/SerialDevice.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

class FakeSerialDevice final : public SerialDevice {
public:
    struct Script {
        tcflag_t droppedCflag = 0; // settings the device silently does not take
        bool hasModemLines = true;
        int modemLines = TIOCM_DSR | TIOCM_CTS;
        int dsrUpAfterLooks = -1; // DSR rises at this look at the modem lines; -1: never
        // Results of successive Write calls: >= 0 accepted bytes (0 = would wait), < 0 -errno.
        std::deque<int> writeResults;
        // Once writeResults ran out: every write would wait (EAGAIN), though the descriptor
        // always says it is writable; else every write takes all it is given.
        bool laterWritesWait = false;
        // The far side hangs up once this many writes went out: the descriptor reports the
        // hang-up at once, and later writes fail with EIO. -1: it never does.
        int hangUpAfterWrites = -1;
        LineCounters countersAfterFailure; // what the counters read once a write has failed
        bool descriptorIsRegularFile = false;
        // What is written stays in the device's output queue until Log::ReleaseOutput, as a
        // UART's does while flow control holds the line.
        bool holdOutput = false;
    };

    struct Log {
        std::mutex mutex;
        QStringList calls;
        QByteArray written;
        bool destroyed = false;
        // While set, closing waits (at most kHeldCloseLimit) as a port with output stuck does.
        bool holdClose = false;
        std::condition_variable closeReleased;
        void Add(const QString& call)
        {
            std::scoped_lock lock(mutex);
            calls << call;
        }
        int modemLooks = 0;     // how often the link has looked at the modem lines
        int writeCalls = 0;     // how often the link has called Write
        int queued = 0;         // bytes in the output queue (Script::holdOutput)
        int queuedAtPurge = -1; // what the first purge after the open threw away; -1: none yet
        bool outputHeld = false;
        void ReleaseOutput()
        {
            std::scoped_lock lock(mutex);
            outputHeld = false;
            queued = 0;
        }
        int WriteCalls()
        {
            std::scoped_lock lock(mutex);
            return writeCalls;
        }
        int ModemLooks()
        {
            std::scoped_lock lock(mutex);
            return modemLooks;
        }
        void ReleaseClose()
        {
            {
                std::scoped_lock lock(mutex);
                holdClose = false;
            }
            closeReleased.notify_all();
        }
    };
    // A link that does close on its caller's thread then fails its test instead of hanging it.
    static constexpr std::chrono::seconds kHeldCloseLimit{10};

    FakeSerialDevice(Script script, Log& log) : m_script(std::move(script)), m_log(log)
    {
        if (m_script.descriptorIsRegularFile) {
            char name[] = "/tmp/fake-serial-XXXXXX";
            m_fd = ::mkstemp(name);
            ::unlink(name);
        } else if (m_script.hangUpAfterWrites >= 0) {
            // A socket whose other end stands in for the far side: writable, never readable,
            // and hung up once that end closes.
            int pair[2] = {-1, -1};
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) == 0) {
                m_fd = pair[0];
                m_farSide = pair[1];
            }
        } else {
            m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); // always writable, never readable
        }
        m_attributes.rate = 9600;
        m_attributes.tio.c_cflag = CS8 | CREAD | HUPCL;
        m_attributes.tio.c_cc[VINTR] = 3;
    }
    ~FakeSerialDevice() override
    {
        {
            std::unique_lock lock(m_log.mutex);
            m_log.closeReleased.wait_for(lock, kHeldCloseLimit,
                                         [this] { return !m_log.holdClose; });
        }
        ::close(m_fd);
        if (m_farSide >= 0)
            ::close(m_farSide);
        m_log.Add(QStringLiteral("closed"));
        std::scoped_lock lock(m_log.mutex);
        m_log.destroyed = true;
    }

    int Descriptor() const override { return m_fd; }
    bool IsPseudoTerminal() const override { return false; }
    bool GetAttributes(LineAttributes& attributes) override
    {
        std::scoped_lock lock(m_mutex);
        attributes = m_attributes;
        return true;
    }
    bool SetAttributes(const LineAttributes& attributes) override
    {
        std::scoped_lock lock(m_mutex);
        m_attributes = attributes;
        m_attributes.tio.c_cflag &= ~m_script.droppedCflag;
        return true;
    }
    bool RaiseModemLines(int bits) override
    {
        m_log.Add(QStringLiteral("raise %1").arg(Lines(bits)));
        return m_script.hasModemLines;
    }
    bool DropModemLines(int bits) override
    {
        m_log.Add(QStringLiteral("drop %1").arg(Lines(bits)));
        return m_script.hasModemLines;
    }
    bool GetModemLines(int& bits) override
    {
        {
            std::scoped_lock logLock(m_log.mutex);
            ++m_log.modemLooks;
        }
        std::scoped_lock lock(m_mutex);
        if (m_script.dsrUpAfterLooks >= 0 && ++m_looks >= m_script.dsrUpAfterLooks)
            m_script.modemLines |= TIOCM_DSR;
        bits = m_script.modemLines;
        return m_script.hasModemLines;
    }
    bool GetCounters(LineCounters& counters) override
    {
        std::scoped_lock lock(m_mutex);
        counters = m_failed ? m_script.countersAfterFailure : LineCounters{};
        return true;
    }
    void Purge() override
    {
        m_log.Add(QStringLiteral("purge"));
        std::scoped_lock lock(m_log.mutex);
        if (m_purges++ > 0 && m_log.queuedAtPurge < 0) // the open's own purge is not counted
            m_log.queuedAtPurge = m_log.queued;
        m_log.queued = 0;
    }
    void ReleaseExclusive() override { m_log.Add(QStringLiteral("release")); }
    int BytesWaiting() override { return 0; }
    int BytesToSend() override
    {
        std::scoped_lock lock(m_log.mutex);
        return m_log.queued;
    }
    ssize_t Read(char*, std::size_t) override
    {
        errno = EAGAIN;
        return -1;
    }
    ssize_t Write(const char* bytes, std::size_t size) override
    {
        {
            std::scoped_lock logLock(m_log.mutex);
            ++m_log.writeCalls;
        }
        std::scoped_lock lock(m_mutex);
        if (m_hungUp) {
            errno = EIO;
            return -1;
        }
        int result = m_script.laterWritesWait ? 0 : static_cast<int>(size);
        if (!m_script.writeResults.empty()) {
            result = m_script.writeResults.front();
            m_script.writeResults.pop_front();
        }
        if (result < 0) {
            m_failed = true;
            errno = -result;
            return -1;
        }
        if (result == 0) {
            errno = EAGAIN;
            return -1;
        }
        result = std::min<int>(result, static_cast<int>(size));
        {
            std::scoped_lock logLock(m_log.mutex);
            m_log.written.append(bytes, result);
            if (m_script.holdOutput && m_firstWrite)
                m_log.outputHeld = true;
            if (m_log.outputHeld)
                m_log.queued += result;
            m_firstWrite = false;
        }
        if (++m_writesDone == m_script.hangUpAfterWrites) {
            ::close(m_farSide);
            m_farSide = -1;
            m_hungUp = true;
        }
        return result;
    }

    void SetModemLines(int bits)
    {
        std::scoped_lock lock(m_mutex);
        m_script.modemLines = bits;
    }
    LineAttributes Attributes()
    {
        std::scoped_lock lock(m_mutex);
        return m_attributes;
    }

private:
    static QString Lines(int bits)
    {
        QStringList names;
        if (bits & TIOCM_DTR)
            names << QStringLiteral("DTR");
        if (bits & TIOCM_RTS)
            names << QStringLiteral("RTS");
        return names.join(QLatin1Char('+'));
    }

    std::mutex m_mutex;
    Script m_script;
    Log& m_log;
    int m_fd = -1;
    int m_farSide = -1; // the other end of the socket standing in for the device
    int m_writesDone = 0;
    bool m_hungUp = false;
    LineAttributes m_attributes;
    bool m_failed = false;
    int m_looks = 0;
    int m_purges = 0;
    bool m_firstWrite = true;
};
