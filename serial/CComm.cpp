#include "serial/CComm.h"

#include "serial/CommWatcher.h"
#include "serial/KernelConsole.h"
#include "serial/LineAttributes.h"
#include "serial/PortMap.h"
#include "serial/PosixSerialDevice.h"
#include "serial/SerialLog.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace serial;
using Clock = std::chrono::steady_clock;

CComm g_comm;

namespace {

// The live CComm objects, so the watcher can tell a CComm from any other pointer.
class LiveLinks {
public:
    static LiveLinks& Instance()
    {
        static LiveLinks links;
        return links;
    }
    void Add(CComm* comm)
    {
        std::scoped_lock lock(m_mutex);
        m_links.push_back(comm);
    }
    void Remove(CComm* comm)
    {
        std::scoped_lock lock(m_mutex);
        m_links.erase(std::remove(m_links.begin(), m_links.end(), comm), m_links.end());
    }
    CComm* Find(void* candidate)
    {
        std::scoped_lock lock(m_mutex);
        const auto it = std::find(m_links.begin(), m_links.end(), candidate);
        return it == m_links.end() ? nullptr : *it;
    }

private:
    std::mutex m_mutex;
    std::vector<CComm*> m_links;
};

// The path the kernel gives an open descriptor: the device itself, however it was reached.
QString DescriptorPath(int fd)
{
    if (fd < 0)
        return {};
    char path[PATH_MAX];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(self.constData(), path, sizeof path);
    if (length <= 0 || length >= ssize_t(sizeof path) || path[0] != '/')
        return {};
    return QFile::decodeName(QByteArray(path, length));
}

// The default opener: the port map is read at every open, so a link made since counts.
std::unique_ptr<SerialDevice> OpenByMapReadNow(int comNumber, OpenFailure& failure)
{
    return CComm::OpenMappedPort(comNumber, PortMap(), failure);
}

// The setting a device refused, as the user chose it: "a rate of 230400 bit/s", "mark parity".
// Empty for a setting the user does not choose (the program's own raw-mode settings).
QString SettingInWords(LineAttributes::Refused refused, const LineConfig& config)
{
    static constexpr const char* kParities[] = {"no", "odd", "even", "mark", "space"};
    switch (refused) {
    case LineAttributes::Refused::Rate:
        return QStringLiteral("a rate of %1 bit/s").arg(config.dwBaudRate);
    case LineAttributes::Refused::DataBits:
        return QStringLiteral("%1 data bits").arg(config.byByteSize);
    case LineAttributes::Refused::Parity:
        return config.byParity < std::size(kParities)
                   ? QStringLiteral("%1 parity").arg(QLatin1String(kParities[config.byParity]))
                   : QStringLiteral("parity");
    case LineAttributes::Refused::StopBits:
        return config.byStopBits == kTwoStopBits ? QStringLiteral("two stop bits")
                                                 : QStringLiteral("one stop bit");
    case LineAttributes::Refused::FlowControl:
        if (config.byFlow & kFlowRtsCts)
            return QStringLiteral("RTS/CTS flow control");
        if (config.byFlow & kFlowXonXoff)
            return QStringLiteral("XON/XOFF flow control");
        return QStringLiteral("no flow control");
    case LineAttributes::Refused::Nothing:
    case LineAttributes::Refused::Other:
        break;
    }
    return {};
}

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kWriteTimeoutMs));
}

bool HungUp(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

} // namespace

