/*
 * Maps the configure options to a ModuleSelections. Each list parameter in kParameters names its
 * item list, the member it fills and its default. FromParser applies --defaults, then each given
 * list option through IndexOf, then --id, so single options override the defaults. A value that
 * matches no form of any item throws UsageError, as does a call with no parameter at all.
 */
#include "cli/ParameterChoice.h"

#include "cli/UsageError.h"
#include "module/Cp949.h"
#include "module/ModuleCommands.h"
#include "module/ParameterItems.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace cli {
namespace {

struct Parameter {
    const char* name;
    QStringList (*items)();
    int parameterOffset; // the command's parameter is the list index plus this
    ComboSelection ModuleSelections::*selection;
    int defaultIndex;
};

// Only length has offset 1: its item 0 is code 01, so --length 05 picks index 4.
const Parameter kParameters[] = {
    {"power", &ParameterItems::Power, 0, &ModuleSelections::power, module::kDefaultPowerIndex},
    {"channel", &ParameterItems::Channel, 0, &ModuleSelections::channel,
     module::kDefaultChannelIndex},
    {"rate", &ParameterItems::DataRate, 0, &ModuleSelections::dataRate,
     module::kDefaultDataRateIndex},
    {"length", &ParameterItems::DataLength, 1, &ModuleSelections::dataLength,
     module::kDefaultDataLengthIndex},
    {"uart", &ParameterItems::Baud, 0, &ModuleSelections::baud, module::kDefaultBaudIndex},
};

// The selection pairs the item's length in code page 949 bytes with its index.
ComboSelection Select(const QStringList& items, int index)
{
    return {Cp949::ByteLength(items.at(index)), index};
}

// The baud items read "115,200 bps"; the plain number names them too.
QString PlainNumber(const QString& item)
{
    // E.g. "115,200 bps" becomes "115200"; an item without the suffix only loses its commas.
    QString plain = item.trimmed();
    plain.remove(QLatin1Char(','));
    plain.remove(QRegularExpression(QStringLiteral("\\s*bps$")));
    return plain;
}

QString Choices(const QStringList& items, int parameterOffset)
{
    QStringList trimmed;
    for (const QString& item : items)
        trimmed << item.trimmed();
    // The codes are the first and last indexes plus the offset, two digits each: four items at
    // offset 0 give 00 to 03. A list of over ten items shows only the range.
    const QString first = QStringLiteral("%1").arg(parameterOffset, 2, 10, QLatin1Char('0'));
    const QString last =
        QStringLiteral("%1").arg(items.size() - 1 + parameterOffset, 2, 10, QLatin1Char('0'));
    if (trimmed.size() > 10)
        return QStringLiteral("%1 to %2").arg(first, last);
    return trimmed.join(QStringLiteral(", ")) + QStringLiteral(" or %1 to %2").arg(first, last);
}

} // namespace

QList<QCommandLineOption> ParameterChoice::Options()
{
    return {
        {QStringLiteral("power"), QStringLiteral("RF power: -20dBm, -10dBm, -5dBm, 0dBm or 00-03."),
         QStringLiteral("POWER")},
        {QStringLiteral("channel"), QStringLiteral("Channel: 00-85."), QStringLiteral("CHANNEL")},
        {QStringLiteral("rate"),
         QStringLiteral("Air data rate: 250kbps, 1Mbps (or 250kbps(00), 1Mbps(01)) or 00-01."),
         QStringLiteral("RATE")},
        {QStringLiteral("id"),
         QStringLiteral("Module ID: two bytes of code page 949 (two letters or one Hangul)."),
         QStringLiteral("ID")},
        {QStringLiteral("length"), QStringLiteral("Data length: 01-26."), QStringLiteral("LENGTH")},
        {QStringLiteral("uart"),
         QStringLiteral("Module UART rate: 2,400 bps ... 230,400 bps (or 2400 ... 230400) or "
                        "00-08."),
         QStringLiteral("BAUD")},
        {QStringLiteral("defaults"),
         QStringLiteral("Start from the module defaults (0dBm, channel 00, 250kbps, ID RF, "
                        "length 01, 115,200 bps); other options override single ones.")},
    };
}

