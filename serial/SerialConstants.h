// What the serial link's behaviour on the line depends on: buffer sizes, time-outs, flow-control
// characters, the codes a LineConfig carries, the event word of the receive watcher and the error
// flags a failed write reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace serial {

// Receive side.
inline constexpr std::size_t kRxBufferBytes = 4096; // m_rxBuffer and the watcher's own buffer
inline constexpr std::size_t kMaxChunkBytes =
    4095; // one read, one hand-off: one less than the buffer
inline constexpr std::size_t kQueueBytes =
    4096; // asked-for queues; the kernel's tty queue is this size

// Time-outs and pauses.
inline constexpr int kReopenWaitMs = 500; // an open waits this long for the last close of its port
inline constexpr int kWriteTimeoutMs = 1000; // one WritePort call, waits included
// A line has left the device only once its output queue ran empty: within the write time-out
// of its last byte's write, looked at this often meanwhile.
inline constexpr int kSentPollMs = 2;
// A close first lets queued output leave for up to this long, then discards what is left. A whole
// command line (100 bytes, 12 bits each with parity and two stop bits) takes 1 s at 1,200 bit/s,
// the slowest rate, and a held line gets the same second here as a write does.
inline constexpr int kCloseDrainMs = 1000;
inline constexpr int kReadTimeoutMs = 1000; // a read that had to wait
inline constexpr int kDsrPollMs = 5;        // DTR/DSR flow: how often a waiting write looks at DSR
inline constexpr int kTxIdleCheckMs = 10;   // how often the watcher looks for an empty output queue
inline constexpr int kIdleBackoffMs = 2;    // pause after a wake-up that brought nothing to do
inline constexpr int kJoinRetryMs = 5;      // waiting for a closed link's watcher

// A read-back rate within this share of the asked one counts as accepted (UART tolerance).
inline constexpr double kRateTolerance = 0.02;

// Software flow control characters.
inline constexpr unsigned char kXonChar = 0x11;  // DC1
inline constexpr unsigned char kXoffChar = 0x13; // DC3

// LineConfig::byFlow bits.
inline constexpr std::uint8_t kFlowDtrDsr = 0x01;
inline constexpr std::uint8_t kFlowRtsCts = 0x02;
inline constexpr std::uint8_t kFlowXonXoff = 0x04;

// LineConfig::byParity codes.
inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::uint8_t kOddParity = 1;
inline constexpr std::uint8_t kEvenParity = 2;
inline constexpr std::uint8_t kMarkParity = 3;
inline constexpr std::uint8_t kSpaceParity = 4;
inline constexpr std::uint8_t kInvalidParity = 0xFF; // a code no device accepts

// LineConfig::byStopBits codes.
inline constexpr std::uint8_t kOneStopBit = 0;
// (1, one and a half stop bits, is never produced)
inline constexpr std::uint8_t kTwoStopBits = 2;

// byPort when the COM number cannot be named: no device has it.
inline constexpr std::uint8_t kNoPort = 0;

// The watcher's event word.
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;
inline constexpr std::uint32_t EV_RXFLAG = 0x0002;
inline constexpr std::uint32_t EV_TXEMPTY = 0x0004;
inline constexpr std::uint32_t EV_CTS = 0x0008;
inline constexpr std::uint32_t EV_DSR = 0x0010;
inline constexpr std::uint32_t EV_RLSD = 0x0020;
inline constexpr std::uint32_t EV_BREAK = 0x0040;
inline constexpr std::uint32_t EV_ERR = 0x0080;
inline constexpr std::uint32_t EV_RING = 0x0100;
// An event with any of these is passed over, characters or not.
inline constexpr std::uint32_t kPassOverEvents = EV_CTS | EV_RLSD | EV_BREAK | EV_ERR | EV_RING;

// Error flags of the port, as a failed write reports them.
inline constexpr std::uint32_t CE_RXOVER = 0x0001;
inline constexpr std::uint32_t CE_OVERRUN = 0x0002;
inline constexpr std::uint32_t CE_RXPARITY = 0x0004;
inline constexpr std::uint32_t CE_FRAME = 0x0008;
inline constexpr std::uint32_t CE_BREAK = 0x0010;

// Results of the watcher thread.
inline constexpr unsigned kWatchEnded = 1;
inline constexpr unsigned kWatchNotStarted = 0;
inline constexpr unsigned kWatchBadParameter = 0xFFFFFFFFu;

// Message boxes of the link.
inline constexpr char kWriteErrorText[] = "ERROR";
inline constexpr char kWriteErrorFlagsText[] = "Error occurred<%1>";
inline constexpr char kWatcherEventText[] = "Failed to create event for thread!";
inline constexpr char kWatcherEventCaption[] = "comm Error!";
inline constexpr char kIoPendingLine[] = "\n\rIO Pending";

// A port that cannot be opened: the first line always, then the cause where the user can act on it.
inline constexpr char kOpenFailedText[] = "Please check COM%1 is aleady open!!!";
inline constexpr char kPermissionDeniedText[] = "Permission denied on %1 (group %2): run `sudo "
                                                "usermod -aG %2 $USER`, then log out and in again.";
inline constexpr char kPermissionDeniedNoGroupText[] =
    "Permission denied on %1: your user may not read and write it; ask the administrator for "
    "access.";
inline constexpr char kNotASerialPortText[] = "%1 is not a serial port.";
inline constexpr char kFolderText[] = "%1 is a folder, not a serial port.";
// A port in exclusive mode that no process holds: the line, then how to clear it.
inline constexpr char kLeftExclusiveText[] =
    "%1 is in exclusive mode, yet no program this user can see has it open: one that ended or "
    "was killed left it so.";
inline constexpr char kLeftExclusiveFarSideText[] =
    " Restarting the program on its other side, %1, clears it.";
inline constexpr char kLeftExclusiveNoFarSideText[] =
    " Closing the program that made it, or unplugging it, clears it.";
inline constexpr char kSystemConsoleText[] =
    "%1 is the system console: the kernel writes its messages there, so the program never does.";
inline constexpr char kOpenErrorText[] = "%1 could not be opened: %2.";
inline constexpr char kSettingRefusedText[] = "%1 refused a line setting: %2.";
inline constexpr char kSettingsRefusedText[] = "%1 refused the line settings.";
inline constexpr char kPortsFolderUnreadableText[] =
    "The ports folder %1 cannot be read (%2), so the device of COM%3 cannot be told; no other "
    "device is opened in its place.";
inline constexpr char kNoDeviceText[] =
    "No device is connected as COM%1. COM numbers come from the kernel's device name (ttyS0 is "
    "COM1, ttyUSB0 is COM33) or from a link comN in the ports folder (see man orbex-util).";

} // namespace serial
