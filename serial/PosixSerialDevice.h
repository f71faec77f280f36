// A terminal device (UART, USB adapter, pseudo-terminal) opened for the link's exclusive use:
// non-blocking, no controlling terminal, TIOCEXCL so no other program can open it, an advisory
// lock so a second copy of this program (or one running as root, which TIOCEXCL does not stop)
// cannot take it either, and a UUCP lock file, the mark minicom and CuteCom look for (and set).
#pragma once

#include "serial/SerialDevice.h"
#include "serial/UucpLock.h"

#include <memory>
#include <string>

class PosixSerialDevice final : public SerialDevice {
public:
    // Null, with errno set, when the path does not exist (ENOENT), may not be opened by this user
    // (EACCES), is not a terminal (ENOTTY) or is held by another program (EBUSY), also when a
    // lock file in lockDir names a running process. A lock folder that cannot be written is no
    // failure.
    static std::unique_ptr<PosixSerialDevice>
    Open(const std::string& path, const std::string& lockDir = UucpLock::DefaultLockDir());
    ~PosixSerialDevice() override;

    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

    int Descriptor() const override { return m_fd; }
    bool IsPseudoTerminal() const override { return m_pseudoTerminal; }
    bool GetAttributes(LineAttributes& attributes) override;
    bool SetAttributes(const LineAttributes& attributes) override;
    bool RaiseModemLines(int bits) override;
    bool DropModemLines(int bits) override;
    bool GetModemLines(int& bits) override;
    bool GetCounters(LineCounters& counters) override;
    void Purge() override;
    void ReleaseExclusive() override;
    int BytesWaiting() override;
    int BytesToSend() override;
    ssize_t Read(char* buffer, std::size_t size) override;
    ssize_t Write(const char* bytes, std::size_t size) override;

private:
    PosixSerialDevice(int fd, bool pseudoTerminal, UucpLock lock)
        : m_fd(fd), m_pseudoTerminal(pseudoTerminal), m_lock(std::move(lock))
    {
    }

    int m_fd;
    bool m_pseudoTerminal;
    UucpLock m_lock; // removed after the close, or earlier by ReleaseExclusive
};
