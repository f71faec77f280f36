/*
 * Lists the serial ports that PortDirectory finds, printed as tab-separated lines or as an
 * indented JSON array. Read stores --json in m_json, and Run picks the format from it. When the
 * listing reports a failure, Run says so on standard error, still prints whatever ports it got,
 * and returns the cannot-open status instead of success.
 */
#include "cli/PortsCommand.h"

#include "cli/ExitStatus.h"
#include "cli/ReportWriter.h"
#include "ports/PortDirectory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

QString PortsCommand::Escaped(const QString& field)
{
    // The backslash is escaped in the same single pass as the controls, so a reader can undo every
    // escape. A real TAB in "a<TAB>b" becomes the text a\tb. A name that already contains the two
    // characters a\tb becomes a\\tb, so the two never look alike.
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray PortsCommand::Text(const QList<SSerInfo>& ports)
{
    QByteArray text;
    for (const SSerInfo& port : ports) {
        const int number = PortDirectory::ComNumberOf(port.friendlyName);
        // Any number that is not positive shows as "-", which keeps the first column filled on
        // every line.
        const QString com = number > 0 ? QStringLiteral("COM%1").arg(number) : QStringLiteral("-");
        text += (com + QLatin1Char('\t') + Escaped(port.devicePath) + QLatin1Char('\t') +
                 Escaped(port.friendlyName))
                    .toUtf8() +
                '\n';
    }
    return text;
}

QByteArray PortsCommand::Json(const QList<SSerInfo>& ports)
{
    QJsonArray array;
    for (const SSerInfo& port : ports) {
        // The JSON form stores the raw number, even one that is not positive, and the unescaped
        // path and name, because the JSON writer escapes strings itself.
        array.append(QJsonObject{
            {QStringLiteral("com"), PortDirectory::ComNumberOf(port.friendlyName)},
            {QStringLiteral("path"), port.devicePath},
            {QStringLiteral("name"), port.friendlyName},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

PortsCommand::PortsCommand()
    : Command(QStringLiteral("ports"),
              QStringLiteral("List the serial ports as Port Setting lists them: COM number, "
                             "device path and name, tab-separated, one port a line."))
{
}

void PortsCommand::AddOptions(QCommandLineParser& parser) const
{
    parser.addOption({QStringLiteral("json"),
                      QStringLiteral("Print a JSON array of {\"com\", \"path\", \"name\"}.")});
}

void PortsCommand::Read(const QCommandLineParser& parser, bool)
{
    m_json = parser.isSet(QStringLiteral("json"));
}

int PortsCommand::Run(const Context&)
{
    QString failure;
    const QList<SSerInfo> ports = PortDirectory::List(&failure);
    // What could be listed is still listed (the comN links without the tty class), but a
    // listing that may lack ports never passes for a whole one.
    if (!failure.isEmpty())
        ReportWriter::Say(failure);
    ReportWriter::Print(m_json ? Json(ports) : Text(ports));
    // The partial listing has already been printed at this point, so only the exit status shows
    // that ports may be missing.
    return failure.isEmpty() ? kExitAcknowledged : kExitCannotOpen;
}

} // namespace cli
