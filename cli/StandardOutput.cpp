#include "cli/StandardOutput.h"

#include "cli/ExitStatus.h"
#include "cli/StopSignal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {
namespace {

// The first errno of a failed write to standard output; 0 while every write got there.
std::atomic<int> g_writeError{0};

void Remember(int error)
{
    int none = 0;
    g_writeError.compare_exchange_strong(none, error != 0 ? error : EIO);
}

} // namespace

bool StandardOutput::Write(const QByteArray& bytes)
{
    errno = 0;
    const size_t size = static_cast<size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, stdout) == size && std::fflush(stdout) == 0)
        return true;
    const int error = errno;
    Remember(error);
    if (error == EPIPE)
        StopSignal::Request();
    return false;
}

int StandardOutput::Finish(int status)
{
    errno = 0;
    const bool earlier = std::ferror(stdout) != 0;
    if (std::fflush(stdout) != 0)
        Remember(errno);
    else if (earlier)
        Remember(EIO); // a write whose reason was not kept
    errno = 0;
    if (std::fclose(stdout) != 0 && errno != EBADF)
        Remember(errno);
    const int error = g_writeError.load();
    if (error == 0)
        return status;
    // A reader that went away (`| head -1`) took what it wanted: the command ends silently, as
    // the core utilities do on a closed pipe; only the status tells.
    if (error != EPIPE)
        std::fprintf(stderr, "orbex-util: write error: %s\n", std::strerror(error));
    return status == kExitAcknowledged ? kExitOutputFailed : status;
}

} // namespace cli
