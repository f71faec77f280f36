// Hands out the set of present COM-port device interfaces, one snapshot per discovery.
#pragma once

#include "ports/IDeviceInterfaceSet.h"

#include <memory>

class IDeviceInterfaceEnumerator {
public:
    virtual ~IDeviceInterfaceEnumerator() = default;
    // The present interfaces; nullptr with an error code when they cannot be listed.
    virtual std::unique_ptr<IDeviceInterfaceSet> GetClassDevs(std::uint32_t& error) = 0;
};
