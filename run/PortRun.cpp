#include "run/PortRun.h"

#include "module/ConfigurationRun.h"
#include "module/ModuleCommands.h"
#include "record/ConfigurationRecord.h"
#include "run/RecordLine.h"
#include "serial/CComm.h"

#include <cerrno>
#include <cstring>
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
    // The kernel may end a sleep up to the thread's timer slack (50 us by default) after its
    // deadline; over a run's 64 pauses that adds up, so this thread asks for none.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    RecordEntry entry = RecordLine::Begin(m_session.Port(), RecordLine::FrontEnd::CommandLine);
    m_receiver.BeginRun();
    const int lostFd = m_receiver.LinkLostDescriptor();
    int pauseError = 0; // why a pause could not wait, when it could not
    auto pause = [&](std::chrono::milliseconds duration) {
        if (m_receiver.LinkLost())
            return false;
        switch (m_clock.Pause(duration, {m_setup.stopFd, lostFd})) {
        case RunClock::Wake::Elapsed:
            return true;
        case RunClock::Wake::Woken:
            break;
        case RunClock::Wake::Failed:
            pauseError = errno;
            break;
        }
        return false;
    };
    auto write = [this](const char* bytes, unsigned count) {
        return m_link.WriteAll(bytes, count);
    };
    Outcome outcome;
    auto lineSent = [&](const QByteArray& line) { outcome.sent << line.chopped(1); };
    ConfigurationRun::Result result =
        ConfigurationRun::Transmit(lines, commandPause, write, pause, starting, lineSent,
                                   [this] { return m_link.LinkLostNow(); });
    if (result.Finished() && !pause(wait))
        result.ending = ConfigurationRun::Ending::Stopped;

    if (m_receiver.LinkLost() || result.ending == ConfigurationRun::Ending::LinkLost) {
        outcome.verdict = Verdict::PortLost;
    } else if (result.ending == ConfigurationRun::Ending::WriteFailed) {
        outcome.verdict = Verdict::WriteFailed;
        outcome.error = result.failure.Describe();
    } else if (result.ending == ConfigurationRun::Ending::Stopped) {
        outcome.verdict = Verdict::Stopped;
        // Nobody asked for this stop: the pacing could not wait, and the run may not go on
        // unpaced.
        if (pauseError != 0)
            outcome.error = QStringLiteral("waiting failed: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(pauseError)));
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
