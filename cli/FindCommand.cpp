/*
 * Implements find: each chosen port is scanned in turn, and on each port the rates are tried in
 * RateOrder's order. Each try opens the port, sends the show-settings line and waits for the
 * acknowledgement. TryRate fills the port's PortResult as it goes, and ScanPort stops at the first
 * try that ends other than NotFound. Run prints one result per port, can save the first port found
 * into config.ini, and picks the exit status. Read must fill m_request first; the ports come from
 * --port, the simulated COM1 or the listing.
 */
#include "cli/FindCommand.h"

#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "cli/ReportWriter.h"
#include "cli/StopSignal.h"
#include "cli/UsageError.h"
#include "module/ConfigurationRun.h"
#include "module/ModuleCommands.h"
#include "ports/PortDirectory.h"
#include "ports/SettingsFile.h"
#include "record/ConfigurationRecord.h"
#include "run/PortDescription.h"
#include "run/PortRun.h"
#include "serial/CComm.h"
#include "serial/KernelConsole.h"
#include "serial/LineConfig.h"
#include "serial/PortMap.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace cli {
namespace {

constexpr std::uint32_t kFactoryRate = 115200; // a module fresh from the factory

// Every rate in g_baudRates, joined with commas, for the --rates error message and the option's
// description.
QString RateList()
{
    QStringList names;
    for (std::uint32_t rate : g_baudRates)
        names << QString::number(rate);
    return names.join(QLatin1Char(','));
}

// Returns the rate's index in g_baudRates, which is the settings' baud code; an absent rate would
// give g_baudRates.size(), but every caller passes a rate drawn from that list.
int BaudCode(std::uint32_t rate)
{
    const auto* found = std::find(g_baudRates.begin(), g_baudRates.end(), rate);
    return static_cast<int>(found - g_baudRates.begin());
}

void Say(const QString& text)
{
    ReportWriter::Say(text);
}

enum class Outcome { Found, NotFound, Busy, CannotOpen, Lost, WriteFailed, Stopped, Skipped };

// One port's result, filled across tries: opened, comNumber, device and json may come from an
// earlier try than the one that decided outcome.
struct PortResult {
    Outcome outcome = Outcome::NotFound;
    bool opened = false;  // at least one try got the port
    qint64 comNumber = 0; // as PortDescription gives it
    QString device;       // the device itself, links resolved
    std::uint32_t rate = 0;
    QString answer;
    QString failure;  // why the port could not be opened
    QJsonObject json; // the port and its last try, for --json
};

QString DeviceOf(const PortDescription& port)
{
    QString device = port.CanonicalDevice();
    return device.isEmpty() ? QStringLiteral("-") : device;
}

// NotFound breaks out of the switch, so the switch still covers every enumerator and the function
// returns "not found".
QString Word(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Found:
        return QStringLiteral("found");
    case Outcome::NotFound:
        break;
    case Outcome::Busy:
        return QStringLiteral("busy");
    case Outcome::CannotOpen:
        return QStringLiteral("cannot be opened");
    case Outcome::Lost:
        return QStringLiteral("port lost");
    case Outcome::WriteFailed:
        return QStringLiteral("write failed");
    case Outcome::Stopped:
        return QStringLiteral("stopped");
    case Outcome::Skipped:
        return QStringLiteral("skipped");
    }
    return QStringLiteral("not found");
}

// One line on standard output per port: tab-separated COM number, device, what was found; or,
// with --json, the port's object.
void PrintResult(const PortResult& result, const ReportWriter& writer)
{
    // The JSON object always gets a verdict, gets rate and answer only when found, and gets error
    // only when a failure was kept; the text line grows from three fields to five when found.
    QJsonObject object = result.json;
    object.insert(QStringLiteral("verdict"), Word(result.outcome));
    if (result.outcome == Outcome::Found) {
        object.insert(QStringLiteral("rate"), static_cast<qint64>(result.rate));
        object.insert(QStringLiteral("answer"), result.answer);
    }
    if (!result.failure.isEmpty())
        object.insert(QStringLiteral("error"), result.failure);
    QStringList fields{ReportWriter::ComColumn(result.comNumber), result.device,
                       Word(result.outcome)};
    if (result.outcome == Outcome::Found)
        fields << QString::number(result.rate) << result.answer;
    writer.Result(fields, object);
}

