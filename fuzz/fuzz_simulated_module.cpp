// The simulated module's line handling: any bytes, in any chunks. It never crashes, holds no more
// than one bounded line, answers every non-empty line exactly once with a reply line that begins
// with "MOD", keeps only valid settings, and answers the same however the bytes were cut.
#include "demo/SimulatedModule.h"
#include "fuzz/FuzzInput.h"

#include <cctype>

namespace {

// The lines of the input as the module reads them: up to each LF, with every CR dropped.
int NonEmptyLines(const QByteArray& bytes)
{
    int lines = 0;
    qsizetype length = 0;
    for (const char c : bytes) {
        if (c == '\n') {
            lines += length > 0 ? 1 : 0;
            length = 0;
        } else if (c != '\r') {
            ++length;
        }
    }
    return lines;
}

bool TwoDigitsWithin(const QByteArray& value, int first, int last)
{
    if (value.size() != 2 || !std::isdigit(static_cast<unsigned char>(value[0])) ||
        !std::isdigit(static_cast<unsigned char>(value[1])))
        return false;
    const int n = (value[0] - '0') * 10 + (value[1] - '0');
    return n >= first && n <= last;
}

void CheckSettings(const SimulatedModule::Settings& s, const QByteArray& whole)
{
    fuzz::Check(TwoDigitsWithin(s.power, 0, 3), "power out of range", whole);
    fuzz::Check(TwoDigitsWithin(s.channel, 0, 85), "channel out of range", whole);
    fuzz::Check(TwoDigitsWithin(s.dataRate, 0, 1), "data rate out of range", whole);
    fuzz::Check(TwoDigitsWithin(s.dataLength, 1, 26), "data length out of range", whole);
    fuzz::Check(TwoDigitsWithin(s.baud, 0, 8), "baud rate out of range", whole);
    fuzz::Check(s.id.size() == 2, "the ID is not two bytes", whole);
    for (const char c : s.id)
        fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f,
                    "the ID holds a control byte", whole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    QByteArray whole;
    const QList<QByteArray> chunks = input.Chunks(whole);

    SimulatedModule atOnce;
    const QByteArray expected = atOnce.Feed(whole);

    SimulatedModule inPieces;
    QByteArray answered;
    for (const QByteArray& chunk : chunks) {
        answered += inPieces.Feed(chunk);
        fuzz::Check(inPieces.pendingBytes() <= SimulatedModule::kMaxLineBytes,
                    "the unfinished line outgrew its limit", whole);
    }
    fuzz::Check(answered == expected, "the answers depend on where the bytes were cut", whole);
    fuzz::Check(inPieces.settings() == atOnce.settings(),
                "the settings depend on where the bytes were cut", whole);
    CheckSettings(atOnce.settings(), whole);

    // Every reply line ends with CR LF; the lines that begin with "MOD" are one per line heard.
    fuzz::Check(expected.isEmpty() || expected.endsWith("\r\n"), "a reply is not a whole line",
                expected);
    int acknowledged = 0;
    for (const QByteArray& line : expected.split('\n')) {
        if (line.isEmpty())
            continue;
        fuzz::Check(line.endsWith('\r') && line.count('\r') == 1, "a reply line is broken",
                    expected);
        if (line.startsWith("MOD"))
            ++acknowledged;
        else
            fuzz::Check(line.startsWith("ORBEX"), "a reply line is neither an answer nor the list",
                        expected);
    }
    fuzz::Check(acknowledged == NonEmptyLines(whole),
                "not every line heard was answered once with MOD", whole);
    return 0;
}