std::unique_ptr<SerialDevice> CComm::OpenDevice(int comNumber, const QString& devicePath,
                                                OpenFailure& failure)
{
    const QByteArray path = QFile::encodeName(devicePath);
    // The console is read once for both checks below, and only when one of them needs it.
    std::optional<std::vector<dev_t>> console;
    const auto isConsole = [&console](dev_t device) {
        if (!console)
            console = KernelConsole::Devices();
        return KernelConsole::IsConsoleDevice(device, *console);
    };
    struct stat info {};
    if (::stat(path.constData(), &info) == 0) {
        // A folder is named as one, and nothing is locked for it.
        if (S_ISDIR(info.st_mode)) {
            failure = OpenFailure::FromErrno(comNumber, devicePath, EISDIR);
            return nullptr;
        }
        // The kernel's console is never written to, whatever name leads to it: not even opened,
        // for an open can already raise the modem lines of the UART behind it.
        if (S_ISCHR(info.st_mode) && isConsole(info.st_rdev)) {
            failure = OpenFailure::SystemConsole(comNumber, devicePath);
            return nullptr;
        }
    }
    PosixSerialDevice::BusyReason busy;
    std::unique_ptr<PosixSerialDevice> device =
        PosixSerialDevice::Open(path.toStdString(), UucpLock::DefaultLockDir(), &busy);
    if (!device) {
        failure = OpenFailure::FromErrno(comNumber, devicePath, errno);
        if (busy.holder)
            failure.SetHolder(busy.holder->pid, QString::fromLocal8Bit(busy.holder->name.c_str()));
        else if (busy.leftExclusive)
            failure.SetLeftExclusive(
                busy.farSide ? busy.farSide->pid : 0,
                busy.farSide ? QString::fromLocal8Bit(busy.farSide->name.c_str()) : QString());
        return nullptr;
    }
    // A link changed between the look and the open: what was opened is what counts, and is
    // named as the kernel names it, whatever the path leads to by now.
    if (::fstat(device->Descriptor(), &info) == 0 && isConsole(info.st_rdev)) {
        const QString opened = DescriptorPath(device->Descriptor());
        failure = OpenFailure::SystemConsole(comNumber, opened.isEmpty() ? devicePath : opened);
        return nullptr;
    }
    return device;
}

std::unique_ptr<SerialDevice> CComm::OpenMappedPort(int comNumber, const PortMap& map,
                                                    OpenFailure& failure)
{
    const QString path = map.DevicePath(comNumber);
    if (path.isEmpty() && map.ReadError() != 0 && comNumber >= 1 &&
        comNumber <= PortMap::kMaxComNumber) {
        // A comN in the folder may name another device than the number's default: open none.
        failure = OpenFailure::PortsFolderUnreadable(comNumber, map.LinksDir(), map.ReadError());
        return nullptr;
    }
    if (path.isEmpty()) {
        failure = OpenFailure(OpenFailure::Cause::NoDevice, comNumber);
        return nullptr;
    }
    return OpenDevice(comNumber, path, failure);
}

CComm::CComm() : m_openDevice(OpenByMapReadNow)
{
    LiveLinks::Instance().Add(this);
}

CComm::~CComm()
{
    ClosePort();
    JoinWatcher();
    m_ovRead.hEvent.Release();
    m_ovWrite.hEvent.Release();
    LiveLinks::Instance().Remove(this);
}

void CComm::SetDeviceOpener(ReportingDeviceOpener opener)
{
    m_openDevice = opener ? std::move(opener) : ReportingDeviceOpener(OpenByMapReadNow);
}

void CComm::SetDeviceOpener(DeviceOpener opener)
{
    if (!opener) {
        m_openDevice = OpenByMapReadNow;
        return;
    }
    m_openDevice = [opener = std::move(opener)](int comNumber, OpenFailure& failure) {
        errno = 0;
        std::unique_ptr<SerialDevice> device = opener(comNumber);
        if (!device) {
            const int error = errno;
            failure = OpenFailure::FromErrno(comNumber, PortMap().DevicePath(comNumber), error);
        }
        return device;
    };
}

