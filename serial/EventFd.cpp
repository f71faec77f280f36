#include "serial/EventFd.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

EventFd::EventFd(EventFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

EventFd& EventFd::operator=(EventFd&& other) noexcept
{
    if (this != &other) {
        Release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

EventFd::~EventFd()
{
    Release();
}

bool EventFd::Create()
{
    Release();
    m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return m_fd >= 0;
}

void EventFd::Release()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

void EventFd::Signal() const
{
    if (m_fd < 0)
        return;
    const std::uint64_t one = 1;
    // Only fails when the counter is saturated, which still leaves it signalled.
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

bool EventFd::Drain() const
{
    std::uint64_t count = 0;
    return m_fd >= 0 && ::read(m_fd, &count, sizeof count) == sizeof count;
}
