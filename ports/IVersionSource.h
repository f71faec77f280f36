// Where discovery learns which system it runs on, and so which strategy to take.
#pragma once

#include <cstdint>

struct OsVersionInfo {
    std::uint32_t majorVersion = 0;
    std::uint32_t platformId = 0;
};

class IVersionSource {
public:
    virtual ~IVersionSource() = default;
    // Fills the version; false with an error code when it cannot be had.
    virtual bool GetVersionEx(OsVersionInfo& info, std::uint32_t& error) = 0;
};
