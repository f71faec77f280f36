// A folder standing in for the kernel's /sys/class/tty, with console/active naming the consoles:
// "pts/N" puts the console on a test's pseudo-terminal.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace console_tree {

// Writes `active` (names below /dev, a line as the kernel ends it) to console/active below
// `ttyClassDir`, making the folders; false when any of that failed.
inline bool WriteActive(const QString& ttyClassDir, const QByteArray& active)
{
    if (!QDir(ttyClassDir).mkpath(QStringLiteral("console")))
        return false;
    QFile file(QDir(ttyClassDir).filePath(QStringLiteral("console/active")));
    return file.open(QIODevice::WriteOnly) && file.write(active) == active.size();
}

} // namespace console_tree