int CComm::OpenPort(const LineConfig* config)
{
    const int comNumber = config ? config->byPort : 0;
    m_lastOpenFailure = {};
    m_openedDevice.clear();
    auto fail = [this](OpenFailure failure) {
        qCDebug(lcSerial, "%s", qPrintable(failure.Describe()));
        m_lastOpenFailure = std::move(failure);
        return 0;
    };
    if (!config)
        return fail(OpenFailure(OpenFailure::Cause::Other, comNumber, {}, EINVAL));
    if (m_bOpen)
        return fail(OpenFailure(OpenFailure::Cause::Busy, comNumber, {}, EBUSY));
    // The previous watcher goes first, so nothing of this open is ever shared with it.
    JoinWatcher();
    // No writer may still wait on the old event pair.
    std::scoped_lock writer(m_writeMutex);

    m_ovRead.hEvent.Release();
    m_ovWrite.hEvent.Release();
    if (!m_ovRead.hEvent.Create())
        return fail(OpenFailure(OpenFailure::Cause::Other, comNumber, {}, errno));
    if (!m_ovWrite.hEvent.Create()) {
        const int error = errno;
        m_ovRead.hEvent.Release();
        return fail(OpenFailure(OpenFailure::Cause::Other, comNumber, {}, error));
    }

    // An open of a terminal whose last close still waits in the kernel would wait with it: give
    // a quick close time to end, then call the port busy.
    if (!m_closer.WaitClosed(comNumber, std::chrono::milliseconds(kReopenWaitMs)))
        return fail(OpenFailure(OpenFailure::Cause::Busy, comNumber, {}, EBUSY));

    OpenFailure failure;
    std::unique_ptr<SerialDevice> device = m_openDevice(comNumber, failure);
    if (!device) {
        if (failure.Why() == OpenFailure::Cause::None)
            failure = OpenFailure(OpenFailure::Cause::Other, comNumber);
        return fail(std::move(failure));
    }
    // Named once, from what was opened: a link changed later names another device.
    const QString opened = DescriptorPath(device->Descriptor());
    {
        std::scoped_lock port(m_portMutex);
        m_hPort = std::move(device);
        m_portCom = comNumber;
        m_closedAllSent = false;
        // The kernel's queues have a fixed size and reads never block, so there are no queue
        // sizes or read time-outs to set; the write time-out is kept by WritePort.
        m_hPort->Purge();
        m_errorBase = {};
        m_hPort->GetCounters(m_errorBase);
    }
    if (!SetupLine(config, failure)) {
        {
            // Nothing has been sent, so this close has nothing to wait for.
            std::scoped_lock port(m_portMutex);
            m_hPort.reset();
        }
        return fail(std::move(failure));
    }
    m_bLinkLost = false;
    m_bOpen = true;
    try {
        StartWatcher();
    } catch (const std::system_error& error) {
        m_bOpen = false;
        {
            std::scoped_lock lock(m_watcherMutex);
            m_watcherDone = true;
        }
        {
            std::scoped_lock port(m_portMutex);
            m_hPort.reset();
        }
        return fail(OpenFailure(OpenFailure::Cause::Other, comNumber, {}, error.code().value()));
    }
    m_openedDevice = opened;
    return 1;
}

bool CComm::SetupLine(const LineConfig* config, OpenFailure& failure)
{
    const int comNumber = config->byPort;
    auto refuse = [&](QString setting) {
        failure = OpenFailure::SettingsRefusedBy(comNumber, PortMap().DevicePath(comNumber),
                                                 std::move(setting));
        return false;
    };
    // A failing call that names a reason of its own (EIO from a device that hung up) is reported
    // with it; the usual answers of a file that is no terminal, or of a setting it does not
    // take, are not.
    auto otherReason = [](int error) { return error != 0 && error != ENOTTY && error != EINVAL; };
    std::scoped_lock port(m_portMutex);
    LineAttributes current;
    errno = 0;
    if (!m_hPort || !m_hPort->GetAttributes(current)) {
        // No terminal settings to read: whatever the file is, it is no serial port.
        const int error = m_hPort && otherReason(errno) ? errno : ENOTTY;
        failure = OpenFailure::FromErrno(comNumber, PortMap().DevicePath(comNumber), error);
        return false;
    }
    const std::optional<LineAttributes> requested = LineAttributes::FromConfig(current, *config);
    errno = 0;
    if (!requested || !m_hPort->SetAttributes(*requested)) {
        const int error = errno;
        if (requested && otherReason(error)) {
            failure = OpenFailure::FromErrno(comNumber, PortMap().DevicePath(comNumber), error);
            return false;
        }
        return refuse({});
    }
    // The kernel takes what it can and says nothing: read back what the device really does.
    LineAttributes actual;
    if (!m_hPort->GetAttributes(actual))
        return refuse({});
    const LineAttributes::Refused refused =
        requested->RefusedBy(actual, m_hPort->IsPseudoTerminal());
    if (refused != LineAttributes::Refused::Nothing)
        return refuse(SettingInWords(refused, *config));
    // DTR and RTS go up and stay up: held on without their handshake, and as the input
    // handshake lines with it (the kernel drives RTS under RTS/CTS). Devices without modem
    // lines refuse; that is no failure.
    m_hPort->RaiseModemLines(TIOCM_DTR | TIOCM_RTS);
    m_dsrFlow = (config->byFlow & kFlowDtrDsr) != 0;
    return true;
}

int CComm::WritePort(const char* bytes, std::uint32_t count)
{
    if (!m_bOpen)
        return 0;
    WriteAll(bytes, count);
    return 1;
}

