#include "run/ModuleRounds.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

bool Readable(int fd)
{
    if (fd < 0)
        return false;
    pollfd poll{fd, POLLIN, 0};
    return ::poll(&poll, 1, 0) > 0;
}

// A writer that never stops (`yes |`) is not read past this at a result.
constexpr std::size_t kMaxDroppedBytes = 64 * 1024;

} // namespace

ModuleRounds::ModuleRounds(RunClock& clock, int inputFd, int stopFd)
    : m_clock(clock), m_inputFd(inputFd), m_stopFd(stopFd)
{
}

bool ModuleRounds::Stopped() const
{
    return Readable(m_stopFd);
}

bool ModuleRounds::Ended() const
{
    std::scoped_lock lock(m_mutex);
    return m_ended;
}

int ModuleRounds::Round() const
{
    std::scoped_lock lock(m_mutex);
    return m_round;
}

void ModuleRounds::ReadInput(bool countRounds, const EventFd* reader)
{
    const int round = m_round;
    const bool ended = m_ended;
    std::size_t taken = 0;
    while (!m_ended && taken < kMaxDroppedBytes && Readable(m_inputFd)) {
        char buffer[256];
        const ssize_t got = ::read(m_inputFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        if (got <= 0) {
            m_ended = true;
            break;
        }
        taken += static_cast<std::size_t>(got);
        if (countRounds)
            m_round += static_cast<int>(std::count(buffer, buffer + got, '\n'));
        if (countRounds)
            break; // one read at a time, as the input comes
    }
    // The other waiting ports hear of a new round or the end at once.
    if (m_round == round && m_ended == ended)
        return;
    for (const EventFd* waiting : m_waiting)
        if (waiting != reader)
            waiting->Signal();
}

int ModuleRounds::ResultIn()
{
    std::scoped_lock lock(m_mutex);
    if (m_waiting.empty())
        ReadInput(false, nullptr);
    return m_round;
}

ModuleRounds::Outcome ModuleRounds::Wait(const Port& port, bool wentAway, int seen)
{
    EventFd woken;
    woken.Create();
    {
        std::scoped_lock lock(m_mutex);
        m_waiting.push_back(&woken);
    }
    struct Leave {
        ModuleRounds& rounds;
        const EventFd& woken;
        ~Leave()
        {
            std::scoped_lock lock(rounds.m_mutex);
            std::erase(rounds.m_waiting, &woken);
        }
    } leave{*this, woken};

    // A series already over (the input ended during the run, a stop) waits for nothing.
    if (Stopped() || Ended())
        return {};
    bool gone = wentAway || !port.present();
    if (port.waiting)
        port.waiting(gone);
    for (;;) {
        if (Stopped())
            return {};
        int round = 0;
        {
            std::scoped_lock lock(m_mutex);
            if (m_ended)
                return {};
            round = m_round;
        }
        // An Enter counts while the device is there; one given while it is away does not.
        if (round > seen) {
            if (!gone && port.present())
                return {Next::Module, 0};
            seen = round;
        }
        const bool present = port.present();
        if (!present && !gone) {
            gone = true;
            if (port.wentAway)
                port.wentAway();
        } else if (present && gone) {
            return {Next::Module, 0}; // back: its next module starts without waiting for Enter
        }
        switch (m_clock.Pause(kDevicePollInterval, {m_stopFd, m_inputFd, woken.Descriptor()})) {
        case RunClock::Wake::Elapsed:
            break;
        case RunClock::Wake::Woken: {
            woken.Drain();
            std::scoped_lock lock(m_mutex);
            ReadInput(true, &woken);
            break;
        }
        case RunClock::Wake::Failed:
            return {Next::End, errno};
        }
    }
}
