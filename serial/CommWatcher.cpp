#include "serial/CommWatcher.h"

#include "serial/ScopedFd.h"
#include "serial/SerialConstants.h"

#include <poll.h>
#include <sys/epoll.h>

#include <array>

using namespace serial;

CommWatcher::CommWatcher(WatchedLink& link) : m_link(link) {}

CommWatcher::WatchAction CommWatcher::ActionFor(std::uint32_t eventWord)
{
    if (eventWord & kPassOverEvents)
        return WatchAction::None;
    if (eventWord & EV_RXCHAR)
        return WatchAction::Drain;
    if (eventWord & EV_RXFLAG)
        return WatchAction::None;
    if (eventWord & EV_TXEMPTY)
        return WatchAction::TxIdle;
    return WatchAction::None;
}

unsigned CommWatcher::Run()
{
    // The watcher's event: the wait set it waits on, its own for its whole life.
    const ScopedFd waitSet(::epoll_create1(EPOLL_CLOEXEC));
    if (waitSet.get() < 0) {
        m_link.ShowMessage(QString::fromLatin1(kWatcherEventText),
                           QString::fromLatin1(kWatcherEventCaption));
        return kWatchNotStarted;
    }
    if (!SetCommMask(waitSet.get()))
        return kWatchNotStarted; // also when the link was closed before the watcher began

    LineCounters events;
    if (const WatchedLink::LockedPort port = m_link.LockPort())
        port->GetCounters(events);
    std::array<char, kRxBufferBytes> buffer{};
    bool readHungUp = false; // a read found the device hung up
    bool idle = false;
    while (m_link.IsOpen()) {
        bool hungUp = false;
        const std::uint32_t eventWord = WaitCommEvent(waitSet.get(), idle, events, hungUp);
        idle = true;
        if (!hungUp) {
            switch (ActionFor(eventWord)) {
            case WatchAction::Drain:
                // A device that says bytes are waiting while its reads fail is tried again at
                // the idle pace, not in a spin.
                idle = !Deliver(buffer.data(), readHungUp);
                break;
            case WatchAction::TxIdle:
                m_link.NoteTxIdle();
                idle = false;
                break;
            case WatchAction::None:
                break;
            }
        }
        if (hungUp || readHungUp) {
            // Hand over what the device still gives, then stop instead of spinning on it.
            Deliver(buffer.data(), readHungUp);
            m_link.NoteLinkLost();
            break;
        }
    }
    return kWatchEnded;
}

bool CommWatcher::SetCommMask(int waitSet)
{
    const WatchedLink::LockedPort port = m_link.LockPort();
    if (!port)
        return false;
    epoll_event portEvent{};
    portEvent.events = EPOLLIN;
    portEvent.data.fd = port->Descriptor();
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.fd = m_link.WakeDescriptor();
    return ::epoll_ctl(waitSet, EPOLL_CTL_ADD, portEvent.data.fd, &portEvent) == 0 &&
           ::epoll_ctl(waitSet, EPOLL_CTL_ADD, wakeEvent.data.fd, &wakeEvent) == 0;
}

std::uint32_t CommWatcher::WaitCommEvent(int waitSet, bool idleBefore, LineCounters& events,
                                         bool& hungUp)
{
    const int wake = m_link.WakeDescriptor();
    if (idleBefore) {
        // The last wake-up brought nothing to do: pause briefly so a device that keeps saying
        // "readable" without data cannot make this loop spin. Closing still ends the pause.
        pollfd closing{wake, POLLIN, 0};
        ::poll(&closing, 1, kIdleBackoffMs);
    }
    std::array<epoll_event, 2> ready{};
    const int n = ::epoll_wait(waitSet, ready.data(), static_cast<int>(ready.size()),
                               m_link.TxIdle() ? -1 : kTxIdleCheckMs);
    bool portHungUp = false;
    for (int i = 0; i < n; ++i) {
        if (ready[i].data.fd == wake)
            m_link.ClearWake();
        else if (ready[i].events & (EPOLLHUP | EPOLLERR))
            portHungUp = true;
    }

    const WatchedLink::LockedPort port = m_link.LockPort();
    if (!port)
        return 0;
    hungUp = portHungUp;
    if (hungUp)
        return 0;
    std::uint32_t eventWord = 0;
    if (port->BytesWaiting() > 0)
        eventWord |= EV_RXCHAR;
    LineCounters now;
    if (port->GetCounters(now)) {
        if (now.cts != events.cts)
            eventWord |= EV_CTS;
        if (now.dsr != events.dsr)
            eventWord |= EV_DSR;
        if (now.rng != events.rng)
            eventWord |= EV_RING;
        if (now.dcd != events.dcd)
            eventWord |= EV_RLSD;
        if (now.brk != events.brk)
            eventWord |= EV_BREAK;
        if (now.frame != events.frame || now.overrun != events.overrun ||
            now.parity != events.parity || now.bufOverrun != events.bufOverrun)
            eventWord |= EV_ERR;
        events = now;
    }
    if (!m_link.TxIdle() && port->BytesToSend() <= 0)
        eventWord |= EV_TXEMPTY;
    return eventWord;
}

bool CommWatcher::Deliver(char* buffer, bool& readHungUp)
{
    bool delivered = false;
    for (;;) {
        const std::uint32_t count = m_link.ReadPort(buffer, readHungUp);
        if (count == 0)
            return delivered;
        m_link.HandOff(buffer, count);
        delivered = true;
    }
}