WriteOutcome CComm::WriteAll(const char* bytes, std::uint32_t count)
{
    if (!m_bOpen)
        return WriteOutcome::Closed();
    std::unique_lock writer(m_writeMutex);
    if (!m_bOpen)
        return WriteOutcome::Closed();
    if (m_bLinkLost)
        return WriteOutcome::DeviceGone(); // a hung-up terminal takes nothing more
    // Output is on its way: the watcher looks for the moment the queue runs empty.
    if (m_bTxIdle.exchange(false))
        m_ovRead.hEvent.Signal();

    // The time-out counts from the call, whatever progress the device makes meanwhile: the link
    // writes a character or two at a time, so a device that takes nothing for a second, or
    // keeps saying it could, ends the write.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    bool pending = false;
    auto notePending = [&pending] {
        if (!pending)
            qCDebug(lcSerial, "%s", kIoPendingLine);
        pending = true;
    };

    if (m_dsrFlow) {
        bool waited = false;
        const bool dsrUp = WaitForDsr(deadline, waited);
        if (waited)
            notePending(); // a write held back by DSR was pending, whatever came of it
        if (!dsrUp) // DSR stayed down for the whole time-out, or the link closed: nothing is sent
            return m_bOpen ? WriteOutcome::TimedOut() : WriteOutcome::Closed();
    }
    const char* next = bytes;
    std::size_t left = count;
    bool saidWritable = false; // the last wait ended with the device saying it takes more
    while (left > 0) {
        std::unique_lock port(m_portMutex);
        if (!m_bOpen || !m_hPort)
            return WriteOutcome::Closed();
        const ssize_t n = m_hPort->Write(next, left);
        if (n > 0) {
            next += n;
            left -= static_cast<std::size_t>(n);
            saidWritable = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EAGAIN) {
            notePending();
            const int fd = m_hPort->Descriptor();
            port.unlock();
            // A device that says "writable" and then takes nothing again is given a moment
            // before the next try, so the time-out ends it without spinning meanwhile.
            if (saidWritable &&
                !PauseUnlessClosed(std::min(kIdleBackoffMs, MillisecondsUntil(deadline))))
                return WriteOutcome::Closed();
            if (Clock::now() >= deadline)
                return WriteOutcome::TimedOut();
            if (std::optional<WriteOutcome> ended = WaitWritable(fd, deadline))
                return *ended;
            saidWritable = true;
            continue;
        }
        const WriteOutcome outcome = WriteOutcome::FromErrno(errno);
        const std::uint32_t flags = ClearCommError();
        port.unlock();
        writer.unlock(); // a modal box must not keep other writers waiting
        if (outcome.How() == WriteOutcome::Ending::DeviceGone)
            NoteLinkLost();
        if (flags != 0)
            ShowMessage(pending ? QString::fromLatin1(kWriteErrorText)
                                : QString::fromLatin1(kWriteErrorFlagsText).arg(flags),
                        {});
        return outcome;
    }
    m_lastWrite = Clock::now();
    return WriteOutcome::Written();
}

WriteOutcome CComm::WaitSent()
{
    std::unique_lock writer(m_writeMutex); // nothing is added to the queue meanwhile
    const Clock::time_point deadline = m_lastWrite + std::chrono::milliseconds(kWriteTimeoutMs);
    for (;;) {
        int fd = -1;
        {
            std::scoped_lock port(m_portMutex);
            // A link closed meanwhile answers for the moment it was closed: what had left by
            // then was sent; what was still queued is the close's to drain, and unknown here.
            if (!m_hPort)
                return m_closedAllSent ? WriteOutcome::Written() : WriteOutcome::Closed();
            if (m_hPort->OutputSent())
                return WriteOutcome::Written();
            if (!m_bOpen)
                return WriteOutcome::Closed();
            fd = m_hPort->Descriptor();
        }
        if (Clock::now() >= deadline)
            return WriteOutcome::TimedOut();
        // The kernel tells no moment the queue runs empty: look again shortly, woken by a close
        // and by a hang-up.
        std::array<pollfd, 2> fds{{{fd, 0, 0}, {m_ovWrite.hEvent.Descriptor(), POLLIN, 0}}};
        const int n =
            ::poll(fds.data(), fds.size(), std::min(kSentPollMs, MillisecondsUntil(deadline)));
        if (n < 0 && errno != EINTR)
            return WriteOutcome::FromErrno(errno);
        if (fds[1].revents || !m_bOpen)
            continue; // closed: answered above, from the device or from the close
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            writer.unlock();
            NoteLinkLost();
            return WriteOutcome::DeviceGone();
        }
    }
}

