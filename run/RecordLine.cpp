#include "run/RecordLine.h"

RecordEntry RecordLine::Begin(const PortDescription& port, FrontEnd frontEnd)
{
    RecordEntry entry;
    entry.time = QDateTime::currentDateTime();
    entry.frontEnd =
        QString::fromLatin1(frontEnd == FrontEnd::Window ? record::kWindow : record::kCommandLine);
    entry.comNumber = port.ComNumber();
    // The device itself, not the comN link that names it.
    entry.devicePath = port.CanonicalDevice();
    entry.deviceName = port.DeviceName();
    entry.lineSettings = port.LineSettings();
    return entry;
}

QByteArray RecordLine::Command(const QByteArray& line)
{
    return line.endsWith('\n') ? line.chopped(1) : line;
}

ConfigurationRecord RecordLine::Record(const QString& path, RunClock& clock, int stopFd)
{
    ConfigurationRecord record(path);
    record.SetLockWait(ConfigurationRecord::kLockWait, &clock, stopFd);
    return record;
}
