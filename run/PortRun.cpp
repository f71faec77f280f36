#include "run/PortRun.h"

#include "module/ConfigurationRun.h"
#include "module/ModuleCommands.h"
#include "record/ConfigurationRecord.h"
#include "run/DeadlineSleep.h"
#include "serial/CComm.h"

#include <sys/prctl.h>

const char* PortRun::Outcome::RecordVerdict() const
{
    switch (verdict) {
    case Verdict::Acknowledged:
        return record::kAcknowledged;
    case Verdict::NotAcknowledged:
        return record::kNotAcknowledged;
    case Verdict::Stopped:
        return record::kStopped;
    case Verdict::PortLost:
        return record::kPortLost;
    }
    return record::kNotAcknowledged;
}

QString PortRun::Outcome::AnswerLine() const
{
    for (const QString& line : received.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String(module::kAckToken)))
            return line.trimmed().replace(QLatin1Char('\t'), QLatin1Char(' '));
    }
    return {};
}

PortRun::PortRun(CComm& link, const LineRequest& port, Setup setup)
    : m_link(link), m_setup(std::move(setup)), m_receiver(link, m_setup.print),
      m_session(link, port, m_receiver)
{
}

const serial::OpenFailure& PortRun::OpenFailure() const
{
    return m_link.LastOpenFailure();
}

PortRun::Outcome PortRun::Configure(const QByteArrayList& lines, const LineStarting& starting)
{
    return Execute(lines, true, ConfigurationRun::AckCheckDelay(), starting);
}

PortRun::Outcome PortRun::Send(const QByteArray& line, std::chrono::milliseconds wait)
{
    return Execute({line}, false, wait, {});
}

PortRun::Outcome PortRun::Execute(const QByteArrayList& lines, bool commandPause,
                                  std::chrono::milliseconds wait, const LineStarting& starting)
{
    // The kernel may end a sleep up to the thread's timer slack (50 us by default) after its
    // deadline; over a run's 64 pauses that adds up, so this thread asks for none.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    RecordEntry entry = m_session.NewRecordEntry();
    m_receiver.BeginRun();
    const int lostFd = m_receiver.LinkLostDescriptor();
    auto pause = [&](std::chrono::milliseconds duration) {
        return !m_receiver.LinkLost() && DeadlineSleep::For(duration, {m_setup.stopFd, lostFd});
    };
    auto write = [this](const char* bytes, unsigned count) {
        return m_link.WritePort(bytes, count);
    };
    Outcome outcome;
    // A line counts as sent once its LF was written on a link that was still there.
    auto lineSent = [&](const QByteArray& line) {
        if (!m_receiver.LinkLost())
            outcome.sent << line.chopped(1);
    };
    bool finished = true;
    for (const QByteArray& line : lines) {
        if (starting)
            starting(line);
        if (!ConfigurationRun::SendFixed(line.constData(), write, pause, lineSent) ||
            (commandPause && !pause(std::chrono::milliseconds(module::kCommandPauseMs)))) {
            finished = false;
            break;
        }
    }
    if (finished)
        finished = pause(wait);

    if (m_receiver.LinkLost())
        outcome.verdict = Verdict::PortLost;
    else if (!finished)
        outcome.verdict = Verdict::Stopped;
    else if (m_receiver.AckSeen())
        outcome.verdict = Verdict::Acknowledged;
    else
        outcome.verdict = Verdict::NotAcknowledged;
    outcome.received = m_receiver.RunText();

    entry.commands = outcome.sent;
    entry.verdict = QString::fromLatin1(outcome.RecordVerdict());
    entry.received = outcome.received;
    // Another program's lock on the record holds up the end of the run a few seconds at most, and
    // a stop asked meanwhile ends that wait.
    ConfigurationRecord record(m_setup.recordPath);
    record.SetLockWait(std::chrono::duration_cast<std::chrono::milliseconds>(
                           DeadlineSleep::Shortened(ConfigurationRecord::kLockWait)),
                       m_setup.stopFd);
    QString error;
    if (!m_setup.recordPath.isEmpty() && !record.Append(entry, &error) && m_setup.warn)
        m_setup.warn(error);
    return outcome;
}
