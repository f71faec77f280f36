// A terminal device (UART, USB adapter, pseudo-terminal) opened for the link's exclusive use:
// non-blocking, no controlling terminal, TIOCEXCL so no other program can open it, an advisory
// lock so a second copy of this program (or one running as root, which TIOCEXCL does not stop)
// cannot take it either, and a UUCP lock file, the mark minicom and CuteCom look for (and set).
// A port another program holds is left alone: one with a live lock file, one another process has
// open (even without any lock), and one already in exclusive mode (which root could open anyway).
// The line settings found at the open are put back before the port is let go, so the port is
// left as it was found.
#pragma once

#include "serial/PortHolders.h"
#include "serial/SerialDevice.h"
#include "serial/UucpLock.h"

#include <memory>
#include <optional>
#include <string>

class PosixSerialDevice final : public SerialDevice {
public:
    // Why a port is busy, as far as the open can tell.
    struct BusyReason {
        std::optional<PortHolders::Holder> holder; // the process that holds it, when one is known
        // In exclusive mode, yet no process (its pseudo-terminal's far side aside) has it open:
        // a program that ended or was killed left it so.
        bool leftExclusive = false;
        std::optional<PortHolders::Holder> farSide; // then, the process holding the pty's master
    };

    // Null, with errno set, when the path does not exist (ENOENT), may not be opened by this user
    // (EACCES), is not a terminal (ENOTTY) or is held by another program (EBUSY), also when a
    // lock file in lockDir names a running process, another process has the device open, or it
    // is in exclusive mode already; *busy then says why when that can be told. A lock folder that
    // cannot be written is no failure.
    static std::unique_ptr<PosixSerialDevice>
    Open(const std::string& path, const std::string& lockDir = UucpLock::DefaultLockDir(),
         BusyReason* busy = nullptr);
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
    // Puts back the line settings found at the open, once.
    void RestoreLine();

    int m_fd;
    std::optional<LineAttributes> m_found; // the line as the open found it
    bool m_pseudoTerminal;
    UucpLock m_lock; // removed after the close, or earlier by ReleaseExclusive
};
