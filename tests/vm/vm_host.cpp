// The host side of the test guest (tools/vmtest): serves the simulated modules behind the
// guest's USB serial adapters on QEMU's chardev sockets, plugs and pulls those adapters when the
// guest's checks ask, judges the pacing each adapter's far side saw, and prints the checks'
// results as a test runner does, ending with "N passed, M failed".
//
// The guest asks on a virtio-serial port (QEMU's chardev socket control.sock), one request a
// line, each answered by one line beginning "ok" or "error":
//   hello | plug N | unplug N | unplug-after N COUNT | silent N yes|no | clear N
//   received N        -> ok BYTES (C escapes for all but printable ASCII)
//   pacing N          -> ok FIGURES | error WHAT IS WRONG; FIGURES
//   since-unplug N    -> ok MILLISECONDS since adapter N was pulled
//   uart module|silent|xoff [RELEASE_MS]  (the second 16550's far side; clears what it received)
//   uart-received     -> ok BYTES, as received N
//   uart-pacing       -> as pacing N
//   result PASS|FAIL NAME [:: DETAIL]
//   done
#include "vm/AdapterFarSide.h"
#include "vm/UartFarSide.h"

#include "support/PacingCheck.h"

#include "serial/ScopedFd.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <vector>

namespace {

using Clock = FarSide::Clock;

struct Options {
    QString socketDir;
    int adapters = 0;
    QList<int> unplugged; // adapters left out at start
    int timeoutSeconds = 900;
    QString uartPty; // where the link to the second 16550's pseudo-terminal is made
};

void Print(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString Escaped(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return text;
}

QString Ms(std::chrono::microseconds us)
{
    return QString::number(static_cast<double>(us.count()) / 1000.0, 'f', 2);
}

// The gaps a far side saw, after characters and after a command's LF.
QString PacingFigures(const std::vector<FarSide::Byte>& bytes)
{
    using std::chrono::microseconds;
    std::vector<microseconds> afterCharacter, afterCommand;
    for (size_t i = 1; i < bytes.size(); ++i) {
        const auto gap =
            std::chrono::duration_cast<microseconds>(bytes[i].time - bytes[i - 1].time);
        (bytes[i - 1].value == '\n' ? afterCommand : afterCharacter).push_back(gap);
    }
    std::sort(afterCharacter.begin(), afterCharacter.end());
    std::sort(afterCommand.begin(), afterCommand.end());
    QString text = QStringLiteral("%1 bytes").arg(bytes.size());
    if (!afterCharacter.empty())
        text += QStringLiteral("; after a character: median %1 ms, min %2 ms, max %3 ms")
                    .arg(Ms(afterCharacter[afterCharacter.size() / 2]), Ms(afterCharacter.front()),
                         Ms(afterCharacter.back()));
    if (!afterCommand.empty())
        text += QStringLiteral("; after a command: median %1 ms, min %2 ms")
                    .arg(Ms(afterCommand[afterCommand.size() / 2]), Ms(afterCommand.front()));
    return text;
}

class Host {
public:
    explicit Host(const Options& options) : m_options(options)
    {
        for (int i = 0; i < options.adapters; ++i)
            m_adapters.push_back(std::make_unique<AdapterFarSide>(
                QStringLiteral("%1/usb%2.sock").arg(options.socketDir).arg(i)));
    }

    // The second 16550's far side, made before QEMU starts, for QEMU opens it at its start.
    bool CreateUart()
    {
        if (m_options.uartPty.isEmpty())
            return true;
        m_uart = std::make_unique<UartFarSide>();
        return m_uart->Create(m_options.uartPty);
    }

    int Run()
    {
        // Stamps are taken as the bytes arrive: a real-time priority where the host allows one,
        // so a busy emulator does not delay them.
        sched_param priority{};
        priority.sched_priority = 10;
        ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);

        AdapterFarSide control(m_options.socketDir + QStringLiteral("/control.sock"));
        if (!control.Plug(300)) {
            Fail(QStringLiteral("guest started"), QStringLiteral("no control socket from QEMU"));
            return Finish();
        }
        m_control = ScopedFd(::dup(control.Descriptor()));
        for (int i = 0; i < m_options.adapters; ++i)
            if (!m_options.unplugged.contains(i) && !m_adapters[i]->Plug(300))
                Fail(QStringLiteral("adapter %1 plugged in").arg(i),
                     QStringLiteral("QEMU's socket cannot be reached"));

        const auto deadline = Clock::now() + std::chrono::seconds(m_options.timeoutSeconds);
        while (!m_done) {
            std::vector<pollfd> fds{{m_control.get(), POLLIN, 0}};
            int timeoutMs = 200;
            if (m_uart) {
                fds.push_back({m_uart->Descriptor(), POLLIN, 0});
                const int tick = m_uart->MillisecondsToNextTick();
                if (tick >= 0)
                    timeoutMs = std::min(timeoutMs, tick);
            }
            const size_t firstAdapter = fds.size();
            std::vector<AdapterFarSide*> served;
            for (auto& adapter : m_adapters)
                if (adapter->Plugged()) {
                    fds.push_back({adapter->Descriptor(), POLLIN, 0});
                    served.push_back(adapter.get());
                }
            if (Clock::now() > deadline) {
                Fail(QStringLiteral("guest finished its checks"),
                     QStringLiteral("not within %1 s").arg(m_options.timeoutSeconds));
                break;
            }
            const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
            if (m_uart)
                m_uart->Tick();
            if (ready <= 0)
                continue;
            if (m_uart && fds[1].revents != 0)
                m_uart->Serve();
            for (size_t i = firstAdapter; i < fds.size(); ++i)
                if (fds[i].revents != 0)
                    served[i - firstAdapter]->Serve();
            if (fds[0].revents != 0 && !ReadControl())
                break;
        }
        if (!m_done)
            Fail(QStringLiteral("guest finished its checks"),
                 QStringLiteral("the guest stopped before it said it was done"));
        return Finish();
    }

private:
    // Reads the control channel; false once the guest has gone.
    bool ReadControl()
    {
        char chunk[4096];
        const ssize_t n = ::read(m_control.get(), chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (n <= 0)
            return false;
        m_pending.append(chunk, static_cast<int>(n));
        for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            if (!line.isEmpty())
                Answer(Handle(QString::fromUtf8(line)));
        }
        return true;
    }

    void Answer(const QString& reply)
    {
        AdapterFarSide::WriteAll(m_control.get(), (reply + QLatin1Char('\n')).toUtf8());
    }

    AdapterFarSide* Adapter(const QStringList& words)
    {
        bool ok = false;
        const int n = words.value(1).toInt(&ok);
        return ok && n >= 0 && n < static_cast<int>(m_adapters.size()) ? m_adapters[n].get()
                                                                       : nullptr;
    }

    QString Handle(const QString& request)
    {
        const QStringList words = request.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString verb = words.value(0);
        if (verb == QLatin1String("result")) {
            const QString rest = request.section(QLatin1Char(' '), 2);
            const QString name = rest.section(QStringLiteral(" :: "), 0, 0);
            const QString detail = rest.section(QStringLiteral(" :: "), 1);
            if (words.value(1) == QLatin1String("PASS"))
                Pass(name, detail);
            else
                Fail(name, detail);
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("hello"))
            return QStringLiteral("ok");
        if (verb == QLatin1String("done")) {
            m_done = true;
            return QStringLiteral("ok");
        }
        if (verb.startsWith(QLatin1String("uart")))
            return HandleUart(verb, words);
        AdapterFarSide* adapter = Adapter(words);
        if (!adapter)
            return QStringLiteral("error no such adapter: ") + request;
        if (verb == QLatin1String("plug"))
            return adapter->Plug(10) ? QStringLiteral("ok") : QStringLiteral("error not plugged");
        if (verb == QLatin1String("unplug")) {
            adapter->Unplug();
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("unplug-after")) {
            adapter->UnplugAfter(words.value(2).toULongLong());
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("silent")) {
            adapter->SetSilent(words.value(2) == QLatin1String("yes"));
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("clear")) {
            adapter->Clear();
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("received"))
            return QStringLiteral("ok ") + Escaped(adapter->Received());
        if (verb == QLatin1String("pacing")) {
            const QString fault = pacing_check::Fault(adapter->Bytes());
            const QString figures = PacingFigures(adapter->Bytes());
            return fault.isEmpty()
                       ? QStringLiteral("ok ") + figures
                       : QStringLiteral("error ") + fault + QStringLiteral("; ") + figures;
        }
        if (verb == QLatin1String("since-unplug")) {
            const auto at = adapter->UnpluggedAt();
            if (!at)
                return QStringLiteral("error never pulled");
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *at);
            return QStringLiteral("ok %1").arg(ms.count());
        }
        return QStringLiteral("error unknown request: ") + request;
    }

