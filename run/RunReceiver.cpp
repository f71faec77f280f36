#include "run/RunReceiver.h"

#include <algorithm>
#include <cstdio>

RunReceiver::RunReceiver(CComm& comm, Print print) : m_comm(comm), m_print(std::move(print))
{
    m_linkLostEvent.Create();
}

void RunReceiver::CommReceived(int count)
{
    const int taken = std::clamp(count, 0, int(m_comm.m_rxBuffer.size()));
    std::scoped_lock lock(m_mutex);
    const QString chunk = m_text.Decode(m_comm.m_rxBuffer.data(), taken);
    if (!m_tokenHeld && TerminalText::AckAppearsAcross(m_tail, chunk))
        m_tokenHeld = true;
    // As the window's pane: every hand-off is taken, even one that shows nothing.
    m_ack.Received(m_tokenHeld);
    if (chunk.isEmpty())
        return;
    if (m_print)
        m_print(chunk);
    m_tail = (m_tail + chunk).right(2);
    if (m_runText.size() < kKeptChars)
        m_runText += chunk.left(kKeptChars - m_runText.size());
}

void RunReceiver::CommLinkLost()
{
    m_linkLost.store(true);
    m_linkLostEvent.Signal();
}

void RunReceiver::CommMessageBox(const QString& text, const QString& caption)
{
    std::scoped_lock lock(m_mutex);
    const QString line = caption.isEmpty() ? text : caption + QStringLiteral(": ") + text;
    std::fprintf(stderr, "orbex-util: %s\n", qPrintable(line));
}

void RunReceiver::BeginRun()
{
    std::scoped_lock lock(m_mutex);
    m_text.Reset();
    m_runText.clear();
    m_tail.clear();
    m_tokenHeld = false;
    m_ackSeen.store(false);
    m_linkLost.store(false);
    m_linkLostEvent.Drain();
}

QString RunReceiver::RunText() const
{
    std::scoped_lock lock(m_mutex);
    return m_runText;
}
