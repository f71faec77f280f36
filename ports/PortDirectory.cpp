#include "ports/PortDirectory.h"

#include "ports/DiscoveryError.h"
#include "ports/ListSerialPorts.h"

#include <QRegularExpression>

QList<SSerInfo> PortDirectory::List()
{
    QList<SSerInfo> ports;
    try {
        ListSerialPorts(ports);
    } catch (const DiscoveryError&) {
        // Whatever was found before the failure is still worth showing.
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

QString PortDirectory::NameOf(int comNumber)
{
    if (comNumber <= 0)
        return {};
    for (const SSerInfo& port : List())
        if (ComNumberOf(port.friendlyName) == comNumber)
            return port.friendlyName;
    return {};
}
