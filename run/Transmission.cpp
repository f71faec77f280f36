#include "run/Transmission.h"

#include "module/ConfigurationRun.h"
#include "run/Acknowledgement.h"
#include "serial/CComm.h"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>

namespace {

// The kernel may end a sleep up to the thread's timer slack (50 us by default) after its
// deadline; over a run's 64 pauses that adds up, so the sending thread asks for none while it
// sends, and gets its own back afterwards (the window's thread runs its event loop on it).
class NoTimerSlack {
public:
    NoTimerSlack() : m_previous(::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL))
    {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    ~NoTimerSlack()
    {
        if (m_previous > 0)
            ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_previous), 0UL, 0UL, 0UL);
    }
    NoTimerSlack(const NoTimerSlack&) = delete;
    NoTimerSlack& operator=(const NoTimerSlack&) = delete;

private:
    long m_previous;
};

} // namespace

QString Transmission::Result::Error() const
{
    switch (ending) {
    case Ending::WriteFailed:
        return failure.Describe();
    case Ending::PauseFailed:
        return QStringLiteral("waiting failed: %1")
            .arg(QString::fromLocal8Bit(std::strerror(pauseError)));
    case Ending::Finished:
    case Ending::Stopped:
    case Ending::LinkLost:
        break;
    }
    return {};
}

Transmission::Transmission(CComm& link, RunClock& clock, int stopFd, int lostFd,
                           Acknowledgement* ack)
    : m_link(link), m_clock(clock), m_stopFd(stopFd), m_lostFd(lostFd), m_ack(ack)
{
}

bool Transmission::Pause(std::chrono::nanoseconds duration)
{
    switch (m_clock.Pause(duration, {m_stopFd, m_lostFd})) {
    case RunClock::Wake::Elapsed:
        return true;
    case RunClock::Wake::Woken:
        break;
    case RunClock::Wake::Failed:
        m_pauseError = errno;
        break;
    }
    return false;
}

Transmission::Ending Transmission::EndingOfStop() const
{
    if (m_pauseError != 0)
        return Ending::PauseFailed;
    // Woken by the device going away, or stopped as it went: either way it is lost.
    return m_link.LinkLost() ? Ending::LinkLost : Ending::Stopped;
}

Transmission::Result Transmission::Send(const QByteArrayList& lines, Pacing pacing,
                                        const LineStarting& starting, const LineSent& sent)
{
    const NoTimerSlack noSlack;
    m_pauseError = 0;
    Result result;
    if (m_ack)
        m_ack->TransmissionBegins();
    const ConfigurationRun::Result run = ConfigurationRun::Transmit(
        lines, pacing == Pacing::Run,
        [this](const char* bytes, unsigned count) { return m_link.WriteAll(bytes, count); },
        [this](std::chrono::milliseconds duration) { return Pause(duration); },
        [&](const QByteArray& line) {
            // Only an answer taken from now on answers this line.
            if (m_ack)
                m_ack->CommandStarting();
            if (starting)
                starting(line);
        },
        [&](const QByteArray& line) {
            result.sent << line;
            if (sent)
                sent(line);
        },
        [this] { return m_link.LinkLostNow(); }, [this] { return m_link.WaitSent(); });
    switch (run.ending) {
    case ConfigurationRun::Ending::Finished:
        result.ending = Ending::Finished;
        break;
    case ConfigurationRun::Ending::Stopped:
        result.ending = EndingOfStop();
        break;
    case ConfigurationRun::Ending::WriteFailed:
        result.ending = Ending::WriteFailed;
        result.failure = run.failure;
        break;
    case ConfigurationRun::Ending::LinkLost:
        result.ending = Ending::LinkLost;
        result.failure = run.failure;
        break;
    }
    result.pauseError = m_pauseError;
    return result;
}

Transmission::Result Transmission::Wait(std::chrono::nanoseconds duration)
{
    const NoTimerSlack noSlack;
    m_pauseError = 0;
    Result result;
    if (!Pause(duration))
        result.ending = EndingOfStop();
    result.pauseError = m_pauseError;
    return result;
}
