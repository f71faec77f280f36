#include "cli/ConfigureCommand.h"

#include "cli/CommandLine.h"
#include "cli/ConsoleReceiver.h"
#include "cli/ExitStatus.h"
#include "cli/ParameterChoice.h"
#include "cli/PortSession.h"
#include "cli/StopSignal.h"
#include "cli/WrittenLines.h"
#include "module/ConfigurationRun.h"
#include "record/ConfigurationRecord.h"
#include "serial/CComm.h"

#include <QCommandLineParser>

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace cli {
namespace {

constexpr std::chrono::milliseconds kDevicePollInterval{200};

bool StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void Say(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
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
            .arg(port.PortName())
            .arg(port.Config().dwBaudRate));
}

struct Outcome {
    const char* verdict;
    int exitStatus;
};

// One run on an open port: the commands, paced, then the check one second after the last one.
Outcome RunOnce(const CommandTable& table, PortSession& port, ConsoleReceiver& receiver,
                const QString& recordPath)
{
    RecordEntry entry = port.NewRecordEntry();
    const QByteArrayList lines = ConfigurationRun::Lines(table);
    receiver.BeginRun();

    const int lostFd = receiver.LinkLostDescriptor();
    auto pause = [&](std::chrono::milliseconds duration) {
        return !receiver.LinkLost() && StopSignal::Sleep(duration, lostFd);
    };
    WrittenLines written(
        [](const char* bytes, unsigned count) { return g_comm.WritePort(bytes, count); },
        [&receiver] { return receiver.LinkLost(); });
    auto write = [&written](const char* bytes, unsigned count) {
        return written.Write(bytes, count);
    };
    int sent = 0;
    const bool progress = StderrIsTerminal();
    auto starting = [&](const QByteArray& line) {
        ++sent;
        if (progress)
            Say(QStringLiteral("[%1/%2] %3")
                    .arg(sent)
                    .arg(lines.size())
                    .arg(QString::fromLatin1(line.chopped(1))));
    };
    bool finished = ConfigurationRun::Transmit(table, write, pause, starting);
    if (finished)
        finished = pause(ConfigurationRun::AckCheckDelay());

    Outcome outcome{record::kAcknowledged, kExitAcknowledged};
    if (receiver.LinkLost())
        outcome = {record::kPortLost, kExitPortLost};
    else if (!finished)
        outcome = {record::kStopped, kExitNotAcknowledged};
    else if (!receiver.AckSeen())
        outcome = {record::kNotAcknowledged, kExitNotAcknowledged};
    entry.commands = written.Lines();
    entry.verdict = QString::fromLatin1(outcome.verdict);
    entry.received = receiver.RunText();
    PortSession::WriteRecord(recordPath, entry);
    return outcome;
}

void ReportVerdict(const Outcome& outcome, const PortSession& port, int module)
{
    const QString prefix = module > 0 ? QStringLiteral("module %1: ").arg(module) : QString();
    if (outcome.verdict == record::kPortLost)
        Say(prefix + QStringLiteral("port lost: %1 went away during the run").arg(port.PortName()));
    else
        Say(prefix + QString::fromLatin1(outcome.verdict));
    if (outcome.verdict == record::kNotAcknowledged)
        AdviseNotAcknowledged(port);
}

// A device that has just come back may still be settling (its permissions set, an earlier close
// finishing): a few tries before giving up.
bool OpenSoon(PortSession& port)
{
    constexpr int kTries = 10;
    for (int i = 0; i < kTries; ++i) {
        if (port.Open())
            return true;
        if (!StopSignal::Sleep(kDevicePollInterval))
            return false;
    }
    return false;
}

enum class Next { Module, End };

// Between two modules: Enter, or the port going away and coming back, brings the next one;
// Ctrl+C or the end of standard input ends the series.
Next WaitForNextModule(const PortSession& port, bool portWentAway)
{
    bool gone = portWentAway || !port.DeviceExists();
    Say(gone ? QStringLiteral("Waiting for %1 to come back (Ctrl+C ends)...").arg(port.PortName())
             : QStringLiteral("Connect the next module and press Enter, or unplug and replug "
                              "%1 (Ctrl+C ends)...")
                   .arg(port.PortName()));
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
        const bool exists = port.DeviceExists();
        if (!exists && !gone) {
            gone = true;
            Say(QStringLiteral("%1 went away; waiting for it to come back...")
                    .arg(port.PortName()));
        } else if (exists && gone) {
            return Next::Module;
        }
    }
}

} // namespace

ConfigureRequest ConfigureCommand::Parse(const QStringList& arguments, bool demo)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configure a QB-ORBEX module: send the chosen settings paced as the window "
                       "does, then check for \"MOD\" one second after the last command.\n"
                       "Exit status: 0 acknowledged, 1 not acknowledged, 2 usage error, 3 port "
                       "cannot be opened, 4 the device went away."));
    parser.addOptions(ParameterChoice::Options());
    parser.addOptions(LineOptions::Options());
    parser.addOption({QStringLiteral("repeat"),
                      QStringLiteral("Configure one module after another: Enter, or the port "
                                     "coming back, starts the next; Ctrl+C ends with a summary.")});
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
    request.repeat = parser.isSet(QStringLiteral("repeat"));
    request.recordPath = CommandLine::RecordPath(parser);
    return request;
}

int ConfigureCommand::Run(const ConfigureRequest& request)
{
    CommandTable table;
    CommandBuilder::Build(table, request.selections);

    ConsoleReceiver receiver(g_comm, ConsoleReceiver::Print::Yes);
    PortSession port(g_comm, request.line, receiver);
    if (!port.Open()) {
        Say(port.FailureText());
        return kExitCannotOpen;
    }
    if (!request.repeat) {
        const Outcome outcome = RunOnce(table, port, receiver, request.recordPath);
        ReportVerdict(outcome, port, 0);
        return outcome.exitStatus;
    }

    int configured = 0, acknowledged = 0;
    for (;;) {
        const Outcome outcome = RunOnce(table, port, receiver, request.recordPath);
        ++configured;
        if (outcome.verdict == record::kAcknowledged)
            ++acknowledged;
        ReportVerdict(outcome, port, configured);
        const bool lost = receiver.LinkLost();
        port.Close();
        if (WaitForNextModule(port, lost) == Next::End)
            break;
        // The port is back or Enter was pressed; a port that has just come back may need a moment
        // before it can be opened.
        bool opened = OpenSoon(port);
        while (!opened && !StopSignal::Stopped()) {
            if (!port.DeviceExists()) {
                if (WaitForNextModule(port, true) == Next::End)
                    break;
            } else {
                Say(port.FailureText());
                if (WaitForNextModule(port, false) == Next::End)
                    break;
            }
            opened = OpenSoon(port);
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

} // namespace cli
