#include "run/PortDescription.h"

#include "record/RecordEntry.h"

#include <QFileInfo>

namespace {

// The map's device for a COM number, which may lie past any number the map has.
QString MappedPath(const PortMap& map, qint64 comNumber)
{
    return comNumber >= 1 && comNumber <= PortMap::kMaxComNumber ? map.DevicePath(int(comNumber))
                                                                 : QString();
}

} // namespace

PortDescription::PortDescription(const LineRequest& request,
                                 std::shared_ptr<const PortDirectory> directory)
    : m_request(request),
      m_directory(directory ? std::move(directory) : std::make_shared<const PortDirectory>())
{
    MakeLineConfig(m_request.settings, &m_config);
    if (m_request.devicePath.isEmpty()) {
        // Wide: the largest index config.ini can hold is one short of a number an int holds.
        m_comNumber = qint64{m_request.settings.port} + 1;
        m_mappedPath = MappedPath(m_directory->Map(), m_comNumber);
    } else {
        m_comNumber = m_directory->ComNumber(m_request.devicePath);
        m_mappedPath = MappedPath(m_directory->Map(), m_comNumber);
        m_config.byPort = static_cast<std::uint8_t>(m_comNumber);
    }
}

void PortDescription::Renumber(const PortMap& map)
{
    m_relisted = PortDirectory::List();
    if (m_request.devicePath.isEmpty()) {
        m_mappedPath = MappedPath(map, m_comNumber);
        return;
    }
    m_comNumber = map.ComNumber(m_request.devicePath);
    m_mappedPath = MappedPath(map, m_comNumber);
    m_config.byPort = static_cast<std::uint8_t>(m_comNumber);
}

QString PortDescription::DevicePath() const
{
    return m_request.devicePath.isEmpty() ? m_mappedPath : m_request.devicePath;
}

QString PortDescription::PortName() const
{
    if (!m_request.devicePath.isEmpty())
        return m_request.devicePath;
    return QStringLiteral("COM%1").arg(qint64{m_request.settings.port} + 1);
}

QString PortDescription::CanonicalDevice() const
{
    if (!m_openedDevice.isEmpty())
        return m_openedDevice;
    const QString path = DevicePath();
    const QString device = QFileInfo(path).canonicalFilePath();
    return device.isEmpty() ? path : device;
}

QString PortDescription::DeviceName() const
{
    if (m_comNumber < 1 || m_comNumber > PortMap::kMaxComNumber)
        return {}; // discovery lists no number past the map's
    const QList<SSerInfo> ports = m_relisted ? *m_relisted : m_directory->Ports();
    for (const SSerInfo& port : ports) {
        if (PortDirectory::ComNumberOf(port.friendlyName) != m_comNumber)
            continue;
        // The name belongs to the device listed: once another has been opened (a link changed
        // since the listing), the listing does not name the one opened.
        const QString listed = QFileInfo(port.devicePath).canonicalFilePath();
        if (!m_openedDevice.isEmpty() &&
            (listed.isEmpty() ? port.devicePath : listed) != m_openedDevice)
            return {};
        return port.friendlyName;
    }
    return {};
}

QString PortDescription::LineSettings() const
{
    return RecordEntry::DescribeLine(m_config);
}
