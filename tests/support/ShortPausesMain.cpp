// orbex-util-short-pauses, the program's test build: the same program on a clock ten times as
// fast, so every pause lasts a tenth of its time. The tests about what a run sends, prints and
// records use it; the pacing checks and one run of each kind stay on the real program.
#include "cli/Cli.h"

#include "support/ShortClock.h"

int main(int argc, char** argv)
{
    ShortClock clock;
    return cli::Main(argc, argv, clock);
}
