// How one write to the link ended. Only a write whose every byte the device took counts as
// written; the others say why not, in words a message, the record and JSON can use.
#pragma once

#include <QString>

namespace serial {

class WriteOutcome {
public:
    enum class Ending {
        Written,    // every byte went to the device
        Closed,     // the link was not open: nothing was written
        Failed,     // the device refused the write (Error() says why); part may have gone out
        TimedOut,   // the device took no more within the write time-out
        DeviceGone, // the device hung up or vanished (EIO, ENXIO, ENODEV, a hang-up)
    };

    // A write that went out whole.
    WriteOutcome() = default;
    static WriteOutcome Written() { return {}; }
    static WriteOutcome Closed() { return WriteOutcome(Ending::Closed, 0); }
    static WriteOutcome TimedOut() { return WriteOutcome(Ending::TimedOut, 0); }
    static WriteOutcome DeviceGone(int error = 0)
    {
        return WriteOutcome(Ending::DeviceGone, error);
    }
    // A write that failed with errno `error`: the device gone for the errors that say so.
    static WriteOutcome FromErrno(int error);

    Ending How() const { return m_ending; }
    bool IsWritten() const { return m_ending == Ending::Written; }
    // Failed, TimedOut or DeviceGone: the link could not take what it was given, and whoever
    // sends stops there.
    bool IsFailure() const { return m_ending != Ending::Written && m_ending != Ending::Closed; }
    int Error() const { return m_error; } // errno for Failed and DeviceGone; 0 when none

    // "write failed: No space left on device", "write timed out after 1 s", "the device went away
    // (Input/output error)", "the port is not open"; empty for a write that went out.
    QString Describe() const;

private:
    WriteOutcome(Ending ending, int error) : m_ending(ending), m_error(error) {}

    Ending m_ending = Ending::Written;
    int m_error = 0;
};

} // namespace serial
