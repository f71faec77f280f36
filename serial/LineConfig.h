// The packed line configuration a connection attempt hands to the link, the four code tables it
// is built from, and its building from the six PortSettings codes.
//
// Codes outside a table never read outside it: an out-of-range baud, dataBit, stopBit or flow
// code takes its field's default (115,200 bit/s, 8 bits, one stop bit, no flow control). The
// parity code is passed on as its low byte, and a code outside 0-4 (one that would otherwise
// wrap onto a valid code included) becomes a code the device refuses, so the connection fails.
// A port index whose COM number cannot be named (COM255 and above, or a negative index) gives
// byPort 0, which no device has: it never wraps to another port.
#pragma once

#include "serial/PortSettings.h"

#include <array>
#include <cstdint>

#pragma pack(push, 1)
struct LineConfig {
    std::uint8_t byPort;      // COM number, 1-based
    std::uint8_t byReserved;  // always 0
    std::uint8_t byByteSize;  // data bits, 7 or 8
    std::uint8_t byFlow;      // bit set: 1 DTR/DSR, 2 RTS/CTS, 4 XON/XOFF
    std::uint8_t byParity;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::uint8_t byStopBits;  // 0 one, 2 two
    std::uint32_t dwBaudRate; // bit/s
};
#pragma pack(pop)
static_assert(sizeof(LineConfig) == 10, "LineConfig has no gaps");

inline constexpr std::array<std::uint32_t, 11> g_baudRates{
    1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 230400};
inline constexpr std::array<std::uint32_t, 2> g_dataBits{7, 8};
inline constexpr std::array<std::uint8_t, 4> g_flowBits{0, 1, 2, 4};
inline constexpr std::array<std::uint8_t, 2> g_stopBits{0, 2};

// Fills *config from the codes and returns config, so the result can go straight to OpenPort.
LineConfig* MakeLineConfig(const PortSettings& settings, LineConfig* config);
