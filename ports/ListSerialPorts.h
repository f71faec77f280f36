// Which serial ports does this machine have, and what are they called? ListSerialPorts asks the
// system for its version and takes one of three strategies, then fills empty names in a final
// pass. Every failure is raised as a DiscoveryError carrying its message text.
#pragma once

#include "ports/SSerInfo.h"

#include <QList>

class IDeviceInterfaceEnumerator;
class IRegistryReader;
class IVersionSource;
class RegistryKey;

// What discovery asks. The registry is absent on Linux; the registry walk then fails as if its
// root key could not be opened.
struct DiscoverySources {
    IVersionSource* version = nullptr;
    IDeviceInterfaceEnumerator* interfaces = nullptr;
    IRegistryReader* registry = nullptr;
};

// Empties ports, then lists the ports of this machine: the kernel's device tree and the comN links.
// When the tty class cannot be read, ports holds the comN links alone, and the DiscoveryError
// raised after them names the folder and why as its cause.
void ListSerialPorts(QList<SSerInfo>& ports);
// The same against the given sources. Entries found before a failure stay in ports.
void ListSerialPorts(QList<SSerInfo>& ports, const DiscoverySources& sources);

// The strategies append to ports and never empty it.
void ListPortsByInterface(QList<SSerInfo>& ports, IDeviceInterfaceEnumerator& enumerator);
void ListPortsByNumber(QList<SSerInfo>& ports);
void ListPortsFromRegistry(QList<SSerInfo>& ports, IRegistryReader* registry);
// Adds the instances below one device key, or replaces the entry of a port listed before.
void ListRegistryDeviceInstances(QList<SSerInfo>& ports, const RegistryKey& deviceKey, bool isUsb);
