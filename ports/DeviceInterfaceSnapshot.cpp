#include "ports/DeviceInterfaceSnapshot.h"

#include "ports/DiscoveryConstants.h"

#include <cerrno>

DeviceInterfaceSnapshot::DeviceInterfaceSnapshot(std::vector<DeviceInterfaceRecord> records)
    : m_records(std::move(records))
{
}

const DeviceInterfaceRecord* DeviceInterfaceSnapshot::Record(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_records.size())
        return nullptr;
    return &m_records[static_cast<std::size_t>(index)];
}

std::uint32_t DeviceInterfaceSnapshot::EnumInterface(int index)
{
    return Record(index) ? 0 : discovery::kErrorNoMoreItems;
}

bool DeviceInterfaceSnapshot::GetDevicePath(int index, QByteArray& path, std::uint32_t& error)
{
    const DeviceInterfaceRecord* record = Record(index);
    if (!record) {
        error = EINVAL;
        return false;
    }
    path = record->devicePath;
    return true;
}

std::optional<QByteArray> DeviceInterfaceSnapshot::GetProperty(int index, DeviceProperty property)
{
    const DeviceInterfaceRecord* record = Record(index);
    if (!record)
        return std::nullopt;
    switch (property) {
    case DeviceProperty::FriendlyName:
        return record->friendlyName;
    case DeviceProperty::DeviceDesc:
        return record->deviceDesc;
    case DeviceProperty::LocationInformation:
        return record->locationInformation;
    }
    return std::nullopt;
}
