// The line state of a terminal device: its termios and its rate in bit/s (the rate travels on its
// own, as rates without a termios constant go through the kernel's arbitrary-rate interface).
#pragma once

#include "serial/LineConfig.h"

#include <cstdint>
#include <optional>
#include <termios.h>

struct LineAttributes {
    termios tio{};
    std::uint32_t rate = 0; // bit/s

    // The state a LineConfig asks for, starting from the device's current one: raw (binary)
    // transfer, receiver on, modem lines not watched for carrier, input parity checking off (bytes
    // with a line error arrive unchanged), XON 0x11 and XOFF 0x13, RTS/CTS and XON/XOFF flow from
    // byFlow; every other setting stays as the device reported it. Empty when the config holds a
    // code no device can take (a parity code above 4, one and a half stop bits, a character size
    // outside 5-8 or a rate of 0).
    static std::optional<LineAttributes> FromConfig(const LineAttributes& current,
                                                    const LineConfig& config);

    // A setting a device did not take, as the user knows the settings.
    enum class Refused { Nothing, Rate, DataBits, Parity, StopBits, FlowControl, Other };

    // Whether a device that reports `actual` after being asked for *this took the request.
    // A pseudo-terminal always keeps 8 data bits and no parity whatever is asked, and it has no
    // wire where they would matter, so for it character size and parity are not compared; every
    // other setting must match, input parity checking included. The rate may differ by
    // kRateTolerance.
    bool AcceptedAs(const LineAttributes& actual, bool pseudoTerminal) const;
    // The first setting of the request that `actual` does not hold, by the rules of AcceptedAs:
    // rate, data bits, parity, stop bits, flow control (XON/XOFF characters included), then any
    // other; Nothing when the device took the request.
    Refused RefusedBy(const LineAttributes& actual, bool pseudoTerminal) const;
};
