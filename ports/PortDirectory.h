// The ports discovery lists, looked up by COM number: what the record and the command line show
// for a port, by the same names the Port Setting dialog shows. One directory serves a whole
// command: the machine's ports are listed once, when first asked, and the port map is read once,
// so a command over many ports costs one listing, not one per port.
#pragma once

#include "ports/SSerInfo.h"
#include "serial/PortMap.h"

#include <QList>
#include <QString>
#include <map>
#include <mutex>
#include <optional>

class PortDirectory {
public:
    // Reads the port map now; the ports are listed on first use. Any thread may ask.
    PortDirectory();
    PortDirectory(const PortDirectory&) = delete;
    PortDirectory& operator=(const PortDirectory&) = delete;

    // The ports of this machine; what could be listed before a discovery failure, whose message
    // (DiscoveryError::Describe) goes into *failure when given, and is cleared when none came.
    static QList<SSerInfo> List(QString* failure = nullptr);
    // The COM number of a friendly name's " (COMn)" suffix; 0 when it has none.
    static int ComNumberOf(const QString& friendlyName);

    // List(), made once.
    QList<SSerInfo> Ports() const;
    // Why Ports() is incomplete (the tty class or the ports folder could not be read); empty when
    // discovery went through. Lists the ports first when that was not done yet.
    QString Failure() const;
    // The friendly name of a COM number; empty when discovery does not list it.
    QString NameOf(int comNumber) const;
    // The port map as it was when the directory was made.
    const PortMap& Map() const { return m_map; }
    // The COM number of a device given by path, as PortMap::ComNumber gives it, with every link
    // of the map resolved once for the directory's whole life; 0 when it has none.
    int ComNumber(const QString& devicePath) const;

private:
    PortMap m_map;
    mutable std::mutex m_mutex;
    mutable std::optional<QList<SSerInfo>> m_ports;         // guarded by m_mutex
    mutable QString m_failure;                              // guarded by m_mutex
    mutable std::optional<std::map<QString, int>> m_linked; // guarded by m_mutex
};
