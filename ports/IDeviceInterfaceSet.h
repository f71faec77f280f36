// One snapshot of the present COM-port device interfaces; destroying it releases the set.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

enum class DeviceProperty {
    FriendlyName,
    DeviceDesc,
    LocationInformation,
};

class IDeviceInterfaceSet {
public:
    virtual ~IDeviceInterfaceSet() = default;
    // 0 when index names an interface, kErrorNoMoreItems after the last, any other code on failure.
    virtual std::uint32_t EnumInterface(int index) = 0;
    // The interface's device path, whole; false with an error code when it cannot be had.
    virtual bool GetDevicePath(int index, QByteArray& path, std::uint32_t& error) = 0;
    // A property of the interface's device, whole; nothing when the device has none.
    virtual std::optional<QByteArray> GetProperty(int index, DeviceProperty property) = 0;
};
