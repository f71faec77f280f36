// The kernel's console: the terminals /sys/class/tty/console/active names (on many machines the
// first UART, ttyS0, carries the boot log and a login), and /dev/console itself. The program never
// sends anything there: the link refuses to open it, whatever name or link leads to it; find and
// --all leave it out of their lists and say so.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <vector>

class KernelConsole {
public:
    // The kernel's tty class folder, where the console and the serial ports are looked up:
    // /sys/class/tty, or class/tty below the folder ORBEX_SYSFS_ROOT names in its place (a
    // developer's device tree), or the folder set here (empty: back to those).
    static QByteArray TtyClassDir();
    static void SetTtyClassDir(const QByteArray& ttyClassDir);

    // The device names below /dev the active console writes to ("ttyS0", "tty0"); empty when the
    // tree does not say.
    static QStringList ActiveNames(const QByteArray& ttyClassDir = TtyClassDir());
    // The character devices (st_rdev) of /dev/console and of ActiveNames: the console read once,
    // for a caller that checks more than one device against it.
    static std::vector<dev_t> Devices(const QByteArray& ttyClassDir = TtyClassDir());
    // Whether devicePath (links followed) is /dev/console or one of ActiveNames.
    static bool IsConsole(const QString& devicePath, const QByteArray& ttyClassDir = TtyClassDir());
    // Whether the character device `device` (a st_rdev) is /dev/console or one of ActiveNames,
    // however it was reached.
    static bool IsConsoleDevice(dev_t device, const QByteArray& ttyClassDir = TtyClassDir());
    // The same against the console's Devices read before.
    static bool IsConsoleDevice(dev_t device, const std::vector<dev_t>& consoleDevices);
};
