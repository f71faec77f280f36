// Linked into orbex-util-short-pauses, the test build of the program: the same program whose
// command line pauses last a tenth of their time. The tests about what a run sends, prints and
// records use it; the pacing checks and one run of each kind stay on the real program.
#include "run/DeadlineSleep.h"

namespace {

constexpr int kPauseDivisor = 10;

// Before main: every pause the program makes is already short.
const bool g_shortened = [] {
    DeadlineSleep::ShortenPauses(kPauseDivisor);
    return true;
}();

} // namespace
