// One open serial device, as the link uses it. The POSIX terminal layer implements it for real
// ports and pseudo-terminals; tests put a device that fails on purpose behind it. Destroying the
// object closes the device and releases its exclusive hold; it may wait in the kernel for output
// still in the transmitter, so the link does it on a thread of its own.
#pragma once

#include "serial/LineAttributes.h"

#include <cstddef>
#include <sys/types.h>

// Line error and modem-line counters, as the kernel keeps them for a UART.
struct LineCounters {
    int cts = 0, dsr = 0, rng = 0, dcd = 0;
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // For waiting with poll/epoll; valid for the object's life.
    virtual int Descriptor() const = 0;
    // A pseudo-terminal keeps 8 data bits and no parity, and has no modem lines.
    virtual bool IsPseudoTerminal() const = 0;

    virtual bool GetAttributes(LineAttributes& attributes) = 0;
    virtual bool SetAttributes(const LineAttributes& attributes) = 0;

    // Modem lines as TIOCM_* bits; false where the device has none.
    virtual bool RaiseModemLines(int bits) = 0;
    virtual bool DropModemLines(int bits) = 0;
    virtual bool GetModemLines(int& bits) = 0;
    // False where the device keeps no counters.
    virtual bool GetCounters(LineCounters& counters) = 0;

    // Discards both queues.
    virtual void Purge() = 0;
    // Gives up the exclusive hold before the final close, which may still wait for the
    // transmitter: the port can be opened again meanwhile. Nothing to do for most devices.
    virtual void ReleaseExclusive() {}
    // Bytes in the input queue and in the output queue; -1 when the device cannot tell.
    virtual int BytesWaiting() = 0;
    virtual int BytesToSend() = 0;
    // Every byte written has left the device's output queue; true where it cannot tell. What a
    // UART's own FIFO or a USB adapter's chip still holds is not seen: a driver's answer about
    // its transmitter (TIOCSERGETLSR) is not trusted, since emulated adapters never report
    // theirs empty.
    virtual bool OutputSent() { return BytesToSend() <= 0; }

    // Non-blocking transfers: the byte count, or -1 with errno set (EAGAIN when it would wait).
    virtual ssize_t Read(char* buffer, std::size_t size) = 0;
    virtual ssize_t Write(const char* bytes, std::size_t size) = 0;
};
