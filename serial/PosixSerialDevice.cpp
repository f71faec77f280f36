#include "serial/PosixSerialDevice.h"

#include "serial/ArbitraryRate.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A Unix98 pseudo-terminal slave, or an old BSD one (major 3).
bool IsPseudoTerminalDevice(dev_t device)
{
    return PortHolders::PtyIndex(device) >= 0 || major(device) == 3;
}

struct Speed {
    std::uint32_t rate;
    speed_t code;
};

constexpr std::array<Speed, 22> kSpeeds{{
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600},
}};

speed_t SpeedCode(std::uint32_t rate)
{
    for (const Speed& speed : kSpeeds)
        if (speed.rate == rate)
            return speed.code;
    return B0; // none: the arbitrary-rate interface
}

std::uint32_t RateOf(speed_t code)
{
    for (const Speed& speed : kSpeeds)
        if (speed.code == code)
            return speed.rate;
    return 0;
}

// Closes fd, keeping the errno that explains the failure.
std::unique_ptr<PosixSerialDevice> Fail(int fd, int error)
{
    ::close(fd);
    errno = error;
    return nullptr;
}

// A device found in exclusive mode: held by another process, or left so by one that has ended.
// `seen` is the one walk of /proc made for this open.
void ExplainExclusive(const PortHolders::Seen& seen, PosixSerialDevice::BusyReason* busy)
{
    if (!busy)
        return;
    busy->holder = seen.holder;
    if (!busy->holder) {
        busy->leftExclusive = true;
        busy->farSide = seen.farSide;
    }
}

} // namespace

std::unique_ptr<PosixSerialDevice>
PosixSerialDevice::Open(const std::string& path, const std::string& lockDir, BusyReason* busy)
{
    if (busy)
        *busy = {};
    // The lock file comes first: opening a port can already disturb the device behind it (the
    // kernel raises DTR), which a port another program holds must be spared.
    UucpLock lock;
    if (lock.Acquire(path, lockDir) == UucpLock::Outcome::Busy) {
        if (busy && lock.BusyOwner() > 0)
            busy->holder =
                PortHolders::Holder{lock.BusyOwner(), PortHolders::ProcessName(lock.BusyOwner())};
        errno = EBUSY;
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A terminal in exclusive mode refuses every open but root's.
        const int error = errno;
        struct stat info {};
        if (busy && error == EBUSY && ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
            ExplainExclusive(PortHolders::Look(info.st_rdev), busy);
        errno = error;
        return nullptr;
    }
    if (!::isatty(fd))
        return Fail(fd, ENOTTY);
    // A program that took no lock at all (minicom -o) still has the terminal open. Looked for
    // only now, on a terminal: opening one that is open already changes nothing on its line.
    // The same walk keeps the pty's far side, should the terminal turn out to be exclusive.
    struct stat opened {};
    PortHolders::Seen seen;
    if (::fstat(fd, &opened) == 0) {
        seen = PortHolders::Look(opened.st_rdev);
        if (seen.holder) {
            if (busy)
                busy->holder = std::move(seen.holder);
            return Fail(fd, EBUSY);
        }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return Fail(fd, EBUSY);
    // Root may open a terminal in exclusive mode regardless: the program holding it counts.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        ExplainExclusive(seen, busy);
        return Fail(fd, EBUSY);
    }
    if (::ioctl(fd, TIOCEXCL) != 0)
        return Fail(fd, errno);
    struct stat info {};
    const bool pseudoTerminal = ::fstat(fd, &info) == 0 && IsPseudoTerminalDevice(info.st_rdev);
    std::unique_ptr<PosixSerialDevice> device(
        new PosixSerialDevice(fd, pseudoTerminal, std::move(lock)));
    LineAttributes found;
    if (device->GetAttributes(found))
        device->m_found = found;
    return device;
}

PosixSerialDevice::~PosixSerialDevice()
{
    RestoreLine();
    // The exclusive flag belongs to the terminal, which may outlive this descriptor (a
    // pseudo-terminal lives as long as its master): clear it so the port can be opened again.
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
}

void PosixSerialDevice::RestoreLine()
{
    if (m_found) {
        SetAttributes(*m_found);
        m_found.reset();
    }
}

bool PosixSerialDevice::GetAttributes(LineAttributes& attributes)
{
    if (::tcgetattr(m_fd, &attributes.tio) != 0)
        return false;
    if (!arbitrary_rate::Get(m_fd, attributes.rate))
        attributes.rate = RateOf(::cfgetospeed(&attributes.tio));
    return true;
}

bool PosixSerialDevice::SetAttributes(const LineAttributes& attributes)
{
    termios t = attributes.tio;
    const speed_t code = SpeedCode(attributes.rate);
    if (code != B0) {
        ::cfsetispeed(&t, code);
        ::cfsetospeed(&t, code);
        return ::tcsetattr(m_fd, TCSANOW, &t) == 0;
    }
    return ::tcsetattr(m_fd, TCSANOW, &t) == 0 && arbitrary_rate::Set(m_fd, attributes.rate);
}

bool PosixSerialDevice::RaiseModemLines(int bits)
{
    return ::ioctl(m_fd, TIOCMBIS, &bits) == 0;
}

bool PosixSerialDevice::DropModemLines(int bits)
{
    return ::ioctl(m_fd, TIOCMBIC, &bits) == 0;
}

bool PosixSerialDevice::GetModemLines(int& bits)
{
    return ::ioctl(m_fd, TIOCMGET, &bits) == 0;
}

bool PosixSerialDevice::GetCounters(LineCounters& counters)
{
    serial_icounter_struct icount{};
    if (::ioctl(m_fd, TIOCGICOUNT, &icount) != 0)
        return false;
    counters = {icount.cts,     icount.dsr,    icount.rng, icount.dcd,        icount.frame,
                icount.overrun, icount.parity, icount.brk, icount.buf_overrun};
    return true;
}

void PosixSerialDevice::Purge()
{
    ::tcflush(m_fd, TCIOFLUSH);
}

void PosixSerialDevice::ReleaseExclusive()
{
    // While the port is still ours: whoever opens it next finds it as it was before us.
    RestoreLine();
    ::ioctl(m_fd, TIOCNXCL);
    ::flock(m_fd, LOCK_UN);
    m_lock.Release();
}

int PosixSerialDevice::BytesWaiting()
{
    int count = 0;
    return ::ioctl(m_fd, FIONREAD, &count) == 0 ? count : -1;
}

int PosixSerialDevice::BytesToSend()
{
    int count = 0;
    return ::ioctl(m_fd, TIOCOUTQ, &count) == 0 ? count : -1;
}

ssize_t PosixSerialDevice::Read(char* buffer, std::size_t size)
{
    return ::read(m_fd, buffer, size);
}

ssize_t PosixSerialDevice::Write(const char* bytes, std::size_t size)
{
    return ::write(m_fd, bytes, size);
}