    QString HandleUart(const QString& verb, const QStringList& words)
    {
        if (!m_uart)
            return QStringLiteral("error no second 16550");
        if (verb == QLatin1String("uart")) {
            const QString mode = words.value(1);
            if (mode == QLatin1String("module"))
                m_uart->SetMode(UartFarSide::Mode::Module);
            else if (mode == QLatin1String("silent"))
                m_uart->SetMode(UartFarSide::Mode::Silent);
            else if (mode == QLatin1String("xoff"))
                m_uart->SetMode(UartFarSide::Mode::XoffAfterFirstByte,
                                words.size() > 2 ? words.value(2).toInt() : -1);
            else
                return QStringLiteral("error unknown mode: ") + mode;
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("uart-received"))
            return QStringLiteral("ok ") + Escaped(m_uart->Received());
        if (verb == QLatin1String("uart-pacing")) {
            const QString fault = pacing_check::Fault(m_uart->Bytes());
            const QString figures = PacingFigures(m_uart->Bytes());
            return fault.isEmpty()
                       ? QStringLiteral("ok ") + figures
                       : QStringLiteral("error ") + fault + QStringLiteral("; ") + figures;
        }
        return QStringLiteral("error unknown request: ") + verb;
    }

    void Pass(const QString& name, const QString& detail)
    {
        ++m_passed;
        Print(QStringLiteral("PASS %1").arg(name) +
              (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail)));
    }
    void Fail(const QString& name, const QString& detail)
    {
        ++m_failed;
        Print(QStringLiteral("FAIL %1").arg(name) +
              (detail.isEmpty() ? QString() : QStringLiteral(": %1").arg(detail)));
    }

    int Finish()
    {
        Print(QStringLiteral("%1 passed, %2 failed").arg(m_passed).arg(m_failed));
        return m_failed == 0 && m_passed > 0 ? 0 : 1;
    }

    Options m_options;
    std::vector<std::unique_ptr<AdapterFarSide>> m_adapters;
    std::unique_ptr<UartFarSide> m_uart;
    ScopedFd m_control;
    QByteArray m_pending;
    bool m_done = false;
    int m_passed = 0;
    int m_failed = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == QLatin1String("--sockets"))
            options.socketDir = value;
        else if (name == QLatin1String("--adapters"))
            options.adapters = value.toInt();
        else if (name == QLatin1String("--unplugged"))
            for (const QString& n : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                options.unplugged << n.toInt();
        else if (name == QLatin1String("--timeout"))
            options.timeoutSeconds = value.toInt();
        else if (name == QLatin1String("--uart-pty"))
            options.uartPty = value;
    }
    if (options.socketDir.isEmpty() || options.adapters < 1) {
        std::fputs("usage: orbex-vm-host --sockets DIR --adapters N [--unplugged LIST] "
                   "[--timeout SECONDS] [--uart-pty LINK]\n",
                   stderr);
        return 2;
    }
    Host host(options);
    if (!host.CreateUart()) {
        std::fprintf(stderr, "orbex-vm-host: no pseudo-terminal for the second 16550: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return host.Run(); // tools/vmtest starts QEMU once the link is there
}
