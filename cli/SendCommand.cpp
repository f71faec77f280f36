/*
 * Implements the send subcommand. LineFor turns COMMAND into the bytes to send. Read validates
 * COMMAND, --wait, the line options and the record path into m_request, and throws UsageError on
 * bad input. Run opens the port through PortRun, sends the line and waits up to the requested
 * time. It then prints either the received text as it arrives or one JSON result object. Each
 * verdict maps to a distinct exit status, with a message on standard error for the failing ones.
 */
#include "cli/SendCommand.h"

#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "cli/ReportWriter.h"
#include "cli/StopSignal.h"
#include "cli/UsageError.h"
#include "module/Cp949.h"
#include "module/ModuleCommands.h"
#include "run/PortRun.h"
#include "serial/CComm.h"

#include <algorithm>
#include <cmath>

namespace cli {

SendCommand::SendCommand()
    : Command(QStringLiteral("send"),
              QStringLiteral("Send one command to the module and print its reply.\n"
                             "Exit status: 0 \"MOD\" came back, 1 it did not, 2 usage error, 3 "
                             "port cannot be opened, 4 the device went away, 5 the write to the "
                             "port failed or timed out."),
              1, 1)
{
}

QByteArray SendCommand::LineFor(const QString& command)
{
    // The fixed names are matched before anything else, so a raw line spelled exactly
    // "show-settings" is sent as the fixed command.
    if (command == QLatin1String("factory-default"))
        return module::kFactoryDefaultLine;
    if (command == QLatin1String("show-settings"))
        return module::kShowSettingsLine;
    if (command == QLatin1String("show-commands"))
        return module::kShowCommandsLine;
    // Rejects C0 controls, DEL and every character of the Unicode control category, including the
    // C1 range 0x80-0x9F. TAB is refused too, since the module's line is one line of text.
    const bool control = std::any_of(command.begin(), command.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
    });
    if (command.isEmpty() || control)
        throw UsageError{QStringLiteral("send: COMMAND takes factory-default, show-settings, "
                                        "show-commands or a raw line without control characters")};
    // An empty optional means at least one character has no code page 949 form.
    const std::optional<QByteArray> bytes = Cp949::EncodeExactly(command);
    if (!bytes)
        throw UsageError{QStringLiteral("send: the raw line has characters that code page 949 "
                                        "cannot carry")};
    // The limit is on encoded bytes, not characters. A Hangul syllable takes two bytes in code
    // page 949, so 49 of them (98 bytes) fit and 50 do not.
    if (bytes->size() > kMaxLineBytes)
        throw UsageError{QStringLiteral("send: the raw line is %1 bytes; it takes at most %2, "
                                        "so that the module's line holds it with its LF")
                             .arg(bytes->size())
                             .arg(kMaxLineBytes)};
    // The LF is added after the check, so the longest line sent is 98 + 1 = 99 bytes.
    return *bytes + '\n';
}

void SendCommand::AddOptions(QCommandLineParser& parser) const
{
    parser.addPositionalArgument(
        QStringLiteral("COMMAND"),
        QStringLiteral("factory-default, show-settings, show-commands, or a raw line (at most 98 "
                       "bytes; an LF is added)."));
    parser.addOptions(LineOptions::Options());
    parser.addOption({QStringLiteral("wait"),
                      QStringLiteral("Seconds to wait for the reply (default 1)."),
                      QStringLiteral("SECONDS"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("json"),
                      QStringLiteral("One JSON object on standard output in place of the reply: "
                                     "com, path, line, commands, verdict, received, error.")});
    parser.addOption(CommandLine::RecordOption());
}

void SendCommand::Read(const QCommandLineParser& parser, bool demo)
{
    SendRequest& request = m_request;
    // COMMAND is checked first, so its usage error is reported before any about --wait or the line
    // options.
    request.line = LineFor(parser.positionalArguments().first());
    bool ok = false;
    const QString waitText = parser.value(QStringLiteral("wait"));
    const double seconds = waitText.toDouble(&ok);
    // The finiteness test rejects infinity or NaN should the text parse as one. The range then
    // bounds the value, keeping the millisecond count within int.
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > kMaxWaitSeconds)
        throw UsageError{
            QStringLiteral("--wait \"%1\" is not a time; it takes seconds from 0 to %2")
                .arg(waitText)
                .arg(kMaxWaitSeconds)};
    // Rounded to the nearest millisecond: "1.5" gives 1500, "0.0004" gives 0 (no wait), and the
    // maximum of 3600 gives 3600000.
    request.waitMs = static_cast<int>(std::lround(seconds * 1000));
    request.port = LineOptions::FromParser(parser, demo);
    request.json = parser.isSet(QStringLiteral("json"));
    request.recordPath = CommandLine::RecordPath(parser, demo);
}

