#include "demo/DemoPort.h"

#include "serial/ArbitraryRate.h"
#include "serial/HeldLockFiles.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDemo, "orbex.demo", QtWarningMsg)

namespace {

constexpr char kPortsDirVariable[] = "ORBEX_PORTS_DIR";
constexpr std::size_t kReadChunkBytes = 4096;
// Answers not yet taken by the program. Past this the module stops reading, so the program's
// writes wait instead of the answers growing without bound.
constexpr qsizetype kMaxPendingReplyBytes = 64 * 1024;
// After a hang-up on the master side, how long to wait before looking again.
constexpr int kHangupRetryMs = 100;

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

DemoPort::DemoPort(std::uint32_t uartRate, int count)
    : m_uartRate(uartRate), m_linksDir(QDir::tempPath() + QStringLiteral("/orbex-demo-XXXXXX"))
{
    if (!m_linksDir.isValid()) {
        Fail(QStringLiteral("cannot create a temporary folder: ") + m_linksDir.errorString());
        return;
    }
    if (!m_wake.Create()) {
        Fail(QStringLiteral("eventfd: ") + ErrnoText());
        return;
    }
    for (int i = 0; i < std::max(count, 1); ++i) {
        auto module = std::make_unique<Module>();
        module->module.SetUartRate(uartRate);
        if (!OpenPseudoTerminal(*module) || !MakeComLink(*module, kComNumber + i))
            return;
        m_modules.push_back(std::move(module));
    }
    if (qEnvironmentVariableIsSet(kPortsDirVariable))
        m_previousPortsDir = qgetenv(kPortsDirVariable);
    qputenv(kPortsDirVariable, QFile::encodeName(m_linksDir.path()));
    m_portsDirSet = true;
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        Module& module = *m_modules[i];
        int error = 0;
        try {
            module.thread = std::thread(&DemoPort::Serve, this, std::ref(module));
        } catch (const std::system_error& failure) {
            error = failure.code().value();
        } catch (const std::bad_alloc&) {
            error = ENOMEM;
        }
        if (error != 0) {
            // Out of threads or memory: the demo does not start, as when a pseudo-terminal cannot
            // be made; the modules already started end with it.
            Fail(QStringLiteral("cannot start the module of COM%1: %2")
                     .arg(kComNumber + static_cast<int>(i))
                     .arg(QString::fromLocal8Bit(std::strerror(error))));
            return;
        }
    }
}

DemoPort::~DemoPort()
{
    m_wake.Signal();
    for (auto& module : m_modules) {
        if (module->thread.joinable())
            module->thread.join();
    }
    // The pseudo-terminals are closed first, and the links and the folder removed by name, which
    // takes no descriptor: a process at its limit of open files leaves nothing behind either.
    m_modules.clear();
    for (const QByteArray& link : m_links)
        ::unlink(link.constData());
    if (m_linksDir.isValid())
        ::rmdir(QFile::encodeName(m_linksDir.path()).constData());
    for (int slot : m_linkSlots)
        HeldLockFiles::Remove(slot);
    HeldLockFiles::Remove(m_folderSlot);
    if (m_portsDirSet) {
        if (m_previousPortsDir)
            qputenv(kPortsDirVariable, *m_previousPortsDir);
        else
            qunsetenv(kPortsDirVariable);
    }
}

bool DemoPort::Fail(const QString& what)
{
    m_error = what;
    qCWarning(lcDemo, "demo port: %s", qPrintable(what));
    return false;
}

bool DemoPort::OpenPseudoTerminal(Module& module)
{
    module.master.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!module.master)
        return Fail(QStringLiteral("cannot create a pseudo-terminal: ") + ErrnoText());
    if (::grantpt(module.master.get()) != 0 || ::unlockpt(module.master.get()) != 0)
        return Fail(QStringLiteral("cannot unlock the pseudo-terminal: ") + ErrnoText());
    std::array<char, 128> name{};
    if (::ptsname_r(module.master.get(), name.data(), name.size()) != 0)
        return Fail(QStringLiteral("cannot name the pseudo-terminal: ") + ErrnoText());
    module.slavePath = QFile::decodeName(name.data());

    module.slaveHold.Reset(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!module.slaveHold)
        return Fail(QStringLiteral("cannot open %1: ").arg(module.slavePath) + ErrnoText());
    // Raw from the start: a cooked slave would echo the module's answers back to it as input and
    // turn LF into CR LF before the program has set its own line settings.
    termios raw{};
    if (::tcgetattr(module.slaveHold.get(), &raw) != 0)
        return Fail(QStringLiteral("tcgetattr: ") + ErrnoText());
    ::cfmakeraw(&raw);
    if (::tcsetattr(module.slaveHold.get(), TCSANOW, &raw) != 0)
        return Fail(QStringLiteral("tcsetattr: ") + ErrnoText());

    const int flags = ::fcntl(module.master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(module.master.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return Fail(QStringLiteral("fcntl: ") + ErrnoText());
    return true;
}

bool DemoPort::MakeComLink(const Module& module, int comNumber)
{
    const QString link = QDir(m_linksDir.path()).filePath(QStringLiteral("com%1").arg(comNumber));
    if (!QFile::link(module.slavePath, link))
        return Fail(QStringLiteral("cannot link %1 to %2").arg(link, module.slavePath));
    m_links.push_back(QFile::encodeName(link));
    m_linkSlots.push_back(HeldLockFiles::AddTemporary(m_links.back().toStdString(), false));
    if (m_folderSlot < 0)
        m_folderSlot =
            HeldLockFiles::AddTemporary(QFile::encodeName(m_linksDir.path()).toStdString(), true);
    return true;
}

std::uint32_t DemoPort::LineRate(const Module& module)
{
    // Termios requests on the master side reach the slave: this is the rate the program set.
    std::uint32_t rate = 0;
    return arbitrary_rate::Get(module.master.get(), rate) ? rate : 0;
}

void DemoPort::Serve(Module& module)
{
    QByteArray pending; // answers not yet written to the master side
    std::array<char, kReadChunkBytes> chunk{};
    bool hungUp = false;
    for (;;) {
        std::array<pollfd, 2> fds{};
        fds[0] = {m_wake.Descriptor(), POLLIN, 0};
        short events = 0;
        if (pending.size() < kMaxPendingReplyBytes)
            events |= POLLIN;
        if (!pending.isEmpty())
            events |= POLLOUT;
        // After a hang-up the master reports it on every poll; leave it out for a while.
        fds[1] = {hungUp ? -1 : module.master.get(), events, 0};
        const int ready = ::poll(fds.data(), fds.size(), hungUp ? kHangupRetryMs : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcDemo, "demo port: poll: %s", qPrintable(ErrnoText()));
            return;
        }
        if (fds[0].revents != 0)
            return;
        if (ready == 0) {
            hungUp = false;
            continue;
        }
        const short revents = fds[1].revents;
        if (revents & POLLIN) {
            const ssize_t n = ::read(module.master.get(), chunk.data(), chunk.size());
            if (n > 0)
                pending += module.module.Receive(QByteArray::fromRawData(chunk.data(), n),
                                                 LineRate(module));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                hungUp = true; // EIO: no slave open; answers wait for the next one
        } else if (revents & (POLLHUP | POLLERR)) {
            hungUp = true;
        }
        if ((revents & POLLOUT) && !pending.isEmpty()) {
            const ssize_t n = ::write(module.master.get(), pending.constData(), pending.size());
            if (n > 0)
                pending.remove(0, n);
        }
    }
}
