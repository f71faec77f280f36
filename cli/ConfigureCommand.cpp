/*
 * Runs the configure subcommand in three steps: AddOptions declares its options, Read turns the
 * parsed options into m_request, and Run uses that request. Run builds the command lines from the
 * selections and picks the ports: one line, the --port list, the simulated modules or the listed
 * ports. It hands them to a Bench whose events go to a ConfigureReport, then turns the bench's
 * counts into a summary and an exit status. One PortDirectory is shared by discovery and every
 * port's run.
 */
#include "cli/ConfigureCommand.h"

#include "cli/BenchStatus.h"
#include "cli/CommandLine.h"
#include "cli/ConfigureReport.h"
#include "cli/ExitStatus.h"
#include "cli/ParameterChoice.h"
#include "cli/StopSignal.h"
#include "cli/UsageError.h"
#include "module/ConfigurationRun.h"

#include <unistd.h>

namespace cli {

ConfigureCommand::ConfigureCommand()
    : Command(
          QStringLiteral("configure"),
          QStringLiteral(
              "Configure a QB-ORBEX module: send the chosen settings paced as the window does, "
              "then "
              "check for \"MOD\" one second after the last command.\n"
              "Several ports (--port again, or --all) run at the same time, each with its own "
              "pauses, "
              "check and record line; one line per port as it finishes (COM number, device, "
              "verdict, "
              "first answer line), then a summary.\n"
              "Exit status: 0 acknowledged (every port), 1 not acknowledged, 2 usage error, 3 a "
              "port "
              "cannot be opened, 4 a device went away, 5 a write to a port failed or timed out (3 "
              "before 4 before 5 before 1)."))
{
}

void ConfigureCommand::AddOptions(QCommandLineParser& parser) const
{
    parser.addOptions(ParameterChoice::Options());
    QList<QCommandLineOption> line = LineOptions::Options();
    // The first of LineOptions::Options() is taken to be --port, the option Read counts; only its
    // description changes here.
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
}

void ConfigureCommand::Read(const QCommandLineParser& parser, bool demo)
{
    ConfigureRequest& request = m_request;
    request.selections = ParameterChoice::FromParser(parser);
    request.line = LineOptions::FromParser(parser, demo);
    request.all = parser.isSet(QStringLiteral("all"));
    // --all takes its ports from the listing, so a --port beside it would go unused; it is refused
    // before anything is sent.
    if (request.all && parser.isSet(QStringLiteral("port")))
        throw UsageError{QStringLiteral("--all cannot go with --port: it takes every port listed")};
    // With one --port, request.line from FromParser already names the port and ports stays empty.
    // Example: two --port values that are two names of one device give GivenPorts one entry, so
    // the run falls back to one port and Run's `many` is false.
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
}

int ConfigureCommand::Run(const Context& context)
{
    const ConfigureRequest& request = m_request;
    CommandTable table;
    CommandBuilder::Build(table, request.selections);
    const QByteArrayList lines = ConfigurationRun::Lines(table);
    // --all counts as many ports even when the listing yields just one, so its report and summary
    // keep the many-port form.
    const bool many = request.all || request.ports.size() > 1;
    // The ports are listed and the port map read once for every port.
    const auto directory = std::make_shared<const PortDirectory>();
    // With --all, request.ports is empty because Read refuses --port beside it, so the simulated
    // modules below are appended to an empty list.
    QList<LineRequest> ports = many ? request.ports : QList<LineRequest>{request.line};
    QString discoveryFailure;
    if (request.all && context.demoPorts > 0) {
        // Only the simulated modules: a demo never touches a real port.
        for (int i = 0; i < context.demoPorts; ++i) {
            LineRequest port = request.line;
            // Port numbers here count from 0: demoPorts 3 gives ports 0, 1 and 2, that is COM1 to
            // COM3; the cleared path leaves each one named by its number.
            port.settings.port = i;
            port.devicePath.clear();
            ports << port;
        }
    } else if (request.all) {
        // Every port the ports subcommand lists, but the kernel's console: a module is never on
        // it, and what is written there lands on the machine's console.
        ports = LineOptions::DiscoveredPorts(request.line, *directory, [](const QString& device) {
            ReportWriter::Say(
                QStringLiteral("%1: skipped, it is the kernel's console").arg(device));
        });
        // The ports that could be listed still run; those that could not count as not opened.
        discoveryFailure = directory->Failure();
        if (!discoveryFailure.isEmpty())
            ReportWriter::Say(discoveryFailure);
    }
    // An empty list never reaches a bench and gets exit 3, as for a port that cannot be opened.
    if (ports.isEmpty()) {
        ReportWriter::Say(QStringLiteral("No serial port is listed; give ports with --port."));
        return kExitCannotOpen;
    }

    Bench::Setup setup;
    setup.repeat = request.repeat;
    // Standard input is read only for --repeat, whose Enter starts the next module; -1 leaves it
    // unread.
    setup.inputFd = request.repeat ? STDIN_FILENO : -1;
    setup.run.recordPath = request.recordPath;
    // Every port's run watches this one stop descriptor, so a single stop request ends them all at
    // their next step.
    setup.run.stopFd = StopSignal::Descriptor();
    setup.run.warn = &CommandLine::WarnRecordNotWritten;
    setup.run.directory = directory;
    // Received text goes to standard output only for one port without --json; otherwise standard
    // output carries the result lines or JSON objects.
    if (!many && !request.json)
        setup.run.print = [](const QString& text) {
            // A failed write is kept for the exit status; a closed pipe stops the run at its next
            // step (StandardOutput), never between two characters.
            ReportWriter::PrintReceived(text);
        };
    ConfigureReport report(many ? ConfigureReport::Ports::Many : ConfigureReport::Ports::One,
                           request.json, request.all);
    // With many ports the prompt is said once here, because ConfigureReport::Waiting says nothing
    // for many ports.
    if (many && request.repeat)
        ReportWriter::Say(QStringLiteral("Press Enter for the next module on every port; a port "
                                         "unplugged and replugged starts its next by itself "
                                         "(Ctrl+C ends)..."));
    const BenchCounts counts =
        BenchCounts::Of(Bench(context.clock, setup, report).Run(ports, lines));
    // The summary counts every port; the status tells a script the worst that happened.
    if (many)
        ReportWriter::Say(BenchStatus::Summary(counts, request.all, request.repeat));
    else if (request.repeat && counts.ran > 0)
        ReportWriter::Say(QStringLiteral("configured %1, acknowledged %2, not acknowledged %3")
                              .arg(counts.runs)
                              .arg(counts.acknowledged)
                              .arg(counts.runs - counts.acknowledged));
    // A listing failure wins over the bench's status, because ports that could not be listed were
    // never configured.
    return discoveryFailure.isEmpty() ? BenchStatus::ExitStatus(counts, request.all, request.repeat)
                                      : kExitCannotOpen;
}

} // namespace cli
