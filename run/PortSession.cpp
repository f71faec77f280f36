#include "run/PortSession.h"

#include <QFileInfo>

PortSession::PortSession(CComm& comm, const LineRequest& request, RunReceiver& receiver,
                         std::shared_ptr<const PortDirectory> directory)
    : m_comm(comm), m_receiver(receiver), m_port(request, std::move(directory))
{
}

PortSession::~PortSession()
{
    Close();
    m_comm.DetachReceiver(&m_receiver);
    m_comm.SetDeviceOpener(CComm::ReportingDeviceOpener{});
}

bool PortSession::Open()
{
    // A port opened again (the next module of a series) is looked up anew: a path such as udev's
    // /dev/serial/by-id/... follows an adapter that came back under another ttyUSB number.
    if (m_opens++ > 0)
        m_port.Renumber(PortMap());
    if (m_port.ComNumber() != 0) {
        // Opened by its number, through the link's opener (the port map), as the window opens it.
        if (m_opensByPath)
            m_comm.SetDeviceOpener(CComm::ReportingDeviceOpener{});
        m_opensByPath = false;
    } else if (!m_opensByPath) {
        // A device with no COM number is opened by its path, in the same exclusive way.
        m_opensByPath = true;
        const QString path = m_port.Request().devicePath;
        m_comm.SetDeviceOpener([path](int comNumber, serial::OpenFailure& failure) {
            return CComm::OpenDevice(comNumber, path, failure);
        });
    }
    m_comm.m_hNotifyWnd = &m_receiver;
    m_open = m_comm.OpenPort(&m_port.Config()) == 1;
    if (m_open)
        m_port.SetOpenedDevice(m_comm.OpenedDevice());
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
    const LineRequest& request = m_port.Request();
    // The COM number asked for, even one past the map's range that the link never got (COM301
    // from config.ini), as the window names it.
    if (request.devicePath.isEmpty())
        return failure.Text(qint64{request.settings.port} + 1);
    // A path with no COM number: the same message, naming the device.
    QString text = failure.Text();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    QString first = end < 0 ? text : text.left(end);
    first.replace(QStringLiteral("COM0"), request.devicePath);
    QString rest = end < 0 ? QString() : text.mid(end);
    if (failure.Why() == serial::OpenFailure::Cause::NoDevice)
        rest = QStringLiteral("\nNo device is at %1.").arg(request.devicePath);
    return first + rest;
}

bool PortSession::DeviceExists() const
{
    const QString path = m_port.DevicePath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

CComm::ReportingDeviceOpener
PortSession::MappedOpener(std::shared_ptr<const PortDirectory> directory)
{
    // The opener keeps the directory, and so its map, for as long as the link holds it.
    return [directory = std::move(directory)](int comNumber, serial::OpenFailure& failure) {
        return CComm::OpenMappedPort(comNumber, directory->Map(), failure);
    };
}