bool CComm::WaitForDsr(Clock::time_point deadline, bool& waited)
{
    for (;;) {
        {
            std::scoped_lock port(m_portMutex);
            if (!m_bOpen || !m_hPort)
                return false;
            int lines = 0;
            if (!m_hPort->GetModemLines(lines) || (lines & TIOCM_DSR))
                return true; // up, or a device without modem lines: nothing to wait for
        }
        if (Clock::now() >= deadline)
            return false;
        waited = true;
        if (!PauseUnlessClosed(std::min(kDsrPollMs, MillisecondsUntil(deadline))))
            return false;
    }
}

bool CComm::PauseUnlessClosed(int milliseconds)
{
    pollfd wake{m_ovWrite.hEvent.Descriptor(), POLLIN, 0};
    return ::poll(&wake, 1, milliseconds) <= 0 && m_bOpen;
}

std::optional<WriteOutcome> CComm::WaitWritable(int fd, Clock::time_point deadline)
{
    // fd may be closed by ClosePort meanwhile; the wake event is signalled before that happens,
    // and the caller looks at m_bOpen before it touches the device again.
    std::array<pollfd, 2> fds{{{fd, POLLOUT, 0}, {m_ovWrite.hEvent.Descriptor(), POLLIN, 0}}};
    for (;;) {
        const int n = ::poll(fds.data(), fds.size(), MillisecondsUntil(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return WriteOutcome::FromErrno(errno);
        if (fds[1].revents || !m_bOpen)
            return WriteOutcome::Closed();
        if (n == 0)
            return WriteOutcome::TimedOut();
        return std::nullopt;
    }
}

bool CComm::LinkLostNow()
{
    bool hungUp = false;
    {
        std::scoped_lock port(m_portMutex);
        if (m_bLinkLost || !m_bOpen || !m_hPort)
            return m_bLinkLost;
        // A hang-up is reported whatever was asked for; the watcher may not have woken to it yet.
        pollfd device{m_hPort->Descriptor(), 0, 0};
        hungUp = ::poll(&device, 1, 0) > 0 && (device.revents & (POLLHUP | POLLERR)) != 0;
    }
    if (hungUp)
        NoteLinkLost();
    return m_bLinkLost;
}

void CComm::NoteLinkLost()
{
    if (m_bOpen && !m_bLinkLost.exchange(true))
        if (CommReceiver* receiver = m_hNotifyWnd.load())
            receiver->CommLinkLost();
}

void CComm::ClosePort()
{
    if (!m_bOpen.exchange(false))
        return;
    // Wake the watcher and any writer; they find the link closed.
    m_ovRead.hEvent.Signal();
    m_ovWrite.hEvent.Signal();
    std::unique_ptr<SerialDevice> device;
    int comNumber = 0;
    bool allSent = false;
    {
        std::scoped_lock port(m_portMutex);
        if (!m_hPort)
            return;
        comNumber = m_portCom;
        allSent = m_closedAllSent = m_hPort->OutputSent();
        device = std::move(m_hPort);
    }
    const auto letGo = [](SerialDevice& closing) {
        closing.DropModemLines(TIOCM_DTR);
        closing.DropModemLines(TIOCM_RTS);
        closing.Purge();
        // The last close may wait for bytes the transmitter still holds (RTS/CTS flow with CTS
        // low keeps them there): up to the port's closing wait, which only an administrator can
        // change. Give up the exclusive hold now and close on the closer's thread.
        closing.ReleaseExclusive();
    };
    if (allSent) {
        letGo(*device);
        m_closer.Close(std::move(device), comNumber);
        return;
    }
    // Output still queued (a line typed just before Disconnect, an LF written as a run stopped)
    // may leave while the line lets it, for a bounded time: on the closer's thread, the port
    // still held and its lines as they are, and only then purged.
    m_closer.Close(std::move(device), comNumber, std::chrono::milliseconds(kCloseDrainMs), letGo);
}

std::uint32_t CComm::ClearCommError()
{
    LineCounters now;
    if (!m_hPort || !m_hPort->GetCounters(now))
        return 0;
    std::uint32_t flags = 0;
    if (now.bufOverrun != m_errorBase.bufOverrun)
        flags |= CE_RXOVER;
    if (now.overrun != m_errorBase.overrun)
        flags |= CE_OVERRUN;
    if (now.parity != m_errorBase.parity)
        flags |= CE_RXPARITY;
    if (now.frame != m_errorBase.frame)
        flags |= CE_FRAME;
    if (now.brk != m_errorBase.brk)
        flags |= CE_BREAK;
    m_errorBase = now;
    return flags;
}

unsigned CComm::CommWatchProc(void* param)
{
    CComm* comm = param ? LiveLinks::Instance().Find(param) : nullptr;
    if (!comm)
        return kWatchBadParameter;
    return CommWatcher(*comm).Run();
}

WatchedLink::LockedPort CComm::LockPort()
{
    std::unique_lock port(m_portMutex);
    if (!m_bOpen || !m_hPort)
        return {};
    return LockedPort(std::move(port), *m_hPort);
}

std::uint32_t CComm::ReadPort(char* buffer, bool& hungUp)
{
    std::unique_lock port(m_portMutex);
    if (!m_bOpen || !m_hPort)
        return 0;
    ClearCommError(); // the flags themselves are dropped
    const int waiting = m_hPort->BytesWaiting();
    if (waiting <= 0)
        return 0;
    const std::size_t size =
        std::min<std::size_t>(static_cast<std::size_t>(waiting), kMaxChunkBytes);
    ssize_t n = m_hPort->Read(buffer, size);
    if (n > 0)
        return static_cast<std::uint32_t>(n);
    if (n == 0 || errno != EAGAIN) {
        if (n == 0 || HungUp(errno)) // end of file: the terminal hung up
            hungUp = true;
        ClearCommError();
        return 0;
    }
    qCDebug(lcSerial, "%s", kIoPendingLine);
    std::array<pollfd, 2> fds{
        {{m_hPort->Descriptor(), POLLIN, 0}, {m_ovRead.hEvent.Descriptor(), POLLIN, 0}}};
    port.unlock();
    ::poll(fds.data(), fds.size(), kReadTimeoutMs);
    port.lock();
    if (!m_bOpen || !m_hPort)
        return 0;
    n = m_hPort->Read(buffer, size);
    if (n > 0)
        return static_cast<std::uint32_t>(n);
    ClearCommError();
    return 0;
}

void CComm::HandOff(const char* bytes, std::uint32_t count)
{
    // Only this open's watcher writes m_rxBuffer: OpenPort lets the previous one end first.
    std::memcpy(m_rxBuffer.data(), bytes, count);
    if (CommReceiver* receiver = m_hNotifyWnd.load())
        receiver->CommReceived(static_cast<int>(count));
}

void CComm::ShowMessage(const QString& text, const QString& caption)
{
    if (CommReceiver* receiver = m_hNotifyWnd.load())
        receiver->CommMessageBox(text, caption);
    else
        qCWarning(lcSerial, "%s", qPrintable(text));
}

void CComm::StartWatcher()
{
    {
        std::scoped_lock lock(m_watcherMutex);
        m_watcherDone = false;
    }
    m_watcher = std::thread([this] {
        const unsigned result = CommWatchProc(this);
        std::scoped_lock lock(m_watcherMutex);
        m_watcherResult = result;
        m_watcherDone = true;
        m_watcherEnded.notify_all();
    });
}

void CComm::JoinWatcher()
{
    if (!m_watcher.joinable())
        return;
    std::unique_lock lock(m_watcherMutex);
    while (!m_watcherDone) {
        // Its link is closed and its wait woken, but it may sit in a hand-off that this very
        // thread would have to serve: drop that, so it can see the closed link and end.
        lock.unlock();
        if (CommReceiver* receiver = m_hNotifyWnd.load())
            receiver->CommAbandonPending();
        lock.lock();
        m_watcherEnded.wait_for(lock, std::chrono::milliseconds(kJoinRetryMs),
                                [this] { return m_watcherDone; });
    }
    lock.unlock();
    m_watcher.join();
}

void CComm::DetachReceiver(CommReceiver* receiver)
{
    if (m_hNotifyWnd.load() != receiver)
        return;
    ClosePort();
    JoinWatcher();
    m_hNotifyWnd = nullptr;
}

bool CComm::WatcherFinished() const
{
    std::scoped_lock lock(m_watcherMutex);
    return m_watcherDone;
}

unsigned CComm::WatcherResult() const
{
    std::scoped_lock lock(m_watcherMutex);
    return m_watcherResult;
}
