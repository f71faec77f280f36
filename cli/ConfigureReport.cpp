/*
 * Turns the bench's events for configure into messages on standard error, through
 * ReportWriter::Say, and results on standard output, through m_writer. Each event branches on
 * m_ports. One port gets a verdict sentence, advice and prompts, and a result object only under
 * --json. Many ports get one result per port in any mode and no prompts. Whether progress lines
 * are shown is fixed once, at construction.
 */
#include "cli/ConfigureReport.h"

#include "module/Cp949.h"

#include <cstring>
#include <unistd.h>

namespace cli {
namespace {

// "COM1: write failed: No space left on device; the run stopped, 2 commands sent"
QString WriteFailureLine(const PortRun::Outcome& outcome, const PortSession& port)
{
    // The singular form is used only for exactly one command, so a failure before any command
    // reads "0 commands sent".
    return QStringLiteral("%1: %2; the run stopped, %3 sent")
        .arg(port.Port().PortName(), outcome.error,
             outcome.sent.size() == 1 ? QStringLiteral("1 command")
                                      : QStringLiteral("%1 commands").arg(outcome.sent.size()));
}

} // namespace

ConfigureReport::ConfigureReport(Ports ports, bool json, bool all)
    : m_ports(ports), m_writer(json), m_all(all), m_progress(::isatty(STDERR_FILENO) == 1)
{
}

void ConfigureReport::CannotOpen(const PortSession& port)
{
    const bool busy = port.Link().LastOpenFailure().Why() == serial::OpenFailure::Cause::Busy;
    // For one port the failure text always goes to standard error, and a result is written only
    // under --json.
    if (m_ports == Ports::One) {
        ReportWriter::Say(port.FailureText());
        if (m_writer.Json())
            PortResult(port, nullptr, QStringLiteral("cannot be opened"), 0);
        return;
    }
    // A busy port --all skipped is reported on standard output only.
    if (!(busy && m_all))
        ReportWriter::Say(port.FailureText());
    // Each of many ports gets a result, busy or not; module 0 means no module number is added.
    PortResult(port, nullptr, busy ? QStringLiteral("busy") : QStringLiteral("cannot be opened"),
               0);
}

// Shown only for one port on a terminal. chopped(1) drops the line's last byte before decoding;
// index 2 of count 5 prints "[2/5] " followed by the text.
void ConfigureReport::LineStarting(const PortSession&, int index, int count, const QByteArray& line)
{
    // The line's bytes are code page 949 (a Hangul ID); the terminal shows text.
    if (m_ports == Ports::One && m_progress)
        ReportWriter::Say(
            QStringLiteral("[%1/%2] %3").arg(index).arg(count).arg(Cp949::Decode(line.chopped(1))));
}

void ConfigureReport::Finished(const PortSession& port, const PortRun::Outcome& outcome, int module)
{
    if (m_ports == Ports::Many) {
        // With many ports a write failure also goes to standard error, because the result line
        // carries only the verdict and the answer.
        if (outcome.verdict == PortRun::Verdict::WriteFailed)
            ReportWriter::Say(WriteFailureLine(outcome, port));
        PortResult(port, &outcome, {}, module);
        return;
    }
    const QString prefix = module > 0 ? QStringLiteral("module %1: ").arg(module) : QString();
    const QString name = port.Port().PortName();
    // A lost port and a write failure get their own sentences; any other verdict prints
    // RecordVerdict, with the run's error after a colon when there is one.
    if (outcome.verdict == PortRun::Verdict::PortLost)
        ReportWriter::Say(prefix +
                          QStringLiteral("port lost: %1 went away during the run").arg(name));
    else if (outcome.verdict == PortRun::Verdict::WriteFailed)
        ReportWriter::Say(prefix + WriteFailureLine(outcome, port));
    else if (!outcome.error.isEmpty())
        ReportWriter::Say(prefix + QString::fromLatin1(outcome.RecordVerdict()) +
                          QStringLiteral(": ") + outcome.error);
    else
        ReportWriter::Say(prefix + QString::fromLatin1(outcome.RecordVerdict()));
    // Only a not-acknowledged run gets the checklist, which names the port and the rate its
    // configuration was opened with.
    if (outcome.verdict == PortRun::Verdict::NotAcknowledged)
        // The error help's three points, in words.
        ReportWriter::Say(
            QStringLiteral("The module did not answer \"MOD\". Check that:\n"
                           "  - the module's DIP switch is set to configuration mode,\n"
                           "  - the module is connected to %1 (--port),\n"
                           "  - the port's rate, %2 bit/s (--baud), is the module's UART rate.\n"
                           "`orbex-util find` tries every port at every rate and names the one "
                           "where the module answers.")
                .arg(name)
                .arg(port.Port().Config().dwBaudRate));
    if (m_writer.Json())
        PortResult(port, &outcome, {}, module);
}

void ConfigureReport::Waiting(const PortSession& port, bool gone)
{
    // Many ports had one prompt for all before they started.
    if (m_ports == Ports::Many)
        return;
    const QString name = port.Port().PortName();
    ReportWriter::Say(gone
                          ? QStringLiteral("Waiting for %1 to come back (Ctrl+C ends)...").arg(name)
                          : QStringLiteral("Connect the next module and press Enter, or unplug "
                                           "and replug %1 (Ctrl+C ends)...")
                                .arg(name));
}

void ConfigureReport::WentAway(const PortSession& port)
{
    ReportWriter::Say(
        QStringLiteral("%1 went away; waiting for it to come back...").arg(port.Port().PortName()));
}

void ConfigureReport::CannotReopen(const PortSession& port)
{
    ReportWriter::Say(port.FailureText());
}

void ConfigureReport::WaitFailed(const PortSession&, int error)
{
    // error is an errno value, shown through strerror.
    ReportWriter::Say(QStringLiteral("orbex-util: waiting failed: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(error))));
}

void ConfigureReport::PortResult(const PortSession& port, const PortRun::Outcome* outcome,
                                 const QString& verdict, int module) const
{
    // The extra fields are module only inside a series (module above 0), and error only when no
    // run took place (no outcome).
    QJsonObject extra;
    if (module > 0)
        extra.insert(QStringLiteral("module"), module);
    if (!outcome)
        extra.insert(QStringLiteral("error"), port.FailureText());
    QStringList fields{ReportWriter::ComColumn(port.Port().ComNumber()),
                       port.Port().CanonicalDevice(),
                       outcome ? QString::fromLatin1(outcome->RecordVerdict()) : verdict};
    // The answer column is added only when the answer line is not empty, so a line without one has
    // three fields.
    if (outcome && !outcome->AnswerLine().isEmpty())
        fields << outcome->AnswerLine();
    m_writer.Result(fields, ReportWriter::PortObject(port.Port(), outcome, verdict, extra));
}

} // namespace cli
