/*
 * Builds the per-port JSON object that --json prints and turns it into one output line. The object
 * always holds the port's identity and line settings. With an outcome it also holds the commands,
 * the reply and any error. The caller's extra members go in last and win over any of the same
 * name.
 */
#include "cli/JsonReport.h"

#include "module/Cp949.h"
#include "record/RecordEntry.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cli {

QJsonObject JsonReport::Object(const PortSession& port, const PortRun::Outcome* outcome,
                               const QString& verdict, const QJsonObject& extra)
{
    QJsonObject object{
        {QStringLiteral("com"), port.Port().ComNumber()},
        {QStringLiteral("path"), port.Port().CanonicalDevice()},
        {QStringLiteral("line"), RecordEntry::DescribeLine(port.Port().Config())},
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
    // The null test comes first so an absent outcome is never read; with no outcome and no verdict
    // given, "verdict" is an empty string.
    object.insert(QStringLiteral("verdict"), !verdict.isEmpty() || !outcome
                                                 ? verdict
                                                 : QString::fromLatin1(outcome->RecordVerdict()));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QByteArray JsonReport::Line(const QJsonObject& object)
{
    // Compact JSON holds no line breaks, so the appended LF makes exactly one line per object.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace cli
