#include "record/RunRecorder.h"

#include <QDebug>

RunRecorder::RunRecorder(ConfigurationRecord record, Warn warn)
    : m_record(std::move(record)), m_warn(std::move(warn))
{
    if (!m_warn)
        m_warn = [](const QString& text) { qWarning("%s", qPrintable(text)); };
}

int RunRecorder::Begin(RecordEntry entry)
{
    const int id = m_nextId++;
    m_open.append({id, false, std::move(entry)});
    return id;
}

void RunRecorder::SetCommands(int id, const QByteArrayList& commands)
{
    for (Open& open : m_open)
        if (open.id == id)
            open.entry.commands = commands;
}

void RunRecorder::Sent(int id)
{
    for (Open& open : m_open)
        if (open.id == id)
            open.sent = true;
}

void RunRecorder::Received(const QString& text)
{
    for (Open& open : m_open) {
        QString& received = open.entry.received;
        // Kept a little past the cap in characters; the record cuts it to its byte cap.
        if (received.size() < record::kReceivedCapBytes)
            received += text.left(record::kReceivedCapBytes - received.size());
    }
}

void RunRecorder::Checked(bool acknowledged)
{
    for (qsizetype i = 0; i < m_open.size();) {
        if (!m_open[i].sent) {
            ++i;
            continue;
        }
        Write(m_open[i].entry, acknowledged ? record::kAcknowledged : record::kNotAcknowledged);
        m_open.removeAt(i);
    }
}

void RunRecorder::End(int id, const char* verdict)
{
    for (qsizetype i = 0; i < m_open.size(); ++i) {
        if (m_open[i].id == id) {
            Write(m_open[i].entry, verdict);
            m_open.removeAt(i);
            return;
        }
    }
}

void RunRecorder::Drop(int id)
{
    m_open.removeIf([id](const Open& open) { return open.id == id; });
}

void RunRecorder::EndAll(const char* verdict)
{
    for (Open& open : m_open)
        Write(open.entry, verdict);
    m_open.clear();
}

void RunRecorder::Write(RecordEntry& entry, const char* verdict)
{
    if (m_record.Path().isEmpty())
        return; // no record asked for
    entry.verdict = QString::fromLatin1(verdict);
    // The line goes to the record as it is now, whatever record a later line goes to.
    auto append = [record = m_record, entry, warn = m_warn] {
        QString error;
        if (!record.Append(entry, &error))
            warn(QStringLiteral("The configuration record %1 cannot be written: %2")
                     .arg(record.Path(), error));
    };
    if (m_writer)
        m_writer->Post(std::move(append));
    else
        append();
}
