#include "cli/SendCommand.h"

#include "cli/CommandLine.h"
#include "cli/ConsoleReceiver.h"
#include "cli/ExitStatus.h"
#include "cli/PortSession.h"
#include "cli/StopSignal.h"
#include "cli/UsageError.h"
#include "cli/WrittenLines.h"
#include "module/ConfigurationRun.h"
#include "module/Cp949.h"
#include "module/ModuleCommands.h"
#include "record/ConfigurationRecord.h"
#include "serial/CComm.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {

QByteArray SendCommand::LineFor(const QString& command)
{
    if (command == QLatin1String("factory-default"))
        return module::kFactoryDefaultLine;
    if (command == QLatin1String("show-settings"))
        return module::kShowSettingsLine;
    if (command == QLatin1String("show-commands"))
        return module::kShowCommandsLine;
    const bool control = std::any_of(command.begin(), command.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
    });
    if (command.isEmpty() || control)
        throw UsageError{QStringLiteral("send: COMMAND takes factory-default, show-settings, "
                                        "show-commands or a raw line without control characters")};
    const std::optional<QByteArray> bytes = Cp949::EncodeExactly(command);
    if (!bytes)
        throw UsageError{QStringLiteral("send: the raw line has characters that code page 949 "
                                        "cannot carry")};
    if (bytes->size() > kMaxLineBytes)
        throw UsageError{QStringLiteral("send: the raw line is %1 bytes; it takes at most %2")
                             .arg(bytes->size())
                             .arg(kMaxLineBytes)};
    return *bytes + '\n';
}

SendRequest SendCommand::Parse(const QStringList& arguments, bool demo)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Send one command to the module and print its reply.\n"
                       "Exit status: 0 \"MOD\" came back, 1 it did not, 2 usage error, 3 port "
                       "cannot be opened, 4 the device went away."));
    parser.addPositionalArgument(
        QStringLiteral("COMMAND"),
        QStringLiteral("factory-default, show-settings, show-commands, or a raw line (at most 99 "
                       "bytes; an LF is added)."));
    parser.addOptions(LineOptions::Options());
    parser.addOption({QStringLiteral("wait"),
                      QStringLiteral("Seconds to wait for the reply (default 1)."),
                      QStringLiteral("SECONDS"), QStringLiteral("1")});
    parser.addOption(CommandLine::RecordOption());
    CommandLine::Parse(parser, arguments, QStringLiteral("send"), 1, 1);
    SendRequest request;
    if (parser.isSet(QStringLiteral("help"))) {
        request.help = true;
        request.helpText = CommandLine::SubcommandHelp(parser, QStringLiteral("send"));
        return request;
    }
    demo = demo || parser.isSet(QStringLiteral("demo"));
    request.line = LineFor(parser.positionalArguments().first());
    bool ok = false;
    const QString waitText = parser.value(QStringLiteral("wait"));
    const double seconds = waitText.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > kMaxWaitSeconds)
        throw UsageError{
            QStringLiteral("--wait \"%1\" is not a time; it takes seconds from 0 to %2")
                .arg(waitText)
                .arg(kMaxWaitSeconds)};
    request.waitMs = static_cast<int>(std::lround(seconds * 1000));
    request.port = LineOptions::FromParser(parser, demo);
    request.recordPath = CommandLine::RecordPath(parser);
    return request;
}

int SendCommand::Run(const SendRequest& request)
{
    ConsoleReceiver receiver(g_comm, ConsoleReceiver::Print::Yes);
    PortSession port(g_comm, request.port, receiver);
    if (!port.Open()) {
        std::fprintf(stderr, "%s\n", qPrintable(port.FailureText()));
        return kExitCannotOpen;
    }
    RecordEntry entry = port.NewRecordEntry();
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
    bool finished = ConfigurationRun::SendFixed(request.line.constData(), write, pause);
    if (finished)
        finished = pause(std::chrono::milliseconds(request.waitMs));

    int status = kExitAcknowledged;
    const char* verdict = record::kAcknowledged;
    if (receiver.LinkLost()) {
        status = kExitPortLost;
        verdict = record::kPortLost;
        std::fprintf(stderr, "port lost: %s went away\n", qPrintable(port.PortName()));
    } else if (!finished) {
        status = kExitNotAcknowledged;
        verdict = record::kStopped;
    } else if (!receiver.AckSeen()) {
        status = kExitNotAcknowledged;
        verdict = record::kNotAcknowledged;
        std::fprintf(stderr, "no \"MOD\" came back within the wait\n");
    }
    entry.commands = written.Lines();
    entry.verdict = QString::fromLatin1(verdict);
    entry.received = receiver.RunText();
    PortSession::WriteRecord(request.recordPath, entry);
    std::fflush(stdout);
    return status;
}

} // namespace cli
