// A pseudo-terminal pair standing in for a serial port and the module behind it: the test holds
// the master side, the link opens the slave through a comN link in a ports folder.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

class PtyPair {
public:
    PtyPair()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            return;
        m_slavePath = QString::fromLocal8Bit(name);
        // Nobody but the link holds the slave, as with a real port.
        ::close(slave);
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    }
    ~PtyPair() { CloseMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsValid() const { return m_master >= 0; }
    int Master() const { return m_master; }
    const QString& SlavePath() const { return m_slavePath; }

    // Makes this pair COM<number> in folder.
    bool MapAs(const QDir& folder, int number) const
    {
        const QString link = folder.filePath(QStringLiteral("com%1").arg(number));
        QFile::remove(link);
        return QFile::link(m_slavePath, link);
    }

    bool Send(const QByteArray& bytes) const
    {
        return ::write(m_master, bytes.constData(), bytes.size()) == bytes.size();
    }

    // Reads what has arrived within timeoutMs.
    QByteArray Receive(int timeoutMs = 100) const
    {
        QByteArray bytes;
        pollfd fd{m_master, POLLIN, 0};
        while (::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN)) {
            char chunk[4096];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0)
                break;
            bytes.append(chunk, n);
            timeoutMs = 20;
        }
        return bytes;
    }

    // The other side goes away, as a pulled adapter does.
    void CloseMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slavePath;
};
