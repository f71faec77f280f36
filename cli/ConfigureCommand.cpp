#include "cli/ConfigureCommand.h"

#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "cli/JsonReport.h"
#include "cli/ParameterChoice.h"
#include "cli/StandardOutput.h"
#include "cli/StopSignal.h"
#include "cli/UsageError.h"
#include "module/ConfigurationRun.h"
#include "module/Cp949.h"
#include "ports/PortDirectory.h"
#include "run/PortRun.h"
#include "serial/CComm.h"
#include "serial/KernelConsole.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace cli {
namespace {

constexpr std::chrono::milliseconds kDevicePollInterval{200};

// Lines of several threads on standard output and standard error do not mix.
std::mutex g_outputMutex;

bool StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void Say(const QString& text)
{
    std::scoped_lock lock(g_outputMutex);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

bool Print(const QByteArray& bytes)
{
    std::scoped_lock lock(g_outputMutex);
    return StandardOutput::Write(bytes);
}

// The error help's three points, in words.
void AdviseNotAcknowledged(const PortSession& port)
{
    Say(QStringLiteral("The module did not answer \"MOD\". Check that:\n"
                       "  - the module's DIP switch is set to configuration mode,\n"
                       "  - the module is connected to %1 (--port),\n"
                       "  - the port's rate, %2 bit/s (--baud), is the module's UART rate.\n"
                       "`orbex-util find` tries every port at every rate and names the one where "
                       "the module answers.")
            .arg(port.Port().PortName())
            .arg(port.Port().Config().dwBaudRate));
}

int ExitStatusOf(PortRun::Verdict verdict)
{
    switch (verdict) {
    case PortRun::Verdict::Acknowledged:
        return kExitAcknowledged;
    case PortRun::Verdict::PortLost:
        return kExitPortLost;
    case PortRun::Verdict::WriteFailed:
        return kExitWriteFailed;
    case PortRun::Verdict::NotAcknowledged:
    case PortRun::Verdict::Stopped:
        break;
    }
    return kExitNotAcknowledged;
}

PortRun::Setup RunSetup(const ConfigureRequest& request, bool printReceived,
                        std::shared_ptr<const PortDirectory> directory = {})
{
    PortRun::Setup setup;
    setup.directory = std::move(directory);
    setup.recordPath = request.recordPath;
    setup.stopFd = StopSignal::Descriptor();
    if (printReceived)
        setup.print = [](const QString& text) {
            // Standard output gone (a closed pipe: SIGPIPE is ignored) stops the run as Ctrl+C
            // would, at its next step, never between two characters.
            if (!Print(text.toUtf8()))
                StopSignal::Request();
        };
    setup.warn = &CommandLine::WarnRecordNotWritten;
    return setup;
}

// One run on the open port, with a progress line per command on a terminal.
PortRun::Outcome RunOnce(PortRun& run, const QByteArrayList& lines, bool progress)
{
    int sent = 0;
    auto starting = [&](const QByteArray& line) {
        ++sent;
        // The line's bytes are code page 949 (a Hangul ID); the terminal shows text.
        if (progress)
            Say(QStringLiteral("[%1/%2] %3")
                    .arg(sent)
                    .arg(lines.size())
                    .arg(Cp949::Decode(line.chopped(1))));
    };
    return run.Configure(lines, starting);
}

// "COM1: write failed: No space left on device; the run stopped, 2 commands sent"
QString WriteFailureLine(const PortRun::Outcome& outcome, const PortSession& port)
{
    return QStringLiteral("%1: %2; the run stopped, %3 sent")
        .arg(port.Port().PortName(), outcome.error,
             outcome.sent.size() == 1 ? QStringLiteral("1 command")
                                      : QStringLiteral("%1 commands").arg(outcome.sent.size()));
}

void ReportVerdict(const PortRun::Outcome& outcome, const PortSession& port, int module)
{
    const QString prefix = module > 0 ? QStringLiteral("module %1: ").arg(module) : QString();
    if (outcome.verdict == PortRun::Verdict::PortLost)
        Say(prefix +
            QStringLiteral("port lost: %1 went away during the run").arg(port.Port().PortName()));
    else if (outcome.verdict == PortRun::Verdict::WriteFailed)
        Say(prefix + WriteFailureLine(outcome, port));
    else if (!outcome.error.isEmpty())
        Say(prefix + QString::fromLatin1(outcome.RecordVerdict()) + QStringLiteral(": ") +
            outcome.error);
    else
        Say(prefix + QString::fromLatin1(outcome.RecordVerdict()));
    if (outcome.verdict == PortRun::Verdict::NotAcknowledged)
        AdviseNotAcknowledged(port);
}

// A device that has just come back may still be settling (its permissions set, an earlier close
// finishing): a few tries before giving up.
bool OpenSoon(PortRun& run, RunClock& clock)
{
    constexpr int kTries = 10;
    for (int i = 0; i < kTries; ++i) {
        if (run.Open())
            return true;
        const RunClock::Wake wake = clock.Pause(kDevicePollInterval, {StopSignal::Descriptor()});
        if (wake == RunClock::Wake::Failed)
            Say(QStringLiteral("orbex-util: waiting failed: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (wake != RunClock::Wake::Elapsed)
            return false;
    }
    return false;
}

enum class Next { Module, End };

// Follows a port between two modules: says once that it went away (`gone`), and is true once it
// is back after that.
bool CameBack(const PortSession& port, bool& gone)
{
    const bool exists = port.DeviceExists();
    if (!exists && !gone) {
        gone = true;
        Say(QStringLiteral("%1 went away; waiting for it to come back...")
                .arg(port.Port().PortName()));
        return false;
    }
    return exists && gone;
}

// What standard input holds before a run's result is no answer to it: an Enter pressed while the
// module was being configured must not start the next one. False when input has ended. A writer
// that never stops (`yes |`) is read no further than a bound, and a stop ends the reading too.
bool DiscardEarlyInput()
{
    constexpr qsizetype kMaxDiscardedBytes = 64 * 1024;
    for (qsizetype discarded = 0; discarded < kMaxDiscardedBytes && !StopSignal::Stopped();) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int n = ::poll(&fd, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || fd.revents == 0)
            return true;
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN;
        }
        discarded += got;
    }
    return true;
}

// Between two modules of a one-port series: Enter, or the port going away and coming back, brings
// the next one; Ctrl+C or the end of standard input ends the series.
Next WaitForNextModule(const PortSession& port, bool portWentAway)
{
    bool gone = portWentAway || !port.DeviceExists();
    Say(gone ? QStringLiteral("Waiting for %1 to come back (Ctrl+C ends)...")
                   .arg(port.Port().PortName())
             : QStringLiteral("Connect the next module and press Enter, or unplug and replug "
                              "%1 (Ctrl+C ends)...")
                   .arg(port.Port().PortName()));
    for (;;) {
        if (StopSignal::Stopped())
            return Next::End;
        pollfd fds[2] = {{StopSignal::Descriptor(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(kDevicePollInterval.count()));
        if (n < 0 && errno != EINTR)
            return Next::End;
        if (StopSignal::Stopped())
            return Next::End;
        if (n > 0 && fds[1].revents != 0) {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                if (got == 0 || errno != EINTR)
                    return Next::End;
            } else if (QByteArray(buffer, got).contains('\n') && !gone) {
                return Next::Module;
            }
        }
        if (CameBack(port, gone))
            return Next::Module;
    }
}

int RunOnePort(const ConfigureRequest& request, const QByteArrayList& lines, RunClock& clock)
{
    PortRun run(g_comm, clock, request.line, RunSetup(request, !request.json));
    const PortSession& port = run.Session();
    if (!run.Open()) {
        Say(port.FailureText());
        if (request.json)
            Print(JsonReport::Line(
                JsonReport::Object(port, nullptr, QStringLiteral("cannot be opened"),
                                   {{QStringLiteral("error"), port.FailureText()}})));
        return kExitCannotOpen;
    }
    const bool progress = StderrIsTerminal();
    auto report = [&](const PortRun::Outcome& outcome, int module) {
        ReportVerdict(outcome, port, module);
        if (request.json)
            Print(JsonReport::Line(JsonReport::Object(
                port, &outcome, {},
                module > 0 ? QJsonObject{{QStringLiteral("module"), module}} : QJsonObject{})));
    };
    if (!request.repeat) {
        const PortRun::Outcome outcome = RunOnce(run, lines, progress);
        report(outcome, 0);
        return ExitStatusOf(outcome.verdict);
    }

    int configured = 0, acknowledged = 0;
    for (;;) {
        const PortRun::Outcome outcome = RunOnce(run, lines, progress);
        // Only an Enter given after this result counts for the next module.
        const bool inputGoesOn = DiscardEarlyInput();
        ++configured;
        if (outcome.verdict == PortRun::Verdict::Acknowledged)
            ++acknowledged;
        report(outcome, configured);
        const bool lost = outcome.verdict == PortRun::Verdict::PortLost;
        run.Close();
        if (!inputGoesOn || WaitForNextModule(port, lost) == Next::End)
            break;
        // The port is back or Enter was pressed; a port that has just come back may need a moment
        // before it can be opened.
        bool opened = OpenSoon(run, clock);
        while (!opened && !StopSignal::Stopped()) {
            if (!port.DeviceExists()) {
                if (WaitForNextModule(port, true) == Next::End)
                    break;
            } else {
                Say(port.FailureText());
                if (WaitForNextModule(port, false) == Next::End)
                    break;
            }
            opened = OpenSoon(run, clock);
        }
        if (!opened)
            break;
    }
    Say(QStringLiteral("configured %1, acknowledged %2, not acknowledged %3")
            .arg(configured)
            .arg(acknowledged)
            .arg(configured - acknowledged));
    return configured > 0 && acknowledged == configured ? kExitAcknowledged : kExitNotAcknowledged;
}

// ---- Many ports at once ----

// The rounds of a bench series: Enter starts the next round on every port that waits; the end of
// standard input (or Ctrl+C) ends the series.
class Rounds {
public:
    void Next()
    {
        {
            std::scoped_lock lock(m_mutex);
            ++m_round;
        }
        m_changed.notify_all();
    }
    void End()
    {
        {
            std::scoped_lock lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
    }
    int Current() const
    {
        std::scoped_lock lock(m_mutex);
        return m_round;
    }
    bool Ended() const
    {
        std::scoped_lock lock(m_mutex);
        return m_ended;
    }
    // Waits up to `interval` for a round after `seen` or the end; true when a round came.
    bool WaitPast(int seen, std::chrono::milliseconds interval)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, interval, [&] { return m_round > seen || m_ended; });
        return m_round > seen && !m_ended;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_round = 0;
    bool m_ended = false;
};

// One port of the bench: its own link, its own run, its own counts.
struct BenchPort {
    enum class State { CannotOpen, Busy, Ran };

    LineRequest request;
    std::unique_ptr<CComm> link = std::make_unique<CComm>();
    std::unique_ptr<PortRun> run;
    State state = State::Ran;
    PortRun::Verdict last = PortRun::Verdict::NotAcknowledged;
    int configured = 0, acknowledged = 0;
    bool lost = false;        // a run of it ended with the port lost
    bool writeFailed = false; // a run of it stopped on a write that failed
};

QString ComColumn(const PortSession& port)
{
    return port.Port().ComNumber() > 0 ? QStringLiteral("COM%1").arg(port.Port().ComNumber())
                                       : QStringLiteral("-");
}

void PrintPortLine(const ConfigureRequest& request, const BenchPort& bench,
                   const PortRun::Outcome* outcome, const QString& verdict, int module)
{
    const PortSession& port = bench.run->Session();
    if (request.json) {
        QJsonObject extra;
        if (module > 0)
            extra.insert(QStringLiteral("module"), module);
        if (!outcome)
            extra.insert(QStringLiteral("error"), port.FailureText());
        Print(JsonReport::Line(JsonReport::Object(port, outcome, verdict, extra)));
        return;
    }
    QString line = ComColumn(port) + QLatin1Char('\t') + port.Port().CanonicalDevice() +
                   QLatin1Char('\t') +
                   (outcome ? QString::fromLatin1(outcome->RecordVerdict()) : verdict);
    if (outcome && !outcome->AnswerLine().isEmpty())
        line += QLatin1Char('\t') + outcome->AnswerLine();
    Print(line.toUtf8() + '\n');
}

// Between two modules on one port of a bench series: a round after `seen` (Enter), or this port
// going away and coming back, brings the next; the end of the series or Ctrl+C ends it.
Next WaitForNextOnPort(const PortSession& port, bool portWentAway, Rounds& rounds, int seen)
{
    bool gone = portWentAway || !port.DeviceExists();
    for (;;) {
        if (StopSignal::Stopped() || rounds.Ended())
            return Next::End;
        const bool nextRound = rounds.WaitPast(seen, kDevicePollInterval);
        if (nextRound && !gone && port.DeviceExists())
            return Next::Module;
        if (CameBack(port, gone))
            return Next::Module;
    }
}

void RunBenchPort(const ConfigureRequest& request, const QByteArrayList& lines, BenchPort& bench,
                  bool skipBusy, Rounds& rounds, RunClock& clock)
{
    PortRun& run = *bench.run;
    if (!run.Open()) {
        const bool busy = run.OpenFailure().Why() == serial::OpenFailure::Cause::Busy;
        bench.state = busy ? BenchPort::State::Busy : BenchPort::State::CannotOpen;
        if (!(busy && skipBusy))
            Say(run.Session().FailureText());
        PrintPortLine(request, bench, nullptr,
                      busy ? QStringLiteral("busy") : QStringLiteral("cannot be opened"), 0);
        return;
    }
    for (;;) {
        const PortRun::Outcome outcome = run.Configure(lines);
        // An Enter from the moment this port's line is out counts for its next module.
        int seen = rounds.Current();
        ++bench.configured;
        bench.last = outcome.verdict;
        if (outcome.verdict == PortRun::Verdict::Acknowledged)
            ++bench.acknowledged;
        if (outcome.verdict == PortRun::Verdict::PortLost)
            bench.lost = true;
        if (outcome.verdict == PortRun::Verdict::WriteFailed) {
            bench.writeFailed = true;
            Say(WriteFailureLine(outcome, run.Session()));
        }
        PrintPortLine(request, bench, &outcome, {}, request.repeat ? bench.configured : 0);
        run.Close();
        if (!request.repeat ||
            WaitForNextOnPort(run.Session(), outcome.verdict == PortRun::Verdict::PortLost, rounds,
                              seen) == Next::End)
            return;
        bool opened = OpenSoon(run, clock);
        while (!opened && !StopSignal::Stopped() && !rounds.Ended()) {
            seen = rounds.Current();
            if (WaitForNextOnPort(run.Session(), !run.Session().DeviceExists(), rounds, seen) ==
                Next::End)
                return;
            opened = OpenSoon(run, clock);
        }
        if (!opened)
            return;
    }
}

// Every port the ports subcommand lists, but the kernel's console: a module is never on it, and
// what is written there lands on the machine's console.
int RunBench(const ConfigureRequest& request, const QByteArrayList& lines, RunClock& clock)
{
    // The ports are listed and the port map read once for every port of the bench.
    const auto directory = std::make_shared<const PortDirectory>();
    QList<LineRequest> requests = request.ports;
    if (request.all) {
        if (request.demoPorts > 0) {
            // Only the simulated modules: a demo never touches a real port.
            for (int i = 0; i < request.demoPorts; ++i) {
                LineRequest port = request.line;
                port.settings.port = i;
                port.devicePath.clear();
                requests << port;
            }
        } else {
            requests =
                LineOptions::DiscoveredPorts(request.line, *directory, [](const QString& device) {
                    Say(QStringLiteral("%1: skipped, it is the kernel's console").arg(device));
                });
        }
    }
    if (requests.isEmpty()) {
        Say(QStringLiteral("No serial port is listed; give ports with --port."));
        return kExitCannotOpen;
    }

    std::vector<std::unique_ptr<BenchPort>> ports;
    ports.reserve(static_cast<size_t>(requests.size()));
    for (const LineRequest& port : requests) {
        auto bench = std::make_unique<BenchPort>();
        bench->request = port;
        bench->link->SetDeviceOpener(PortSession::MappedOpener(directory));
        bench->run = std::make_unique<PortRun>(*bench->link, clock, port,
                                               RunSetup(request, false, directory));
        ports.push_back(std::move(bench));
    }
    Rounds rounds;
    std::atomic<int> running{static_cast<int>(ports.size())};
    std::vector<std::thread> threads;
    threads.reserve(ports.size());
    for (auto& port : ports) {
        threads.emplace_back([&, bench = port.get()] {
            RunBenchPort(request, lines, *bench, request.all, rounds, clock);
            --running;
        });
    }
    if (request.repeat) {
        Say(QStringLiteral("Press Enter for the next module on every port; a port unplugged and "
                           "replugged starts its next by itself (Ctrl+C ends)..."));
        while (running > 0 && !StopSignal::Stopped() && !rounds.Ended()) {
            pollfd fds[2] = {{StopSignal::Descriptor(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
            const int n = ::poll(fds, 2, static_cast<int>(kDevicePollInterval.count()));
            if (n <= 0 || fds[1].revents == 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                rounds.End();
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] == '\n')
                    rounds.Next();
            }
        }
        rounds.End();
    }
    for (std::thread& thread : threads)
        thread.join();

    // The summary counts every port; the status tells a script the worst that happened.
    int acknowledged = 0, notAcknowledged = 0, cannotOpen = 0, busy = 0, lost = 0, runs = 0;
    int writeFailed = 0;
    int ran = 0;
    for (const auto& port : ports) {
        switch (port->state) {
        case BenchPort::State::Busy:
            ++busy;
            continue;
        case BenchPort::State::CannotOpen:
            ++cannotOpen;
            continue;
        case BenchPort::State::Ran:
            break;
        }
        ++ran;
        runs += port->configured;
        acknowledged += port->acknowledged;
        if (port->lost)
            ++lost;
        if (port->writeFailed)
            ++writeFailed;
        notAcknowledged += port->configured - port->acknowledged;
    }
    QString summary = request.repeat
                          ? QStringLiteral("%1 ports: configured %2, acknowledged %3, not "
                                           "acknowledged %4")
                                .arg(ports.size())
                                .arg(runs)
                                .arg(acknowledged)
                                .arg(notAcknowledged)
                          : QStringLiteral("%1 ports: %2 acknowledged, %3 not acknowledged")
                                .arg(ports.size())
                                .arg(acknowledged)
                                .arg(notAcknowledged);
    if (lost > 0)
        summary += QStringLiteral(" (%1 lost)").arg(lost);
    if (writeFailed > 0)
        summary += QStringLiteral(" (%1 stopped by a failed write)").arg(writeFailed);
    if (cannotOpen > 0)
        summary += QStringLiteral(", %1 could not be opened").arg(cannotOpen);
    if (busy > 0)
        summary += request.all ? QStringLiteral(", %1 busy (skipped)").arg(busy)
                               : QStringLiteral(", %1 busy").arg(busy);
    Say(summary);
    if (cannotOpen > 0 || (busy > 0 && !request.all) || ran == 0)
        return kExitCannotOpen;
    if (lost > 0 && !request.repeat)
        return kExitPortLost;
    if (writeFailed > 0 && !request.repeat)
        return kExitWriteFailed;
    return runs > 0 && acknowledged == runs ? kExitAcknowledged : kExitNotAcknowledged;
}

} // namespace

ConfigureRequest ConfigureCommand::Parse(const QStringList& arguments, bool demo)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Configure a QB-ORBEX module: send the chosen settings paced as the window does, then "
        "check for \"MOD\" one second after the last command.\n"
        "Several ports (--port again, or --all) run at the same time, each with its own pauses, "
        "check and record line; one line per port as it finishes (COM number, device, verdict, "
        "first answer line), then a summary.\n"
        "Exit status: 0 acknowledged (every port), 1 not acknowledged, 2 usage error, 3 a port "
        "cannot be opened, 4 a device went away, 5 a write to a port failed or timed out (3 "
        "before 4 before 5 before 1)."));
    parser.addOptions(ParameterChoice::Options());
    QList<QCommandLineOption> line = LineOptions::Options();
    line[0].setDescription(QStringLiteral("PC port: COM1-COM254 or a device path such as "
                                          "/dev/ttyUSB0; give it again for more ports, configured "
                                          "at the same time."));
    parser.addOptions(line);
    parser.addOption({QStringLiteral("all"),
                      QStringLiteral("Configure every port the ports subcommand lists at the same "
                                     "time (busy ports and the kernel's console are skipped).")});
    parser.addOption({QStringLiteral("repeat"),
                      QStringLiteral("Configure one module after another: Enter, or the port "
                                     "coming back, starts the next; Ctrl+C ends with a summary.")});
    parser.addOption({QStringLiteral("json"),
                      QStringLiteral("One JSON object per port and run on standard output (JSON "
                                     "Lines): com, path, line, commands, verdict, received, "
                                     "error.")});
    parser.addOption(CommandLine::RecordOption());
    CommandLine::Parse(parser, arguments, QStringLiteral("configure"), 0, 0);
    ConfigureRequest request;
    if (parser.isSet(QStringLiteral("help"))) {
        request.help = true;
        request.helpText = CommandLine::SubcommandHelp(parser, QStringLiteral("configure"));
        return request;
    }
    demo = demo || parser.isSet(QStringLiteral("demo"));
    request.selections = ParameterChoice::FromParser(parser);
    request.line = LineOptions::FromParser(parser, demo);
    request.all = parser.isSet(QStringLiteral("all"));
    if (request.all && parser.isSet(QStringLiteral("port")))
        throw UsageError{QStringLiteral("--all cannot go with --port: it takes every port listed")};
    if (parser.values(QStringLiteral("port")).size() > 1) {
        request.ports = LineOptions::GivenPorts(parser, request.line);
        if (request.ports.size() < 2) {
            // One device named twice is one port, by the name it was first given.
            request.line = request.ports.constFirst();
            request.ports.clear();
        }
    }
    request.repeat = parser.isSet(QStringLiteral("repeat"));
    request.json = parser.isSet(QStringLiteral("json"));
    request.recordPath = CommandLine::RecordPath(parser, demo);
    return request;
}

int ConfigureCommand::Run(const ConfigureRequest& request, RunClock& clock)
{
    CommandTable table;
    CommandBuilder::Build(table, request.selections);
    const QByteArrayList lines = ConfigurationRun::Lines(table);
    if (request.all || request.ports.size() > 1)
        return RunBench(request, lines, clock);
    return RunOnePort(request, lines, clock);
}

} // namespace cli
