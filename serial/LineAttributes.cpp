#include "serial/LineAttributes.h"

#include "serial/SerialConstants.h"

#include <cmath>

using namespace serial;

namespace {

// The settings this program decides; everything else belongs to the device.
constexpr tcflag_t kOwnedCflag =
    CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CLOCAL | CREAD;
constexpr tcflag_t kOwnedIflag = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                 IXOFF | IXANY | INPCK | IGNPAR;
constexpr tcflag_t kOwnedLflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kOwnedOflag = OPOST;
// What a pseudo-terminal decides for itself.
constexpr tcflag_t kPtyFixedCflag = CSIZE | PARENB | PARODD | CMSPAR;

std::optional<tcflag_t> CharacterSize(std::uint8_t bits)
{
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    case 8:
        return CS8;
    default:
        return std::nullopt;
    }
}

std::optional<tcflag_t> ParityBits(std::uint8_t code)
{
    switch (code) {
    case kNoParity:
        return tcflag_t{0};
    case kOddParity:
        return PARENB | PARODD;
    case kEvenParity:
        return PARENB;
    case kMarkParity:
        return PARENB | CMSPAR | PARODD;
    case kSpaceParity:
        return PARENB | CMSPAR;
    default:
        return std::nullopt;
    }
}

std::optional<tcflag_t> StopBits(std::uint8_t code)
{
    switch (code) {
    case kOneStopBit:
        return tcflag_t{0};
    case kTwoStopBits:
        return CSTOPB;
    default:
        return std::nullopt; // one and a half stop bits: no such setting here
    }
}

} // namespace

std::optional<LineAttributes> LineAttributes::FromConfig(const LineAttributes& current,
                                                         const LineConfig& config)
{
    const auto size = CharacterSize(config.byByteSize);
    const auto parity = ParityBits(config.byParity);
    const auto stop = StopBits(config.byStopBits);
    const std::uint32_t rate = config.dwBaudRate;
    if (!size || !parity || !stop || rate == 0)
        return std::nullopt;

    LineAttributes next = current;
    termios& t = next.tio;
    t.c_cflag = (t.c_cflag & ~kOwnedCflag) | *size | *parity | *stop | CLOCAL | CREAD;
    if (config.byFlow & kFlowRtsCts)
        t.c_cflag |= CRTSCTS;
    // Binary transfer with input parity checking off: the kernel would turn each byte with a
    // framing or parity error into NUL, and a wrong line rate must show as the garbage it gives.
    // The error counters count such bytes all the same.
    t.c_iflag &= ~kOwnedIflag;
    if (config.byFlow & kFlowXonXoff)
        t.c_iflag |= IXON | IXOFF;
    t.c_lflag &= ~kOwnedLflag;
    t.c_oflag &= ~kOwnedOflag;
    t.c_cc[VSTART] = kXonChar;
    t.c_cc[VSTOP] = kXoffChar;
    // Reads never wait inside the kernel: the watcher waits with poll.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    next.rate = rate;
    return next;
}

bool LineAttributes::AcceptedAs(const LineAttributes& actual, bool pseudoTerminal) const
{
    return RefusedBy(actual, pseudoTerminal) == Refused::Nothing;
}

LineAttributes::Refused LineAttributes::RefusedBy(const LineAttributes& actual,
                                                  bool pseudoTerminal) const
{
    const tcflag_t cflagMask = pseudoTerminal ? kOwnedCflag & ~kPtyFixedCflag : kOwnedCflag;
    const termios& a = actual.tio;
    const tcflag_t cflagDiffers = (tio.c_cflag ^ a.c_cflag) & cflagMask;
    const tcflag_t iflagDiffers = (tio.c_iflag ^ a.c_iflag) & kOwnedIflag;
    if (std::fabs(double(actual.rate) - double(rate)) > kRateTolerance * double(rate))
        return Refused::Rate;
    if (cflagDiffers & CSIZE)
        return Refused::DataBits;
    if (cflagDiffers & (PARENB | PARODD | CMSPAR))
        return Refused::Parity;
    if (cflagDiffers & CSTOPB)
        return Refused::StopBits;
    if ((cflagDiffers & CRTSCTS) || (iflagDiffers & (IXON | IXOFF)) ||
        tio.c_cc[VSTART] != a.c_cc[VSTART] || tio.c_cc[VSTOP] != a.c_cc[VSTOP])
        return Refused::FlowControl;
    if (cflagDiffers || iflagDiffers || ((tio.c_lflag ^ a.c_lflag) & kOwnedLflag) ||
        ((tio.c_oflag ^ a.c_oflag) & kOwnedOflag))
        return Refused::Other;
    return Refused::Nothing;
}
