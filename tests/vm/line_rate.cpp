// Prints the line rate a serial driver reports for a device, in bit/s, as the kernel's
// arbitrary-rate interface reads it back. `stty` of Debian 12 shows a rate that has no constant
// of its own (14,400, 56,000) as 0, so the guest's checks read rates with this.
// Usage: orbex-vm-line-rate DEVICE
#include <asm/termbits.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: orbex-vm-line-rate DEVICE\n", stderr);
        return 2;
    }
    // As stty opens a port: no wait for a carrier, no controlling terminal.
    const int fd = ::open(argv[1], O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    struct termios2 t {};
    const int result = ::ioctl(fd, TCGETS2, &t);
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(error));
        return 1;
    }
    std::printf("%u\n", t.c_ospeed);
    return 0;
}
