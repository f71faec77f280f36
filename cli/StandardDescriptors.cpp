/*
 * Makes sure standard input, output and error are open, backing any closed one with /dev/null
 * before the program opens anything else.
 */
#include "cli/StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

void StandardDescriptors::FillClosed()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only a descriptor that is truly closed (EBADF) is replaced. Any other fcntl result
        // leaves it alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // open returns the lowest free descriptor, so when fd is the lowest closed one /dev/null
        // lands on it directly and must stay open, with no dup2 needed.
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

} // namespace cli
