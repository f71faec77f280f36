// The configuration builder from arbitrary combo texts, list selections and ID bytes. Whatever
// arrives, no slot runs past its 100 bytes, slots 6 to 9 stay empty, and every command in the
// table is one of the command set's forms, in its own slot, carrying the selection it stands for.
#include "fuzz/FuzzInput.h"
#include "module/CommandBuilder.h"
#include "module/Cp949.h"

#include <cstring>

using namespace module;

namespace {

// A combo: its window text (UTF-8 here, measured in CP949 bytes as the window does) and its list
// selection.
ComboSelection ReadCombo(fuzz::Input& input)
{
    ComboSelection combo;
    combo.textBytes = Cp949::ByteLength(QString::fromUtf8(input.Counted()));
    combo.index = input.Int();
    return combo;
}

bool Selected(const ComboSelection& combo, unsigned lastIndex)
{
    return combo.textBytes >= 2 && combo.index >= 0 && unsigned(combo.index) <= lastIndex;
}

// "ORBEX" + code + two decimal digits equal to value.
QByteArray Numeric(const char* code, int value)
{
    return QByteArray(kPrefix) + code + QByteArray::number(value).rightJustified(2, '0');
}

// What a slot must hold: its command, or nothing when the parameter is not selected.
QByteArray Expected(const ComboSelection& combo, unsigned lastIndex, const char* code, int offset)
{
    return Selected(combo, lastIndex) ? Numeric(code, combo.index + offset) : QByteArray();
}

bool IdCanGo(const QByteArray& id)
{
    if (id.size() != kIdBytes)
        return false;
    for (const char byte : id)
        if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f)
            return false; // a control byte or a NUL would break or cut the line
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    ModuleSelections s;
    s.power = ReadCombo(input);
    s.channel = ReadCombo(input);
    s.dataRate = ReadCombo(input);
    s.dataLength = ReadCombo(input);
    s.baud = ReadCombo(input);
    s.id = input.Rest();

    // A table full of leftovers without a single terminator: the build must clear all of it.
    CommandTable table;
    for (auto& line : table.lines)
        line.fill('X');
    CommandBuilder::Build(table, s);

    QByteArray texts[kSlotCount];
    for (int i = 0; i < kSlotCount; ++i) {
        const auto& line = table.lines[std::size_t(i)];
        const void* end = std::memchr(line.data(), '\0', line.size());
        fuzz::Check(end != nullptr, "a slot has no terminator within its 100 bytes");
        texts[i] = QByteArray(line.data());
        for (std::size_t j = std::size_t(texts[i].size()); j < line.size(); ++j)
            fuzz::Check(line[j] == '\0', "a slot keeps bytes after its command", texts[i]);
    }
    for (int i = kSlotBaud + 1; i < kSlotCount; ++i)
        fuzz::Check(texts[i].isEmpty(), "a slot past the six commands was filled", texts[i]);

    fuzz::Check(texts[kSlotPower] == Expected(s.power, kLastPowerIndex, "PW", 0),
                "the power slot is not its command", texts[kSlotPower]);
    fuzz::Check(texts[kSlotChannel] == Expected(s.channel, kLastChannelIndex, "CH", 0),
                "the channel slot is not its command", texts[kSlotChannel]);
    fuzz::Check(texts[kSlotDataRate] == Expected(s.dataRate, kLastDataRateIndex, "DR", 0),
                "the data-rate slot is not its command", texts[kSlotDataRate]);
    fuzz::Check(texts[kSlotDataLength] == Expected(s.dataLength, kLastDataLengthIndex, "LL", 1),
                "the data-length slot is not its command", texts[kSlotDataLength]);
    fuzz::Check(texts[kSlotBaud] == Expected(s.baud, kLastBaudIndex, "BD", 0),
                "the baud slot is not its command", texts[kSlotBaud]);

    // The ID goes out exactly as given, nine bytes in all, or not at all.
    const QByteArray id = texts[kSlotId];
    if (IdCanGo(s.id))
        fuzz::Check(id == QByteArray(kPrefix) + "ID" + s.id, "the ID slot is not ORBEXID + the ID",
                    id);
    else
        fuzz::Check(id.isEmpty(), "an ID that cannot go out whole filled its slot", s.id);
    return 0;
}
