#include "serial/ArbitraryRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace arbitrary_rate {

bool Set(int fd, std::uint32_t bitsPerSecond)
{
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = bitsPerSecond;
    t.c_ospeed = bitsPerSecond;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

bool Get(int fd, std::uint32_t& bitsPerSecond)
{
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    bitsPerSecond = t.c_ospeed;
    return true;
}

} // namespace arbitrary_rate