// One try: the port opened at `rate`, the show-settings command, one second for "MOD", closed.
// Returns the outcome of the try; NotFound when the port answered nothing.
Outcome TryRate(const LineRequest& target, std::uint32_t rate, bool firstTry,
                const QString& recordPath, RunClock& clock,
                const std::shared_ptr<const PortDirectory>& directory, PortResult& result)
{
    // Each try works on a copy of the port whose only difference is the baud code.
    LineRequest line = target;
    line.settings.baud = BaudCode(rate);
    PortRun::Setup setup;
    setup.recordPath = recordPath;
    setup.stopFd = StopSignal::Descriptor();
    setup.warn = &CommandLine::WarnRecordNotWritten;
    setup.directory = directory;
    PortRun run(g_comm, clock, line, setup);
    const PortSession& port = run.Session();
    // Port and device are set before opening, so a port that never opens still reports its COM
    // number and device.
    result.comNumber = port.Port().ComNumber();
    result.device = DeviceOf(port.Port());
    // Until some try opens the port, json describes the port alone; after that each try's object,
    // with its outcome, replaces it.
    if (!result.opened)
        result.json = ReportWriter::PortObject(port.Port(), nullptr);
    if (!run.Open()) {
        switch (run.OpenFailure().Why()) {
        case serial::OpenFailure::Cause::Busy:
            // Who holds it, when that is known, goes with the result.
            result.failure = port.FailureText().section(QLatin1Char('\n'), 1);
            return Outcome::Busy;
        case serial::OpenFailure::Cause::NoDevice:
            // A missing device on a later try means the port was there for the first try and has
            // since gone, so it counts as lost; on the first try it counts as a port that cannot
            // be opened.
            if (!firstTry)
                return Outcome::Lost;
            [[fallthrough]];
        default:
            result.failure = port.FailureText();
            return Outcome::CannotOpen;
        }
    }
    result.opened = true;
    result.device = DeviceOf(port.Port()); // the device opened, whatever its link names later
    // The progress line goes to standard error only when standard error is a terminal.
    if (::isatty(STDERR_FILENO) == 1)
        Say(QStringLiteral("%1 at %2 bit/s...").arg(port.Port().PortName()).arg(rate));

    // This is the only line find sends, and ConfigurationRun's acknowledgement delay is the wait.
    const PortRun::Outcome outcome =
        run.Send(QByteArray(module::kShowSettingsLine), ConfigurationRun::AckCheckDelay());
    // The port is closed after every try, because the next rate reopens it with another baud code.
    run.Close();
    result.json = ReportWriter::PortObject(port.Port(), &outcome);
    switch (outcome.verdict) {
    case PortRun::Verdict::PortLost:
        return Outcome::Lost;
    case PortRun::Verdict::WriteFailed:
        // The port takes nothing: another rate would fare no better.
        result.failure = outcome.error;
        return Outcome::WriteFailed;
    case PortRun::Verdict::Stopped:
        result.failure = outcome.error; // why, when no signal asked for it
        return Outcome::Stopped;
    case PortRun::Verdict::Acknowledged:
        result.rate = rate;
        result.answer = outcome.AnswerLine();
        return Outcome::Found;
    // Silence is the one verdict that lets ScanPort go on to the next rate.
    case PortRun::Verdict::NotAcknowledged:
        break;
    }
    return Outcome::NotFound;
}

PortResult ScanPort(const LineRequest& target, const QList<std::uint32_t>& rates,
                    const QString& recordPath, RunClock& clock,
                    const std::shared_ptr<const PortDirectory>& directory)
{
    PortResult result;
    // The kernel's console is never written to: not a single try.
    const PortDescription port(target, directory);
    // A console port is reported as skipped with no try at all, so opened stays false for it.
    if (KernelConsole::IsConsole(port.DevicePath())) {
        result.comNumber = port.ComNumber();
        result.device = DeviceOf(port);
        result.outcome = Outcome::Skipped;
        return result;
    }
    // The stop check comes before each try; only index 0 is the first try, which decides how a
    // missing device is read.
    for (qsizetype i = 0; i < rates.size(); ++i) {
        if (StopSignal::Stopped()) {
            result.outcome = Outcome::Stopped;
            return result;
        }
        const Outcome outcome =
            TryRate(target, rates[i], i == 0, recordPath, clock, directory, result);
        // Busy, cannot open, lost, write failed, stopped and found each end the port's scan at
        // once; no later rate is tried.
        if (outcome != Outcome::NotFound) {
            result.outcome = outcome;
            return result;
        }
    }
    result.outcome = Outcome::NotFound;
    return result;
}

