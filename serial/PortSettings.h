// The PC port's settings as six codes, stored in config.ini between runs.
#pragma once

#include <cstdint>

struct PortSettings {
    std::int32_t port = 0;    // zero-based COM index: 0 is COM1
    std::int32_t parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::int32_t baud = 9;    // index into the rate table; 9 = 115,200 bit/s
    std::int32_t dataBit = 1; // 0 = 7 data bits, 1 = 8
    std::int32_t stopBit = 0; // 0 = one stop bit, 1 = two
    std::int32_t flow = 0;    // 0 none, 1 DTR/DSR, 2 RTS/CTS, 3 XON/XOFF

    friend bool operator==(const PortSettings&, const PortSettings&) = default;
};
