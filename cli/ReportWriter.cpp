/*
 * Serialises every line on standard output and standard error behind one mutex. It tracks whether
 * received text left the terminal mid-line, so that Say and Result can end that line before
 * writing their own. Print writes bytes as they are. PrintReceived and Result escape controls only
 * when standard output is a terminal, and a pipe gets the same bytes unchanged. PortObject builds
 * a port's JSON object from its description and an optional run outcome.
 */
#include "cli/ReportWriter.h"

#include "cli/StandardOutput.h"
#include "module/Cp949.h"
#include "module/VisibleControls.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace cli {
namespace {

std::mutex g_outputMutex; // around every line on standard output and standard error
// Received text on the terminal ended inside a line; guarded by g_outputMutex.
bool g_receivedMidLine = false;

bool StandardOutputIsTerminal()
{
    // Checked once and then cached, since standard output does not change from terminal to pipe
    // during a run.
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}

// The program's next line starts at the terminal's first column, below what the module sent.
// Called under g_outputMutex.
void EndReceivedLine()
{
    // Only Say and Result call this. Print and PrintReceived write after an unfinished line
    // without adding a newline.
    if (!g_receivedMidLine)
        return;
    g_receivedMidLine = false;
    StandardOutput::Write("\n");
}

} // namespace

void ReportWriter::Say(const QString& text)
{
    std::scoped_lock lock(g_outputMutex);
    EndReceivedLine();
    // The newline that ends the received line went to standard output, and this message goes to
    // standard error. On a terminal both reach the same screen, so the message starts in the first
    // column.
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

bool ReportWriter::Print(const QByteArray& bytes)
{
    std::scoped_lock lock(g_outputMutex);
    return StandardOutput::Write(bytes);
}

bool ReportWriter::PrintReceived(const QString& text)
{
    // Into a pipe or file the flag is never set, so EndReceivedLine never adds a newline that was
    // not received.
    if (!StandardOutputIsTerminal())
        return Print(text.toUtf8());
    std::scoped_lock lock(g_outputMutex);
    // Empty text leaves the flag as it was. For example, "OK\r\nMOD" sets the flag, so the next
    // Say first writes "\n". A following "\r\n" would clear it again.
    if (!text.isEmpty())
        g_receivedMidLine = !text.endsWith(QLatin1Char('\n'));
    return StandardOutput::Write(VisibleControls::Escape(text).toUtf8());
}

bool ReportWriter::Result(const QStringList& fields, const QJsonObject& json) const
{
    // Compact JSON keeps each object on one line, which is what makes the output JSON Lines.
    if (m_json)
        return Print(QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n');
    if (!StandardOutputIsTerminal())
        return Print(fields.join(QLatin1Char('\t')).toUtf8() + '\n');
    QStringList shown;
    for (const QString& field : fields)
        shown << VisibleControls::Escape(field);
    // The fields are escaped before the lock is taken, so the lock covers only the write.
    std::scoped_lock lock(g_outputMutex);
    EndReceivedLine();
    return StandardOutput::Write(shown.join(QLatin1Char('\t')).toUtf8() + '\n');
}

QJsonObject ReportWriter::PortObject(const PortDescription& port, const PortRun::Outcome* outcome,
                                     const QString& verdict, const QJsonObject& extra)
{
    QJsonObject object{
        {QStringLiteral("com"), port.ComNumber()},
        {QStringLiteral("path"), port.CanonicalDevice()},
        {QStringLiteral("line"), port.LineSettings()},
    };
    if (outcome) {
        QJsonArray commands;
        for (const QByteArray& line : outcome->sent)
            commands.append(Cp949::Decode(line));
        object.insert(QStringLiteral("commands"), commands);
        object.insert(QStringLiteral("received"), outcome->received);
        if (!outcome->error.isEmpty())
            object.insert(QStringLiteral("error"), outcome->error);
    }
    // A given verdict wins. With no outcome, the given verdict is used even when empty, and the
    // outcome is never dereferenced. Only an empty verdict with an outcome falls back to the
    // outcome's record verdict.
    object.insert(QStringLiteral("verdict"), !verdict.isEmpty() || !outcome
                                                 ? verdict
                                                 : QString::fromLatin1(outcome->RecordVerdict()));
    // Extra members go in last, so they replace any key already set. For example, an "error" given
    // here overrides the outcome's.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QString ReportWriter::ComColumn(qint64 comNumber)
{
    return comNumber > 0 ? QStringLiteral("COM%1").arg(comNumber) : QStringLiteral("-");
}

} // namespace cli
