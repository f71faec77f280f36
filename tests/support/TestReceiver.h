// Stands in for the main window as the link's receiver: records every hand-off, link loss and
// message box, and can hold the watcher inside a hand-off until released or abandoned. What it
// hands back are deep copies: implicitly shared Qt data would be released on two threads through
// reference counts that ThreadSanitizer cannot see in the uninstrumented Qt library.
#pragma once

#include "serial/CComm.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <mutex>

class TestReceiver final : public CommReceiver {
public:
    explicit TestReceiver(CComm& comm) : m_comm(comm) {}

    void CommReceived(int count) override
    {
        std::unique_lock lock(m_mutex);
        m_counts << count;
        m_bytes.append(m_comm.m_rxBuffer.data(), count);
        ++m_entered;
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_gateOpen || m_abandon; });
        if (!m_gateOpen)
            ++m_abandoned;
        if (--m_waiting == 0)
            m_abandon = false;
    }
    void CommLinkLost() override
    {
        std::scoped_lock lock(m_mutex);
        ++m_lost;
    }
    void CommMessageBox(const QString& text, const QString& caption) override
    {
        std::scoped_lock lock(m_mutex);
        m_messages << (caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
    }
    void CommAbandonPending() override
    {
        std::scoped_lock lock(m_mutex);
        if (m_waiting > 0) {
            m_abandon = true;
            m_changed.notify_all();
        }
    }

    // Hand-offs wait until OpenGate (or an abandon).
    void CloseGate()
    {
        std::scoped_lock lock(m_mutex);
        m_gateOpen = false;
    }
    void OpenGate()
    {
        std::scoped_lock lock(m_mutex);
        m_gateOpen = true;
        m_changed.notify_all();
    }
    // Waits until `count` hand-offs have begun.
    bool WaitEntered(int count, int timeoutMs = 10000)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_entered >= count; });
    }

    QList<int> Counts() const
    {
        std::scoped_lock lock(m_mutex);
        return QList<int>(m_counts.cbegin(), m_counts.cend());
    }
    QByteArray Bytes() const
    {
        std::scoped_lock lock(m_mutex);
        return QByteArray(m_bytes.constData(), m_bytes.size());
    }
    int Lost() const
    {
        std::scoped_lock lock(m_mutex);
        return m_lost;
    }
    int Abandoned() const
    {
        std::scoped_lock lock(m_mutex);
        return m_abandoned;
    }
    QStringList Messages() const
    {
        std::scoped_lock lock(m_mutex);
        QStringList copy;
        for (const QString& message : m_messages)
            copy << QString(message.constData(), message.size());
        return copy;
    }

private:
    CComm& m_comm;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_gateOpen = true;
    bool m_abandon = false;
    int m_entered = 0;
    int m_waiting = 0;
    int m_abandoned = 0;
    QList<int> m_counts;
    QByteArray m_bytes;
    int m_lost = 0;
    QStringList m_messages;
};
