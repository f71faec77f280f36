#include "module/CommandBuilder.h"

using namespace module;

namespace {

// The parameter counts only with two or more bytes of text; the index is tested unsigned, so
// "no selection" (-1) fails like an index past the list.
bool Selected(const ComboSelection& combo, unsigned lastIndex)
{
    return combo.textBytes > 1 && static_cast<unsigned>(combo.index) <= lastIndex;
}

} // namespace

void CommandBuilder::Build(CommandTable& table, const ModuleSelections& s)
{
    table.Clear();
    if (Selected(s.power, kLastPowerIndex))
        table.Format(kSlotPower, "ORBEXPW%02d", s.power.index);
    if (Selected(s.channel, kLastChannelIndex))
        table.Format(kSlotChannel, "ORBEXCH%02d", s.channel.index);
    if (Selected(s.dataRate, kLastDataRateIndex))
        table.Format(kSlotDataRate, "ORBEXDR%02d", s.dataRate.index);
    if (s.id.size() == kIdBytes && !s.id.contains('\0'))
        table.Format(kSlotId, "ORBEXID%s", s.id.constData());
    if (Selected(s.dataLength, kLastDataLengthIndex))
        table.Format(kSlotDataLength, "ORBEXLL%02d", s.dataLength.index + 1);
    if (Selected(s.baud, kLastBaudIndex))
        table.Format(kSlotBaud, "ORBEXBD%02d", s.baud.index);
}
