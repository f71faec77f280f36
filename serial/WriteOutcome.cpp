#include "serial/WriteOutcome.h"

#include "serial/SerialConstants.h"

#include <cerrno>
#include <cstring>

namespace serial {

WriteOutcome WriteOutcome::FromErrno(int error)
{
    // The errors of a terminal whose device is no longer there: a hung-up tty, a pulled adapter.
    if (error == EIO || error == ENXIO || error == ENODEV)
        return DeviceGone(error);
    return WriteOutcome(Ending::Failed, error);
}

QString WriteOutcome::Describe() const
{
    const QString reason = QString::fromLocal8Bit(std::strerror(m_error));
    switch (m_ending) {
    case Ending::Written:
        break;
    case Ending::Closed:
        return QStringLiteral("the port is not open");
    case Ending::Failed:
        return QStringLiteral("write failed: %1").arg(reason);
    case Ending::TimedOut:
        return QStringLiteral("write timed out after %1 s").arg(kWriteTimeoutMs / 1000);
    case Ending::DeviceGone:
        return m_error != 0 ? QStringLiteral("the device went away (%1)").arg(reason)
                            : QStringLiteral("the device went away");
    }
    return {};
}

} // namespace serial
