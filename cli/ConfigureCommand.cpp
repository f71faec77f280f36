#include "cli/ConfigureCommand.h"

#include "cli/BenchStatus.h"
#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "cli/JsonReport.h"
#include "cli/ParameterChoice.h"
#include "cli/StandardOutput.h"
#include "cli/StopSignal.h"
#include "cli/UsageError.h"
#include "module/ConfigurationRun.h"
#include "module/Cp949.h"
#include "run/Bench.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace cli {
namespace {

// Lines of several threads on standard output and standard error do not mix.
std::mutex g_outputMutex;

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

// "COM1: write failed: No space left on device; the run stopped, 2 commands sent"
QString WriteFailureLine(const PortRun::Outcome& outcome, const PortSession& port)
{
    return QStringLiteral("%1: %2; the run stopped, %3 sent")
        .arg(port.Port().PortName(), outcome.error,
             outcome.sent.size() == 1 ? QStringLiteral("1 command")
                                      : QStringLiteral("%1 commands").arg(outcome.sent.size()));
}

QString WaitFailureLine(int error)
{
    return QStringLiteral("orbex-util: waiting failed: %1")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

// Said the same on one port and on many.
class CommonReport : public Bench::Report {
public:
    void WentAway(const PortSession& port) override
    {
        Say(QStringLiteral("%1 went away; waiting for it to come back...")
                .arg(port.Port().PortName()));
    }
    void CannotReopen(const PortSession& port) override { Say(port.FailureText()); }
    void WaitFailed(const PortSession&, int error) override { Say(WaitFailureLine(error)); }
};

// One port: the received text on standard output, a progress line per command on a terminal, the
// verdict ("module N: ..." in a series) and the advice on standard error; JSON in place of the
// received text.
class OnePortReport final : public CommonReport {
public:
    explicit OnePortReport(bool json) : m_json(json), m_progress(::isatty(STDERR_FILENO) == 1) {}

    void CannotOpen(const PortSession& port) override
    {
        Say(port.FailureText());
        if (m_json)
            Print(JsonReport::Line(
                JsonReport::Object(port, nullptr, QStringLiteral("cannot be opened"),
                                   {{QStringLiteral("error"), port.FailureText()}})));
    }
    void LineStarting(const PortSession&, int index, int count, const QByteArray& line) override
    {
        // The line's bytes are code page 949 (a Hangul ID); the terminal shows text.
        if (m_progress)
            Say(QStringLiteral("[%1/%2] %3")
                    .arg(index)
                    .arg(count)
                    .arg(Cp949::Decode(line.chopped(1))));
    }
    void Finished(const PortSession& port, const PortRun::Outcome& outcome, int module) override
    {
        const QString prefix = module > 0 ? QStringLiteral("module %1: ").arg(module) : QString();
        const QString name = port.Port().PortName();
        if (outcome.verdict == PortRun::Verdict::PortLost)
            Say(prefix + QStringLiteral("port lost: %1 went away during the run").arg(name));
        else if (outcome.verdict == PortRun::Verdict::WriteFailed)
            Say(prefix + WriteFailureLine(outcome, port));
        else if (!outcome.error.isEmpty())
            Say(prefix + QString::fromLatin1(outcome.RecordVerdict()) + QStringLiteral(": ") +
                outcome.error);
        else
            Say(prefix + QString::fromLatin1(outcome.RecordVerdict()));
        if (outcome.verdict == PortRun::Verdict::NotAcknowledged)
            // The error help's three points, in words.
            Say(QStringLiteral(
                    "The module did not answer \"MOD\". Check that:\n"
                    "  - the module's DIP switch is set to configuration mode,\n"
                    "  - the module is connected to %1 (--port),\n"
                    "  - the port's rate, %2 bit/s (--baud), is the module's UART rate.\n"
                    "`orbex-util find` tries every port at every rate and names the one "
                    "where the module answers.")
                    .arg(name)
                    .arg(port.Port().Config().dwBaudRate));
        if (m_json)
            Print(JsonReport::Line(JsonReport::Object(
                port, &outcome, {},
                module > 0 ? QJsonObject{{QStringLiteral("module"), module}} : QJsonObject{})));
    }
    void Waiting(const PortSession& port, bool gone) override
    {
        Say(gone ? QStringLiteral("Waiting for %1 to come back (Ctrl+C ends)...")
                       .arg(port.Port().PortName())
                 : QStringLiteral("Connect the next module and press Enter, or unplug and replug "
                                  "%1 (Ctrl+C ends)...")
                       .arg(port.Port().PortName()));
    }

private:
    bool m_json;
    bool m_progress;
};

// Many ports: one line per port on standard output as it finishes (COM number, device, verdict,
// first answer line, tab-separated; or its JSON), failures on standard error.
class ManyPortsReport final : public CommonReport {
public:
    ManyPortsReport(bool json, bool all) : m_json(json), m_all(all) {}

    void CannotOpen(const PortSession& port) override
    {
        const bool busy = port.Link().LastOpenFailure().Why() == serial::OpenFailure::Cause::Busy;
        // A busy port --all skipped is reported on standard output only.
        if (!(busy && m_all))
            Say(port.FailureText());
        PortLine(port, nullptr, busy ? QStringLiteral("busy") : QStringLiteral("cannot be opened"),
                 0);
    }
    void LineStarting(const PortSession&, int, int, const QByteArray&) override {}
    void Finished(const PortSession& port, const PortRun::Outcome& outcome, int module) override
    {
        if (outcome.verdict == PortRun::Verdict::WriteFailed)
            Say(WriteFailureLine(outcome, port));
        PortLine(port, &outcome, {}, module);
    }
    void Waiting(const PortSession&, bool) override {}

private:
    void PortLine(const PortSession& port, const PortRun::Outcome* outcome, const QString& verdict,
                  int module) const
    {
        if (m_json) {
            QJsonObject extra;
            if (module > 0)
                extra.insert(QStringLiteral("module"), module);
            if (!outcome)
                extra.insert(QStringLiteral("error"), port.FailureText());
            Print(JsonReport::Line(JsonReport::Object(port, outcome, verdict, extra)));
            return;
        }
        const int com = port.Port().ComNumber();
        QString line = (com > 0 ? QStringLiteral("COM%1").arg(com) : QStringLiteral("-")) +
                       QLatin1Char('\t') + port.Port().CanonicalDevice() + QLatin1Char('\t') +
                       (outcome ? QString::fromLatin1(outcome->RecordVerdict()) : verdict);
        if (outcome && !outcome->AnswerLine().isEmpty())
            line += QLatin1Char('\t') + outcome->AnswerLine();
        Print(line.toUtf8() + '\n');
    }

    bool m_json;
    bool m_all;
};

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
    const bool many = request.all || request.ports.size() > 1;
    // The ports are listed and the port map read once for every port.
    const auto directory = std::make_shared<const PortDirectory>();
    QList<LineRequest> ports = many ? request.ports : QList<LineRequest>{request.line};
    if (request.all && request.demoPorts > 0) {
        // Only the simulated modules: a demo never touches a real port.
        for (int i = 0; i < request.demoPorts; ++i) {
            LineRequest port = request.line;
            port.settings.port = i;
            port.devicePath.clear();
            ports << port;
        }
    } else if (request.all) {
        // Every port the ports subcommand lists, but the kernel's console: a module is never on
        // it, and what is written there lands on the machine's console.
        ports = LineOptions::DiscoveredPorts(request.line, *directory, [](const QString& device) {
            Say(QStringLiteral("%1: skipped, it is the kernel's console").arg(device));
        });
    }
    if (ports.isEmpty()) {
        Say(QStringLiteral("No serial port is listed; give ports with --port."));
        return kExitCannotOpen;
    }

    Bench::Setup setup;
    setup.repeat = request.repeat;
    setup.inputFd = request.repeat ? STDIN_FILENO : -1;
    setup.run.recordPath = request.recordPath;
    setup.run.stopFd = StopSignal::Descriptor();
    setup.run.warn = &CommandLine::WarnRecordNotWritten;
    setup.run.directory = directory;
    if (!many && !request.json)
        setup.run.print = [](const QString& text) {
            // Standard output gone (a closed pipe: SIGPIPE is ignored) stops the run as Ctrl+C
            // would, at its next step, never between two characters.
            if (!Print(text.toUtf8()))
                StopSignal::Request();
        };
    OnePortReport onePort(request.json);
    ManyPortsReport manyPorts(request.json, request.all);
    Bench::Report& report = many ? static_cast<Bench::Report&>(manyPorts) : onePort;
    if (many && request.repeat)
        Say(QStringLiteral("Press Enter for the next module on every port; a port unplugged and "
                           "replugged starts its next by itself (Ctrl+C ends)..."));
    const BenchCounts counts = BenchCounts::Of(Bench(clock, setup, report).Run(ports, lines));
    // The summary counts every port; the status tells a script the worst that happened.
    if (many)
        Say(BenchStatus::Summary(counts, request.all, request.repeat));
    else if (request.repeat && counts.ran > 0)
        Say(QStringLiteral("configured %1, acknowledged %2, not acknowledged %3")
                .arg(counts.runs)
                .arg(counts.acknowledged)
                .arg(counts.runs - counts.acknowledged));
    return BenchStatus::ExitStatus(counts, request.all, request.repeat);
}

} // namespace cli
