#include "ports/KernelConsole.h"

#include "ports/DiscoveryConstants.h"
#include "ports/SysfsTree.h"

#include <QDir>
#include <QFileInfo>

QStringList KernelConsole::ActiveNames(const QByteArray& ttyClassDir)
{
    const std::optional<QByteArray> active = SysfsTree::ReadAttribute(
        SysfsTree::Child(ttyClassDir, "console/active"), discovery::kAttributeMaxBytes);
    if (!active)
        return {};
    return QString::fromLatin1(*active).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool KernelConsole::IsConsole(const QString& devicePath, const QByteArray& ttyClassDir)
{
    if (devicePath.isEmpty())
        return false;
    QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty())
        device = QDir::cleanPath(QFileInfo(devicePath).absoluteFilePath());
    const QString dev = QString::fromLatin1(discovery::kDevDir) + QLatin1Char('/');
    if (!device.startsWith(dev))
        return false;
    const QString name = device.mid(dev.size());
    return name == QLatin1String("console") || ActiveNames(ttyClassDir).contains(name);
}
