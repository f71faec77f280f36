// The program's entry, `orbex-util`, on the monotonic clock.
#include "cli/Cli.h"
#include "module/MonotonicClock.h"

int main(int argc, char** argv)
{
    MonotonicClock clock;
    return cli::Main(argc, argv, clock);
}
