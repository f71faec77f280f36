#include "run/PortSession.h"

#include "ports/PortDirectory.h"
#include "record/ConfigurationRecord.h"
#include "serial/PortMap.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

PortSession::PortSession(CComm& comm, const LineRequest& request, RunReceiver& receiver)
    : m_comm(comm), m_request(request), m_receiver(receiver)
{
    MakeLineConfig(m_request.settings, &m_config);
    if (!m_request.devicePath.isEmpty())
        NumberTheDevice();
}

void PortSession::NumberTheDevice()
{
    const int number = ComNumber();
    m_config.byPort = static_cast<std::uint8_t>(number);
    if (number != 0) {
        // Opened by its number, through the port map, as the window opens it.
        if (m_opensByPath)
            m_comm.SetDeviceOpener(CComm::ReportingDeviceOpener{});
        m_opensByPath = false;
        return;
    }
    if (m_opensByPath)
        return;
    // A device with no COM number is opened by its path, in the same exclusive way.
    m_opensByPath = true;
    const QString path = m_request.devicePath;
    m_comm.SetDeviceOpener([path](int comNumber, serial::OpenFailure& failure) {
        return CComm::OpenDevice(comNumber, path, failure);
    });
}

PortSession::~PortSession()
{
    Close();
    m_comm.DetachReceiver(&m_receiver);
    m_comm.SetDeviceOpener(CComm::ReportingDeviceOpener{});
}

bool PortSession::Open()
{
    // A path may name another device by now: a link such as udev's /dev/serial/by-id/... follows
    // an adapter that came back under another ttyUSB number, so its number is taken anew.
    if (!m_request.devicePath.isEmpty())
        NumberTheDevice();
    m_comm.m_hNotifyWnd = &m_receiver;
    m_open = m_comm.OpenPort(&m_config) == 1;
    if (m_open)
        m_openedDevice = m_comm.OpenedDevice();
    return m_open;
}

void PortSession::Close()
{
    if (m_open)
        m_comm.ClosePort();
    m_open = false;
}

QString PortSession::FailureText() const
{
    const serial::OpenFailure& failure = m_comm.LastOpenFailure();
    // The COM number asked for, even one past the map's range that the link never got (COM301
    // from config.ini), as the window names it.
    if (m_request.devicePath.isEmpty())
        return failure.Text(qint64{m_request.settings.port} + 1);
    // A path with no COM number: the same message, naming the device.
    QString text = failure.Text();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    QString first = end < 0 ? text : text.left(end);
    first.replace(QStringLiteral("COM0"), m_request.devicePath);
    QString rest = end < 0 ? QString() : text.mid(end);
    if (failure.Why() == serial::OpenFailure::Cause::NoDevice)
        rest = QStringLiteral("\nNo device is at %1.").arg(m_request.devicePath);
    return first + rest;
}

bool PortSession::DeviceExists() const
{
    const QString path = DevicePath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

int PortSession::ComNumber() const
{
    if (m_request.devicePath.isEmpty())
        return m_request.settings.port + 1;
    return PortMap().ComNumber(m_request.devicePath);
}

QString PortSession::DevicePath() const
{
    if (!m_request.devicePath.isEmpty())
        return m_request.devicePath;
    return PortMap().DevicePath(ComNumber());
}

QString PortSession::PortName() const
{
    if (!m_request.devicePath.isEmpty())
        return m_request.devicePath;
    return QStringLiteral("COM%1").arg(qint64{m_request.settings.port} + 1);
}

QString PortSession::CanonicalDevice() const
{
    if (!m_openedDevice.isEmpty())
        return m_openedDevice;
    const QString path = DevicePath();
    const QString device = QFileInfo(path).canonicalFilePath();
    return device.isEmpty() ? path : device;
}

RecordEntry PortSession::NewRecordEntry() const
{
    RecordEntry entry;
    entry.time = QDateTime::currentDateTime();
    entry.frontEnd = QString::fromLatin1(record::kCommandLine);
    entry.comNumber = ComNumber();
    // The device itself, not the comN link that names it.
    entry.devicePath = CanonicalDevice();
    entry.deviceName = PortDirectory::NameOf(entry.comNumber);
    entry.lineSettings = RecordEntry::DescribeLine(m_config);
    return entry;
}