int ParameterChoice::IndexOf(const QStringList& items, const QString& value, int parameterOffset)
{
    // Matches are tried in order and the first wins. Exact trimmed item text (case-sensitive)
    // comes first, then a two-digit code. Next the air rate without its "(NN)" suffix
    // (case-insensitive), then a plain bps number.
    const QString wanted = value.trimmed();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].trimmed() == wanted)
            return i;
    }
    static const QRegularExpression twoDigits(QStringLiteral("^[0-9]{2}$"));
    if (twoDigits.match(wanted).hasMatch()) {
        // An out-of-range code, such as 00 for length at offset 1, gives index -1 here and falls
        // through to the later matches.
        const int index = wanted.toInt() - parameterOffset;
        if (index >= 0 && index < items.size())
            return index;
    }
    // The air rates read "250kbps(00)"; the rate alone ("250kbps", "1Mbps") names them too.
    static const QRegularExpression codeSuffix(QStringLiteral("\\([0-9]{2}\\)$"));
    for (int i = 0; i < items.size(); ++i) {
        const QString rate = items[i].trimmed().remove(codeSuffix);
        // The first test keeps this to items that had a code suffix.
        if (rate != items[i].trimmed() && rate.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    for (int i = 0; i < items.size(); ++i) {
        // Only items ending in " bps" take a plain number, so "115200" finds "115,200 bps".
        if (items[i].contains(QLatin1String("bps")) && !wanted.isEmpty() &&
            PlainNumber(items[i]) == wanted && items[i].endsWith(QLatin1String(" bps")))
            return i;
    }
    return -1;
}

ModuleSelections ParameterChoice::FromParser(const QCommandLineParser& parser)
{
    ModuleSelections selections;
    bool any = false;
    // --defaults fills every listed parameter and the ID before the loop below, so a single option
    // given with it replaces just that field.
    if (parser.isSet(QStringLiteral("defaults"))) {
        for (const Parameter& p : kParameters)
            selections.*p.selection = Select(p.items(), p.defaultIndex);
        selections.id = module::kDefaultId;
        any = true;
    }
    for (const Parameter& p : kParameters) {
        const QString name = QLatin1String(p.name);
        if (!parser.isSet(name))
            continue;
        const QStringList items = p.items();
        const QString value = parser.value(name);
        const int index = IndexOf(items, value, p.parameterOffset);
        if (index < 0)
            throw UsageError{QStringLiteral("--%1 \"%2\" is not a choice; it takes %3")
                                 .arg(name, value, Choices(items, p.parameterOffset))};
        selections.*p.selection = Select(items, index);
        any = true;
    }
    if (parser.isSet(QStringLiteral("id"))) {
        const QString value = parser.value(QStringLiteral("id"));
        const QByteArray bytes = CommandBuilder::IdBytes(value);
        // Bytes at or above 0x80 pass, as a Hangul syllable's two code page 949 bytes need;
        // control bytes and DEL do not.
        const bool printable = std::all_of(bytes.begin(), bytes.end(), [](char byte) {
            const auto code = static_cast<unsigned char>(byte);
            return code >= 0x20 && code != 0x7F;
        });
        // The count is taken after encoding, so it is in bytes, not characters.
        if (bytes.size() != module::kIdBytes || !printable)
            throw UsageError{QStringLiteral("--id \"%1\" is not an ID; it takes exactly two bytes "
                                            "of code page 949: two letters or digits (RF) or one "
                                            "Hangul syllable")
                                 .arg(value)};
        selections.id = bytes;
        any = true;
    }
    // any stays false only when none of --defaults, the list options or --id was given.
    if (!any)
        throw UsageError{QStringLiteral("configure needs a parameter: --defaults, --power, "
                                        "--channel, --rate, --id, --length or --uart")};
    return selections;
}

} // namespace cli