// config.ini gets the port and rate found, with the line settings the find used (config.ini's,
// or the options given over them), so the window and configure reach the module as find did.
// False when config.ini was not written.
bool Save(const PortResult& found, const PortSettings& line)
{
    // A module found was on a port that opened, so its number, when it has one, is the map's.
    if (found.comNumber <= 0 || found.comNumber > PortMap::kMaxComNumber) {
        Say(QStringLiteral("--save: %1 has no COM number, so config.ini is left as it is (a comN "
                           "link in the ports folder gives it one)")
                .arg(found.device));
        return false;
    }
    PortSettings settings = line;
    // The settings' port counts from 0, so COM3 is stored as 2.
    settings.port = static_cast<std::int32_t>(found.comNumber - 1);
    settings.baud = BaudCode(found.rate);
    SettingsFile::Failure failure;
    if (!SettingsFile().Save(settings, &failure)) {
        const QString reason = QString::fromLocal8Bit(failure.reason.c_str());
        // fileChanged tells whether config.ini may now differ from what it held, and that decides
        // which advice is given.
        Say(failure.fileChanged
                ? QStringLiteral("--save: config.ini could not be written (%1), and what it held "
                                 "could not be put back: check it")
                      .arg(reason)
                : QStringLiteral("--save: config.ini could not be written (%1); it is left as it "
                                 "was")
                      .arg(reason));
        return false;
    }
    // The confirmation describes the line from the settings as they were saved.
    LineConfig config{};
    MakeLineConfig(settings, &config);
    Say(QStringLiteral("config.ini: COM%1, %2, saved")
            .arg(found.comNumber)
            .arg(RecordEntry::DescribeLine(config)));
    return true;
}

} // namespace

// Example: "115200, 9600,115200" gives 115200 then 9600, because items are trimmed, duplicates
// dropped and order kept. An empty item, as from "" or a trailing comma, fails toUInt and throws
// UsageError, and so does any number not in g_baudRates.
QList<std::uint32_t> FindCommand::ParseRates(const QString& list)
{
    QList<std::uint32_t> rates;
    for (const QString& item : list.split(QLatin1Char(','))) {
        bool ok = false;
        const std::uint32_t rate = item.trimmed().toUInt(&ok);
        if (!ok || std::find(g_baudRates.begin(), g_baudRates.end(), rate) == g_baudRates.end())
            throw UsageError{
                QStringLiteral("--rates \"%1\" is not a rate; it takes a comma list of "
                               "%2")
                    .arg(item, RateList())};
        if (!rates.contains(rate))
            rates << rate;
    }
    return rates;
}

// Example: first 9600 with every rate allowed gives 9600, 115200, then the rest of g_baudRates
// from its end to its start. A first rate that is not allowed is left out, and no rate appears
// twice.
QList<std::uint32_t> FindCommand::RateOrder(std::uint32_t first,
                                            const QList<std::uint32_t>& allowed)
{
    QList<std::uint32_t> order;
    auto add = [&](std::uint32_t rate) {
        if (allowed.contains(rate) && !order.contains(rate))
            order << rate;
    };
    add(first);
    add(kFactoryRate);
    for (auto rate = g_baudRates.rbegin(); rate != g_baudRates.rend(); ++rate)
        add(*rate);
    return order;
}

// The first answer line of a received text, worked out the way a run's outcome does it.
QString FindCommand::AnswerLine(const QString& received)
{
    PortRun::Outcome outcome;
    outcome.received = received;
    return outcome.AnswerLine();
}

FindCommand::FindCommand()
    : Command(
          QStringLiteral("find"),
          QStringLiteral(
              "Look for a QB-ORBEX module: on each port, at each rate, send the show-settings "
              "command (ORBEXSS00) and wait one second for \"MOD\". Nothing else is sent.\n"
              "Ports: those given with --port, else every port Port Setting lists; a port another "
              "program holds is reported busy and not touched.\n"
              "Rates: config.ini's first, then 115200, then the others from high to low. Each try "
              "takes about 1.1 s, so a full scan of one silent port takes about 11 x 1.1 s = 12 s; "
              "--rates makes it shorter.\n"
              "Output: one line per port, tab-separated: COM number, device, then \"found\", the "
              "rate and the module's first answer line, or \"not found\", \"busy\", \"cannot be "
              "opened\", \"port lost\", \"write failed\", \"stopped\".\n"
              "Exit status: 0 a module answered on some port, 1 none did, 2 usage error, 3 no port "
              "could be opened."))
{
}

void FindCommand::AddOptions(QCommandLineParser& parser) const
{
    QList<QCommandLineOption> line = LineOptions::Options(false);
    // The first of these options is taken to be --port; only its description changes here.
    line[0].setDescription(QStringLiteral("A port to scan: COM1-COM254 or a device path; give it "
                                          "again for more ports (default: every port listed)."));
    parser.addOptions(line);
    parser.addOption({QStringLiteral("rates"),
                      QStringLiteral("Try only these rates, a comma list of %1.")
                          .arg(RateList().replace(QLatin1Char(','), QStringLiteral(", "))),
                      QStringLiteral("LIST")});
    parser.addOption({QStringLiteral("save"),
                      QStringLiteral("Save the port and rate found into config.ini, as Port "
                                     "Setting does (the other settings stay).")});
    parser.addOption({QStringLiteral("json"),
                      QStringLiteral("One JSON object per port on standard output (JSON Lines): "
                                     "com, path, line, commands, verdict, received, and rate and "
                                     "answer when found.")});
    parser.addOption(CommandLine::RecordOption());
}

