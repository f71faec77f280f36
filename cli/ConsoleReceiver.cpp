/*
 * Collects what a CComm receives during one run: it decodes each chunk, echoes it to m_out,
 * watches for the acknowledgement and keeps the start of the text. BeginRun clears all of this
 * before the next run. A mutex serializes the callbacks with the accessors, and the lost-link flag
 * is atomic and also signals an event.
 */
#include "cli/ConsoleReceiver.h"

#include "cli/StopSignal.h"

#include <algorithm>

namespace cli {

ConsoleReceiver::ConsoleReceiver(CComm& comm, std::FILE* out) : m_comm(comm), m_out(out)
{
    m_linkLostEvent.Create();
}

void ConsoleReceiver::CommReceived(int count)
{
    // A count below 0 or above the buffer's size is clamped into that range.
    const int taken = std::clamp(count, 0, int(m_comm.m_rxBuffer.size()));
    std::scoped_lock lock(m_mutex);
    const QString chunk = m_text.Decode(m_comm.m_rxBuffer.data(), taken);
    if (chunk.isEmpty())
        return;
    if (m_out) {
        const QByteArray utf8 = chunk.toUtf8();
        // Standard output gone (a closed pipe: SIGPIPE is ignored) stops the run as Ctrl+C
        // would, at its next step, never between two characters.
        if (std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), m_out) !=
                static_cast<size_t>(utf8.size()) ||
            std::fflush(m_out) != 0)
            StopSignal::Request();
    }
    // m_tail keeps the last two characters, so an acknowledgement that arrives split, such as "MO"
    // and then "D", is still seen.
    if (TerminalText::AckAppearsAcross(m_tail, chunk))
        m_ackSeen = true;
    m_tail = (m_tail + chunk).right(2);
    if (m_runText.size() < kKeptChars)
        m_runText += chunk.left(kKeptChars - m_runText.size());
}

void ConsoleReceiver::CommLinkLost()
{
    m_linkLost.store(true);
    m_linkLostEvent.Signal();
}

void ConsoleReceiver::CommMessageBox(const QString& text, const QString& caption)
{
    std::scoped_lock lock(m_mutex);
    const QString line = caption.isEmpty() ? text : caption + QStringLiteral(": ") + text;
    std::fprintf(stderr, "orbex-util: %s\n", qPrintable(line));
}

void ConsoleReceiver::BeginRun()
{
    std::scoped_lock lock(m_mutex);
    m_text.Reset();
    m_runText.clear();
    m_tail.clear();
    m_ackSeen = false;
    m_linkLost.store(false);
    // The event is drained so that a link-lost signal from the last run is not seen in this one.
    m_linkLostEvent.Drain();
}

bool ConsoleReceiver::AckSeen() const
{
    std::scoped_lock lock(m_mutex);
    return m_ackSeen;
}

QString ConsoleReceiver::RunText() const
{
    std::scoped_lock lock(m_mutex);
    return m_runText;
}

} // namespace cli
