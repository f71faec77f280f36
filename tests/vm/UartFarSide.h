// The far side of the test guest's second 16550 (ttyS2): a pseudo-terminal on the host whose slave
// QEMU opens as the UART's line (a chardev of kind "serial"). QEMU asks that terminal for the
// modem lines, which a pseudo-terminal does not have, so the guest reads CTS as low for good: a
// line whose RTS/CTS flow never lets a byte go. This side stamps every byte the UART sends with
// the time it arrived and answers as the simulated module, stays silent, or sends XOFF once the
// first byte arrived (and XON a given time later), as a module whose buffer is full does.
#pragma once

#include "vm/AdapterFarSide.h"

#include "support/FarSide.h"

#include "demo/SimulatedModule.h"
#include "serial/ScopedFd.h"
#include "serial/SerialConstants.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <chrono>
#include <optional>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

class UartFarSide {
public:
    using Clock = FarSide::Clock;
    enum class Mode { Module, Silent, XoffAfterFirstByte };

    // Makes the pseudo-terminal and a link to its slave at linkPath, for QEMU to open.
    bool Create(const QString& linkPath)
    {
        int master = -1, slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        m_master = ScopedFd(master);
        // Raw until QEMU sets the line up itself: nothing echoed, nothing held for a line end.
        termios raw{};
        if (::tcgetattr(slave, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(slave, TCSANOW, &raw);
        }
        // The slave stays open here too, so QEMU's close of it (at the guest's power-off) never
        // hangs up the master under this side.
        m_slave = ScopedFd(slave);
        QFile::remove(linkPath);
        return QFile::link(QString::fromLocal8Bit(name), linkPath);
    }

    int Descriptor() const { return m_master.get(); }

    // How the next bytes are answered; XoffAfterFirstByte sends XON releaseMs after its XOFF
    // (never when negative). Clears what was received.
    void SetMode(Mode mode, int releaseMs = -1)
    {
        m_mode = mode;
        m_releaseMs = releaseMs;
        m_xonAt.reset();
        m_xoffSent = false;
        m_bytes.clear();
        m_module = SimulatedModule();
    }

    // How long the host's loop may sleep before Tick has something to do; -1: nothing pending.
    int MillisecondsToNextTick() const
    {
        if (!m_xonAt)
            return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*m_xonAt - Clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    }

    // Sends the XON when its time has come.
    void Tick()
    {
        if (m_xonAt && Clock::now() >= *m_xonAt) {
            m_xonAt.reset();
            Send(QByteArray(1, char(serial::kXonChar)));
        }
    }

    // Reads what the UART sent (the descriptor is readable).
    void Serve()
    {
        char chunk[512];
        const ssize_t n = ::read(m_master.get(), chunk, sizeof chunk);
        if (n <= 0)
            return;
        const auto now = Clock::now();
        for (ssize_t i = 0; i < n; ++i)
            m_bytes.push_back({chunk[i], now});
        if (m_mode == Mode::XoffAfterFirstByte && !m_xoffSent) {
            m_xoffSent = true;
            Send(QByteArray(1, char(serial::kXoffChar)));
            if (m_releaseMs >= 0)
                m_xonAt = Clock::now() + std::chrono::milliseconds(m_releaseMs);
        }
        if (m_mode != Mode::Silent)
            Send(m_module.Feed(QByteArray(chunk, static_cast<int>(n))));
    }

    const std::vector<FarSide::Byte>& Bytes() const { return m_bytes; }
    QByteArray Received() const
    {
        QByteArray all;
        for (const FarSide::Byte& b : m_bytes)
            all += b.value;
        return all;
    }

private:
    void Send(const QByteArray& bytes) { AdapterFarSide::WriteAll(m_master.get(), bytes); }

    ScopedFd m_master;
    ScopedFd m_slave;
    Mode m_mode = Mode::Module;
    int m_releaseMs = -1;
    bool m_xoffSent = false;
    std::optional<Clock::time_point> m_xonAt;
    std::vector<FarSide::Byte> m_bytes;
    SimulatedModule m_module;
};
