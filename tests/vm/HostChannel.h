// The guest's end of the control channel to the host side of the test guest (tests/vm/vm_host.cpp):
// one request a line, one answer a line. The guest's check script opens the virtio-serial port,
// which takes one opener at a time, and hands its descriptor down in ORBEX_VM_CONTROL_FD.
#pragma once

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <unistd.h>

class HostChannel {
public:
    HostChannel() : m_fd(qEnvironmentVariableIntValue("ORBEX_VM_CONTROL_FD", &m_valid)) {}

    bool IsValid() const { return m_valid; }

    // Sends a request and returns the answer without its line end; empty when the channel failed.
    QString Ask(const QString& request)
    {
        const QByteArray line = request.toUtf8() + '\n';
        for (qsizetype sent = 0; sent < line.size();) {
            const ssize_t n =
                ::write(m_fd, line.constData() + sent, static_cast<size_t>(line.size() - sent));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            sent += n;
        }
        QByteArray answer;
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(m_fd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || c == '\n')
                break;
            answer += c;
        }
        return QString::fromUtf8(answer.trimmed());
    }

private:
    bool m_valid = false;
    int m_fd = -1;
};
