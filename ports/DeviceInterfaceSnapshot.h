// A device-interface set over records taken once: what the Linux device tree showed at the moment
// of discovery, or what a test wants the strategy to see.
#pragma once

#include "ports/IDeviceInterfaceSet.h"

#include <vector>

struct DeviceInterfaceRecord {
    QByteArray devicePath;
    std::optional<QByteArray> friendlyName;
    std::optional<QByteArray> deviceDesc;
    std::optional<QByteArray> locationInformation;
};

class DeviceInterfaceSnapshot : public IDeviceInterfaceSet {
public:
    explicit DeviceInterfaceSnapshot(std::vector<DeviceInterfaceRecord> records);

    std::uint32_t EnumInterface(int index) override;
    bool GetDevicePath(int index, QByteArray& path, std::uint32_t& error) override;
    std::optional<QByteArray> GetProperty(int index, DeviceProperty property) override;

    const std::vector<DeviceInterfaceRecord>& records() const { return m_records; }

private:
    const DeviceInterfaceRecord* Record(int index) const;

    std::vector<DeviceInterfaceRecord> m_records;
};
