#include "ports/PortDirectory.h"

#include "ports/DiscoveryError.h"
#include "ports/ListSerialPorts.h"

#include <QFileInfo>
#include <QRegularExpression>

PortDirectory::PortDirectory() = default;

QList<SSerInfo> PortDirectory::List(QString* failure)
{
    QList<SSerInfo> ports;
    if (failure)
        failure->clear();
    try {
        ListSerialPorts(ports);
    } catch (const DiscoveryError& error) {
        // Whatever was found before the failure is still worth showing, with the failure.
        if (failure)
            *failure = error.Describe();
    }
    return ports;
}

int PortDirectory::ComNumberOf(const QString& friendlyName)
{
    // Device strings never hold "COM" themselves, so the suffix is the only place it can be.
    static const QRegularExpression suffix(QStringLiteral(" \\(COM([1-9][0-9]{0,2})\\)$"));
    const QRegularExpressionMatch match = suffix.match(friendlyName);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QList<SSerInfo> PortDirectory::Ports() const
{
    std::scoped_lock lock(m_mutex);
    if (!m_ports)
        m_ports = List(&m_failure);
    return *m_ports;
}

QString PortDirectory::Failure() const
{
    static_cast<void>(Ports());
    std::scoped_lock lock(m_mutex);
    return m_failure;
}

QString PortDirectory::NameOf(int comNumber) const
{
    if (comNumber <= 0)
        return {};
    for (const SSerInfo& port : Ports())
        if (ComNumberOf(port.friendlyName) == comNumber)
            return port.friendlyName;
    return {};
}

int PortDirectory::ComNumber(const QString& devicePath) const
{
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    const QString target = canonical.isEmpty() ? devicePath : canonical;
    std::scoped_lock lock(m_mutex);
    if (!m_linked)
        m_linked = m_map.LinkedDevices();
    return m_map.ComNumberOf(target, *m_linked);
}