int SendCommand::Run(const Context& context)
{
    const SendRequest& request = m_request;
    const ReportWriter writer(request.json);
    PortRun::Setup setup;
    setup.recordPath = request.recordPath;
    setup.stopFd = StopSignal::Descriptor();
    // With --json no received text is printed live, because it travels in the result object's
    // "received" member, and standard output stays pure JSON Lines.
    if (!request.json)
        setup.print = [](const QString& text) {
            // A failed write is kept for the exit status; a closed pipe stops the run at its next
            // step (StandardOutput), never between two characters.
            ReportWriter::PrintReceived(text);
        };
    setup.warn = &CommandLine::WarnRecordNotWritten;
    CComm link;
    PortRun run(link, context.clock, request.port, setup);
    // The session belongs to run and is used only while run is alive, both here and after Close
    // below.
    const PortSession& port = run.Session();
    // Even when the port cannot be opened, --json still writes one object, with the verdict
    // "cannot be opened" and the failure text as its "error", so a script gets a line for every
    // attempt.
    if (!run.Open()) {
        ReportWriter::Say(port.FailureText());
        if (request.json)
            writer.Result({}, ReportWriter::PortObject(
                                  port.Port(), nullptr, QStringLiteral("cannot be opened"),
                                  {{QStringLiteral("error"), port.FailureText()}}));
        return kExitCannotOpen;
    }
    const PortRun::Outcome outcome =
        run.Send(request.line, std::chrono::milliseconds(request.waitMs));
    // The port is closed before the result is printed or any verdict message is said.
    run.Close();
    // The JSON object carries the outcome's own verdict and error. The messages below go to
    // standard error in both modes.
    if (request.json)
        writer.Result({}, ReportWriter::PortObject(port.Port(), &outcome));
    const QString name = port.Port().PortName();
    switch (outcome.verdict) {
    case PortRun::Verdict::Acknowledged:
        return kExitAcknowledged;
    case PortRun::Verdict::PortLost:
        ReportWriter::Say(QStringLiteral("port lost: %1 went away").arg(name));
        return kExitPortLost;
    case PortRun::Verdict::WriteFailed:
        ReportWriter::Say(
            QStringLiteral("%1: %2; the command was not sent whole").arg(name, outcome.error));
        return kExitWriteFailed;
    case PortRun::Verdict::NotAcknowledged:
        ReportWriter::Say(QStringLiteral("no \"MOD\" came back within the wait"));
        return kExitNotAcknowledged;
    // A stop with no error text, such as one asked because standard output closed, ends without a
    // message.
    case PortRun::Verdict::Stopped:
        if (!outcome.error.isEmpty())
            ReportWriter::Say(QStringLiteral("stopped: %1").arg(outcome.error));
        break;
    }
    // Stopped ends with the not-acknowledged status. As a non-zero status, StopSignal::ExitStatus
    // can replace it with 128 plus the signal's number.
    return kExitNotAcknowledged;
}

} // namespace cli
