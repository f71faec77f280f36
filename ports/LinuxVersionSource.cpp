#include "ports/LinuxVersionSource.h"

#include "ports/DiscoveryConstants.h"

bool LinuxVersionSource::GetVersionEx(OsVersionInfo& info, std::uint32_t& error)
{
    info.majorVersion = discovery::kInterfaceMajorVersion;
    info.platformId = discovery::kPlatformWin32Nt;
    error = 0;
    return true;
}
