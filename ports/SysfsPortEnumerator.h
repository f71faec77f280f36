// The COM-port interfaces of a Linux machine, read from the kernel's tty class and the comN links.
//
// Listed: USB serial adapters, CDC-ACM devices, on-board UARTs that the kernel found, Bluetooth
// serial links, and every device a comN link maps (a pseudo-terminal too). Passed over: virtual
// consoles and other ttys without hardware, the UART that carries the kernel's console (named in
// console/active) unless a comN link maps it, the placeholder ttyS entries the kernel registers
// for UARTs it did not find (their "type" reads 0, no UART), devices without a COM number, and
// what the fixed buffers of discovery cannot hold. The order is that of the COM numbers.
// A links folder that is there but cannot be read fails the discovery (DiscoveryError naming it):
// without its links no port's number is known.
#pragma once

#include "ports/DeviceInterfaceSnapshot.h"
#include "ports/IDeviceInterfaceEnumerator.h"

#include <QString>

class PortMap;

class SysfsPortEnumerator : public IDeviceInterfaceEnumerator {
public:
    // Defaults: the kernel's tty class (SysfsTree::TtyClassDir), /dev and the links folder of the
    // port map.
    SysfsPortEnumerator();
    // An empty ttyClassDir: the comN links alone, for when the tty class cannot be read.
    SysfsPortEnumerator(QString ttyClassDir, QString devDir, QString linksDir);

    // Fails with the system's error code only when the tty class cannot be listed at all; throws
    // DiscoveryError when the links folder cannot be read.
    std::unique_ptr<IDeviceInterfaceSet> GetClassDevs(std::uint32_t& error) override;

    // After a GetClassDevs that failed on it: the tty class folder and errno of its failure.
    const QString& TtyClassDir() const { return m_ttyClassDir; }
    int TtyClassError() const { return m_ttyClassError; }
    const QString& DevDir() const { return m_devDir; }
    const QString& LinksDir() const { return m_linksDir; }

private:
    // The records in COM-number order.
    std::optional<std::vector<DeviceInterfaceRecord>> ReadRecords(std::uint32_t& error) const;

    QString m_ttyClassDir;
    QString m_devDir;
    QString m_linksDir;
    int m_ttyClassError = 0;
};
