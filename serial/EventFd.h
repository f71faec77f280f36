// A wake-up event for poll(): signalled once, it stays readable until drained or released.
#pragma once

class EventFd {
public:
    EventFd() = default;
    EventFd(EventFd&& other) noexcept;
    EventFd& operator=(EventFd&& other) noexcept;
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    ~EventFd();

    // Makes a fresh, unsignalled event (releasing a held one); false when none can be made.
    bool Create();
    void Release();
    bool IsValid() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }

    void Signal() const;
    // Clears the signal; returns whether it was set.
    bool Drain() const;

private:
    int m_fd = -1;
};
