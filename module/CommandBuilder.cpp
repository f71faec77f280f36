#include "module/CommandBuilder.h"

#include "module/Cp949.h"

#include <algorithm>

using namespace module;

namespace {

// The parameter counts only with two or more bytes of text; the index is tested unsigned, so
// "no selection" (-1) fails like an index past the list.
bool Selected(const ComboSelection& combo, unsigned lastIndex)
{
    return combo.textBytes > 1 && static_cast<unsigned>(combo.index) <= lastIndex;
}

// Two bytes that stand for themselves on the line: a control byte (a line end above all) would
// break the command's line, and a NUL would cut it short.
bool IdFits(const QByteArray& id)
{
    if (id.size() != kIdBytes)
        return false;
    return std::none_of(id.begin(), id.end(), [](char byte) {
        const auto code = static_cast<unsigned char>(byte);
        return code < 0x20 || code == 0x7F;
    });
}

} // namespace

QByteArray CommandBuilder::IdBytes(const QString& idText)
{
    return Cp949::EncodeExactly(idText).value_or(QByteArray());
}

void CommandBuilder::Build(CommandTable& table, const ModuleSelections& s)
{
    table.Clear();
    if (Selected(s.power, kLastPowerIndex))
        table.Format(kSlotPower, "ORBEXPW%02d", s.power.index);
    if (Selected(s.channel, kLastChannelIndex))
        table.Format(kSlotChannel, "ORBEXCH%02d", s.channel.index);
    if (Selected(s.dataRate, kLastDataRateIndex))
        table.Format(kSlotDataRate, "ORBEXDR%02d", s.dataRate.index);
    if (IdFits(s.id))
        table.Format(kSlotId, "ORBEXID%s", s.id.constData());
    if (Selected(s.dataLength, kLastDataLengthIndex))
        table.Format(kSlotDataLength, "ORBEXLL%02d", s.dataLength.index + 1);
    if (Selected(s.baud, kLastBaudIndex))
        table.Format(kSlotBaud, "ORBEXBD%02d", s.baud.index);
}
