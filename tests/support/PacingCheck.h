// Whether the bytes a far side stamped were paced as the module needs them: at least 10 ms after
// a character, 10 ms and 500 ms after a command's LF.
//
// The far side stamps each byte as it reads it, and the kernel hands a pseudo-terminal's bytes
// over from a worker thread, so on a loaded machine a stamp may be late now and then: the gap
// before it reads long and the gap after it short by as much, their sum as it was. A pause that
// ends early shortens the sum too, and one that ends early every time shows in the median and in
// the whole run (two stamps bound it) as well.
#pragma once

#include "support/FarSide.h"

#include "module/ModuleCommands.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <vector>

namespace pacing_check {

// Empty when the pacing holds; else what is wrong, for the test's message. `forgiven`: how many
// short gaps no late stamp before them explains may still be late stamps (two in a row, the
// first later than the second); more with other ports' threads on the same cores.
inline QString Fault(const std::vector<FarSide::Byte>& bytes, int forgiven = 2)
{
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    if (bytes.size() < 2)
        return QStringLiteral("%1 bytes").arg(bytes.size());
    std::vector<microseconds> characterGaps;
    int shortGaps = 0;
    QString shortOnes;
    milliseconds nominalTotal(0);
    microseconds previousGap(0);
    milliseconds previousNominal(0);
    for (size_t i = 1; i < bytes.size(); ++i) {
        const auto gap =
            std::chrono::duration_cast<microseconds>(bytes[i].time - bytes[i - 1].time);
        const bool afterCommand = bytes[i - 1].value == '\n';
        const milliseconds nominal(module::kCharPauseMs +
                                   (afterCommand ? module::kCommandPauseMs : 0));
        nominalTotal += nominal;
        if (!afterCommand)
            characterGaps.push_back(gap);
        // Short, and not made up by the gap before it: no late stamp explains it.
        if (gap < nominal && previousGap + gap < previousNominal + nominal) {
            ++shortGaps;
            shortOnes += QStringLiteral(" byte %1: %2 us;").arg(i).arg(gap.count());
        }
        previousGap = gap;
        previousNominal = nominal;
    }
    std::sort(characterGaps.begin(), characterGaps.end());
    const microseconds median = characterGaps.empty() ? microseconds(module::kCharPauseMs * 1000)
                                                      : characterGaps[characterGaps.size() / 2];
    if (median < milliseconds(module::kCharPauseMs))
        return QStringLiteral("median gap after a character %1 us").arg(median.count());
    const auto total =
        std::chrono::duration_cast<microseconds>(bytes.back().time - bytes.front().time);
    // A late first stamp shortens the whole by its lateness alone.
    if (total + milliseconds(2) < nominalTotal)
        return QStringLiteral("whole run %1 us, nominal %2 ms")
            .arg(total.count())
            .arg(nominalTotal.count());
    if (shortGaps > forgiven)
        return QStringLiteral("short gaps:") + shortOnes;
    return {};
}

} // namespace pacing_check