void FindCommand::Read(const QCommandLineParser& parser, bool demo)
{
    FindRequest& request = m_request;
    request.line = LineOptions::FromParser(parser, demo, false);
    if (demo) {
        // With --demo the only port scanned is the simulated one, and --port values are not read.
        request.ports << request.line; // COM1, the simulated module
    } else {
        // Without --port, ports stays empty and Run scans the listed ports instead.
        request.ports = LineOptions::GivenPorts(parser, request.line);
    }
    request.rates = parser.isSet(QStringLiteral("rates"))
                        ? ParseRates(parser.value(QStringLiteral("rates")))
                        : QList<std::uint32_t>(g_baudRates.begin(), g_baudRates.end());
    request.save = parser.isSet(QStringLiteral("save"));
    request.json = parser.isSet(QStringLiteral("json"));
    if (request.save && demo)
        throw UsageError{QStringLiteral("--save cannot go with --demo, whose COM1 lasts only as "
                                        "long as the command")};
    request.recordPath = CommandLine::RecordPath(parser, demo);
}

int FindCommand::Run(const Context& context)
{
    const FindRequest& request = m_request;
    RunClock& clock = context.clock;
    const ReportWriter writer(request.json);
    // The ports are listed and the port map read once for the whole scan.
    const auto directory = std::make_shared<const PortDirectory>();
    QList<LineRequest> ports = request.ports;
    QString discoveryFailure;
    if (ports.isEmpty()) {
        ports = LineOptions::Distinct(LineOptions::DiscoveredPorts(request.line, *directory),
                                      directory->Map());
        // The ports that could be listed are still scanned; the failure is told first.
        discoveryFailure = directory->Failure();
        if (!discoveryFailure.isEmpty())
            Say(discoveryFailure);
    }
    if (ports.isEmpty()) {
        Say(QStringLiteral("No serial port is listed; give one with --port."));
        return kExitCannotOpen;
    }
    LineConfig config{};
    // The rate these line settings give becomes the first rate tried.
    MakeLineConfig(request.line.settings, &config);
    const QList<std::uint32_t> rates = RateOrder(config.dwBaudRate, request.rates);

    bool anyOpened = false;
    bool writeFailed = false;
    std::optional<PortResult> firstFound;
    int found = 0;
    // Ports are scanned one after another, and each result is printed as soon as its scan ends.
    for (const LineRequest& port : ports) {
        const PortResult result = ScanPort(port, rates, request.recordPath, clock, directory);
        anyOpened = anyOpened || result.opened;
        PrintResult(result, writer);
        // A busy port's failure holds only the lines after the first, while a port that cannot be
        // opened gives the whole text.
        if ((result.outcome == Outcome::CannotOpen || result.outcome == Outcome::Busy) &&
            !result.failure.isEmpty())
            Say(result.failure);
        if ((result.outcome == Outcome::WriteFailed || result.outcome == Outcome::Stopped) &&
            !result.failure.isEmpty())
            Say(result.device + QStringLiteral(": ") + result.failure);
        writeFailed = writeFailed || result.outcome == Outcome::WriteFailed;
        if (result.outcome == Outcome::Found) {
            ++found;
            if (!firstFound)
                firstFound = result;
        }
        // A stop ends the whole scan, and the ports after this one get no result line.
        if (result.outcome == Outcome::Stopped)
            break;
    }

    // saved stays true when --save is absent, so only a failed save turns a found module into exit
    // 1.
    bool saved = true;
    if (request.save) {
        if (firstFound)
            saved = Save(*firstFound, request.line.settings);
        else
            Say(QStringLiteral("--save: no module was found, so config.ini is left as it is"));
    }
    // The exit order is found, then stopped, then no port opened (3), then write failed (5), else
    // not acknowledged (1). Example: one busy port and one silent port give 1, because the silent
    // one opened.
    if (found > 0)
        return saved ? kExitAcknowledged : kExitNotAcknowledged;
    if (StopSignal::Stopped())
        return kExitNotAcknowledged;
    if (!anyOpened)
        return kExitCannotOpen;
    // A port that took nothing was never asked: that is no module that stayed silent.
    if (writeFailed)
        return kExitWriteFailed;
    Say(QStringLiteral("No module answered \"MOD\". Check that the module's DIP switch is set to "
                       "configuration mode and that it is connected and powered."));
    // Ports that could not be listed were never tried: that is no "none answered".
    return discoveryFailure.isEmpty() ? kExitNotAcknowledged : kExitCannotOpen;
}

} // namespace cli
