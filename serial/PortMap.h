// COM numbers for Linux serial devices: explicit comN links first, then a fixed number derived
// from the kernel's device name, so the same adapter keeps its number from run to run.
//
// Default numbers (a block of 32 per device family):
//   ttyS<k> -> COM(1+k)      ttyUSB<k> -> COM(33+k)    ttyACM<k> -> COM(65+k)
//   ttyAMA<k> -> COM(97+k)   rfcomm<k> -> COM(129+k)   ttyTHS<k> -> COM(161+k)
//   ttySC<k> -> COM(193+k)   ttyXRUSB<k> -> COM(225+k) (k < 30)
// A link named comN (lower case, 1 <= N <= 254) in the links folder makes its target COMN; the
// device that would have had N by default then has no number unless a link gives it one. Any
// entry of that name claims the number, a broken link, a file or a folder too: opening it says
// what is wrong rather than opening another device.
// A links folder that is there but cannot be read (no permission, no descriptor left, not a
// folder) leaves every number unknown: any comN in it might have claimed one, so no device is
// given a number, by link or by default, until it can be read.
#pragma once

#include <QString>
#include <map>

class PortMap {
public:
    // Highest COM number a port can have: the line configuration holds it in one byte.
    static constexpr int kMaxComNumber = 254;

    // Reads the links folder; an absent folder means no links.
    explicit PortMap(const QString& linksDir = DefaultLinksDir(), const QString& devDir = "/dev");

    // ORBEX_PORTS_DIR, else $XDG_CONFIG_HOME/orbex-util/ports, else ~/.config/orbex-util/ports.
    static QString DefaultLinksDir();
    // The default number of a kernel device name such as "ttyUSB0"; 0 when it has none.
    static int DefaultComNumber(const QString& kernelName);

    // The links folder read, and errno of its failed read (0 when it was read or is absent).
    const QString& LinksDir() const { return m_linksDir; }
    int ReadError() const { return m_readError; }

    // The device to open for COM n; empty when n names no device (or the folder was unreadable).
    QString DevicePath(int comNumber) const;
    // The COM number of a device given by path (links resolved); 0 when it has none.
    int ComNumber(const QString& devicePath) const;
    // The COM number of a device by its canonical path, with the links already resolved into
    // `linked` (LinkedDevices()): a link first, else the default number unless a link claims it.
    // The one rule behind ComNumber, for callers that number many devices with one read map.
    int ComNumberOf(const QString& canonical, const std::map<QString, int>& linked) const;
    // The explicit links: COM number -> link path.
    const std::map<int, QString>& Links() const { return m_links; }
    // Each linked device's canonical path with its number, every link resolved once, for numbering
    // many devices in a row; a device with several links has the lowest number, as in ComNumber.
    std::map<QString, int> LinkedDevices() const;

private:
    QString m_linksDir;
    QString m_devDir;
    int m_readError = 0;
    std::map<int, QString> m_links;
};
