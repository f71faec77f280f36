// The kernel's console: the terminals /sys/class/tty/console/active names (on many machines the
// first UART, ttyS0, carries the boot log and a login). The program never sends anything there:
// find reports such a port as skipped and leaves it out of its default list.
#pragma once

#include "ports/SysfsTree.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class KernelConsole {
public:
    // The device names below /dev the active console writes to ("ttyS0", "tty0"); empty when the
    // tree does not say. ttyClassDir stands in for the kernel's tty class in tests.
    static QStringList ActiveNames(const QByteArray& ttyClassDir = SysfsTree::TtyClassDir());
    // Whether devicePath (links followed) is /dev/console or one of ActiveNames.
    static bool IsConsole(const QString& devicePath,
                          const QByteArray& ttyClassDir = SysfsTree::TtyClassDir());
};
