// Fixed figures, names and texts of serial port discovery: buffer limits, version and error
// codes, registry names, failure texts and where Linux keeps its device tree.
#pragma once

#include <cstdint>

namespace discovery {

// Fixed buffers bound what can be read; each count includes the terminating NUL.
inline constexpr int kDevicePathBytes = 257;   // the 261-byte interface detail holds 256 characters
inline constexpr int kPropertyBytes = 256;     // one device property
inline constexpr int kRegistryTextBytes = 128; // one registry key name or value

// The version figures that choose the strategy.
inline constexpr std::uint32_t kInterfaceMajorVersion = 5; // device interfaces from here on
inline constexpr std::uint32_t kPlatformWin32Nt = 2;

// Error codes the strategies tell apart or report.
inline constexpr std::uint32_t kErrorNoMoreItems = 259;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 0x7a;

// The fixed list of older NT systems: COM1 to COM16.
inline constexpr int kFixedPortCount = 16;
inline constexpr char kPortNameFormat[] = "COM%1";
inline constexpr char kDevicePathPrefix[] = "\\\\.\\"; // two backslashes, a full stop, a backslash

// The Plug and Play registry branch: Enum\<bus>\<device>\<instance>.
inline constexpr char kEnumKey[] = "Enum";
inline constexpr char kUsbPortsBus[] = "USBPORTS";
inline constexpr char kComPortDevice[] = "*PNP0500";
inline constexpr char kSerialPortDevice[] = "*PNP0501";
inline constexpr char kPortNameValue[] = "PORTNAME";
inline constexpr char kFriendlyNameValue[] = "FRIENDLYNAME";
inline constexpr char kUsbLocationPrefix[] = "USB";

// Failure texts; "%lx" is the error code in lowercase hexadecimal.
inline constexpr char kErrVersion[] = "Could not get OS version. (err=%lx)";
inline constexpr char kErrClassDevs[] = "SetupDiGetClassDevs failed. (err=%lx)";
inline constexpr char kErrEnumInterfaces[] = "SetupDiEnumDeviceInterfaces failed. (err=%lx)";
inline constexpr char kErrInterfaceDetail[] = "SetupDiGetDeviceInterfaceDetail failed. (err=%lx)";
inline constexpr char kErrEnumKey[] = "Could not read from HKLM\\Enum";
inline constexpr char kErrEnumSubKey[] = "Could not read from HKLM\\Enum\\";       // + bus[\device]
inline constexpr char kErrInstanceKey[] = "Could not read from HKLM\\Enum\\...\\"; // + instance

// Linux: the device nodes and how much of one attribute is read (the kernel's tty class folder,
// or a tree standing in for it, is KernelConsole::TtyClassDir).
inline constexpr char kDevDir[] = "/dev";
inline constexpr int kAttributeMaxBytes = 4096; // one sysfs page
inline constexpr int kParentSearchDepth = 4;    // tty -> port -> interface -> USB device
// A links folder (comN) that is there but cannot be read; %1 the folder, %2 the system's reason.
inline constexpr char kErrPortsFolder[] = "The ports folder %1 cannot be read: %2.";
// What the command line adds to a tty class that cannot be read; %1 the folder, %2 the reason.
inline constexpr char kErrTtyClassCause[] =
    "%1 cannot be read: %2. Only the comN links of the ports folder are listed.";

} // namespace discovery
