/*
 * Each transmission's sent lines are kept in m_lines under m_mutex, since LineSent may run on the
 * worker's thread. Sync copies them onto the recorder's entries before every step that may write a
 * line. m_sent holds the ids whose last character went out, so Checked writes them and then
 * forgets their lines.
 */
#include "run/PendingRecord.h"

#include "run/RecordLine.h"

PendingRecord::PendingRecord()
{
    m_recorder.SetWriter(&m_writer);
}

void PendingRecord::SetRecord(const QString& path, RunClock& clock, int stopFd)
{
    m_recorder.SetRecord(RecordLine::Record(path, clock, stopFd));
}

int PendingRecord::Begin(const PortSettings& settings)
{
    // Without a port set at Connect, the port is described anew from `settings` for each
    // transmission, with no device path.
    const RecordEntry entry = m_port ? RecordLine::Begin(*m_port, RecordLine::FrontEnd::Window)
                                     : RecordLine::Begin(PortDescription(LineRequest{settings, {}}),
                                                         RecordLine::FrontEnd::Window);
    return m_recorder.Begin(entry);
}

void PendingRecord::LineSent(int id, const QByteArray& line)
{
    std::scoped_lock lock(m_mutex);
    m_lines[id] << line;
}

void PendingRecord::Sync()
{
    std::scoped_lock lock(m_mutex);
    for (const auto& [id, lines] : m_lines) {
        // Each Sync hands over the whole list of lines so far, not only those added since the last
        // one.
        QByteArrayList commands;
        for (const QByteArray& line : lines)
            commands << RecordLine::Command(line);
        m_recorder.SetCommands(id, commands);
    }
}

void PendingRecord::Sent(int id)
{
    Sync();
    m_recorder.Sent(id);
    m_sent.insert(id);
}

void PendingRecord::Received(const QString& text)
{
    m_recorder.Received(text);
}

void PendingRecord::Checked(bool acknowledged)
{
    Sync();
    m_recorder.Checked(acknowledged);
    std::scoped_lock lock(m_mutex);
    for (int id : m_sent)
        m_lines.erase(id);
    m_sent.clear();
}

void PendingRecord::End(int id, const char* verdict)
{
    Sync();
    m_recorder.End(id, verdict);
    m_sent.erase(id);
    std::scoped_lock lock(m_mutex);
    m_lines.erase(id);
}

void PendingRecord::EndAll(const char* verdict)
{
    Sync();
    m_recorder.EndAll(verdict);
    m_sent.clear();
    std::scoped_lock lock(m_mutex);
    m_lines.clear();
}

void PendingRecord::Drop(int id)
{
    // No Sync here: the line is left out, so its gathered lines are just discarded.
    m_recorder.Drop(id);
    m_sent.erase(id);
    std::scoped_lock lock(m_mutex);
    m_lines.erase(id);
}
