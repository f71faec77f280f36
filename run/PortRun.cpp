#include "run/PortRun.h"

#include "module/ConfigurationRun.h"
#include "module/ModuleCommands.h"
#include "record/ConfigurationRecord.h"
#include "run/RecordLine.h"
#include "run/Transmission.h"
#include "serial/CComm.h"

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
    case Verdict::WriteFailed:
        return record::kWriteFailed;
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

PortRun::PortRun(CComm& link, RunClock& clock, const LineRequest& port, Setup setup)
    : m_link(link), m_clock(clock), m_setup(std::move(setup)), m_receiver(link, m_setup.print),
      m_session(link, port, m_receiver, m_setup.directory)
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
    RecordEntry entry = RecordLine::Begin(m_session.Port(), RecordLine::FrontEnd::CommandLine);
    m_receiver.BeginRun();
    Transmission transmission(m_link, m_clock, m_setup.stopFd, m_receiver.LinkLostDescriptor(),
                              &m_receiver.Ack());
    Transmission::Result result = transmission.Send(
        lines, commandPause ? Transmission::Pacing::Run : Transmission::Pacing::Fixed, starting);
    Outcome outcome;
    for (const QByteArray& line : result.sent)
        outcome.sent << RecordLine::Command(line);
    if (result.Finished())
        result.ending = transmission.Wait(wait).ending;

    if (m_receiver.LinkLost() || result.ending == Transmission::Ending::LinkLost) {
        outcome.verdict = Verdict::PortLost;
    } else if (result.ending == Transmission::Ending::WriteFailed) {
        outcome.verdict = Verdict::WriteFailed;
        outcome.error = result.Error();
    } else if (result.ending == Transmission::Ending::PauseFailed) {
        // Nobody asked for this stop: the pacing could not wait, and the run may not go on
        // unpaced.
        outcome.verdict = Verdict::Stopped;
        outcome.error = result.Error();
    } else if (result.ending == Transmission::Ending::Stopped) {
        outcome.verdict = Verdict::Stopped;
    } else if (m_receiver.AckSeen()) {
        outcome.verdict = Verdict::Acknowledged;
    } else {
        outcome.verdict = Verdict::NotAcknowledged;
    }
    outcome.received = m_receiver.RunText();

    entry.commands = outcome.sent;
    entry.verdict = QString::fromLatin1(outcome.RecordVerdict());
    entry.received = outcome.received;
    // Another program's lock on the record holds up the end of the run a few seconds at most, and
    // a stop asked meanwhile ends that wait.
    const ConfigurationRecord record =
        RecordLine::Record(m_setup.recordPath, m_clock, m_setup.stopFd);
    QString error;
    if (!m_setup.recordPath.isEmpty() && !record.Append(entry, &error) && m_setup.warn)
        m_setup.warn(error);
    return outcome;
}
