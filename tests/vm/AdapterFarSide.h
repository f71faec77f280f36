// The far side of one USB serial adapter of the test guest: QEMU's usb-serial device is plugged in
// while a client holds its chardev's Unix socket and unplugged when the client closes it, so this
// side plugs and pulls the adapter, stamps every byte the guest's driver sends with the time it
// arrived, and answers as the simulated module (or stays silent).
#pragma once

#include "support/FarSide.h"

#include "demo/SimulatedModule.h"
#include "serial/ScopedFd.h"

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <chrono>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

class AdapterFarSide {
public:
    using Clock = FarSide::Clock;

    explicit AdapterFarSide(QString socketPath) : m_socketPath(std::move(socketPath)) {}

    // Plugs the adapter in: connects to QEMU's socket, with a fresh module behind it. QEMU
    // listens from its start on; `tries` of 100 ms cover its start.
    bool Plug(int tries = 1)
    {
        if (m_fd)
            return true;
        for (int i = 0; i < tries; ++i) {
            ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = m_socketPath.toLocal8Bit();
            if (!fd || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
                return false;
            std::copy(path.begin(), path.end(), address.sun_path);
            if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                0) {
                m_fd = std::move(fd);
                m_module = SimulatedModule();
                return true;
            }
            ::usleep(100 * 1000);
        }
        return false;
    }

    // Pulls the adapter out, as a user pulls it from the USB socket.
    void Unplug()
    {
        if (!m_fd)
            return;
        m_fd.Reset();
        m_unpluggedAt = Clock::now();
        m_unplugAfter.reset();
    }

    bool Plugged() const { return m_fd.valid(); }
    int Descriptor() const { return m_fd.get(); }

    // Pulls the adapter as soon as `count` bytes have arrived since the last Clear.
    void UnplugAfter(size_t count) { m_unplugAfter = count; }
    void SetSilent(bool silent) { m_silent = silent; }
    void Clear() { m_bytes.clear(); }

    // Reads what the guest sent (the descriptor is readable); false when QEMU closed the socket.
    bool Serve()
    {
        char chunk[512];
        const ssize_t n = ::read(m_fd.get(), chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (n <= 0) {
            Unplug();
            return false;
        }
        const auto now = Clock::now();
        for (ssize_t i = 0; i < n; ++i)
            m_bytes.push_back({chunk[i], now});
        if (m_unplugAfter && m_bytes.size() >= *m_unplugAfter) {
            Unplug();
            return true;
        }
        // QEMU's socket chardev carries no line rate: the module answers whatever it is.
        if (!m_silent)
            WriteAll(m_fd.get(), m_module.Feed(QByteArray(chunk, static_cast<int>(n))));
        return true;
    }

    // Writes every byte to fd, as far as it takes them.
    static void WriteAll(int fd, const QByteArray& bytes)
    {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t w =
                ::write(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return;
            sent += w;
        }
    }

    const std::vector<FarSide::Byte>& Bytes() const { return m_bytes; }
    QByteArray Received() const
    {
        QByteArray all;
        for (const FarSide::Byte& b : m_bytes)
            all += b.value;
        return all;
    }
    // When the adapter was last pulled; empty when it never was.
    std::optional<Clock::time_point> UnpluggedAt() const { return m_unpluggedAt; }

private:
    QString m_socketPath;
    ScopedFd m_fd;
    SimulatedModule m_module;
    std::vector<FarSide::Byte> m_bytes;
    std::optional<size_t> m_unplugAfter;
    std::optional<Clock::time_point> m_unpluggedAt;
    bool m_silent = false;
};
