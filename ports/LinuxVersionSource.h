// The version source on Linux: the kernel's device tree stands in for the device interfaces on
// every kernel, so it reports a version that takes the interface strategy.
#pragma once

#include "ports/IVersionSource.h"

class LinuxVersionSource : public IVersionSource {
public:
    bool GetVersionEx(OsVersionInfo& info, std::uint32_t& error) override;
};
