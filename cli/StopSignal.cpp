#include "cli/StopSignal.h"

#include "run/DeadlineSleep.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cli {
namespace {

std::atomic<bool> g_stopped{false};
int g_pipe[2] = {-1, -1};

extern "C" void OnStopSignal(int)
{
    const int saved = errno;
    g_stopped.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool StopSignal::Install()
{
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

bool StopSignal::Stopped()
{
    return g_stopped.load();
}

int StopSignal::Descriptor()
{
    return g_pipe[0];
}

bool StopSignal::Sleep(std::chrono::milliseconds duration, int wakeFd)
{
    return DeadlineSleep::For(duration, {g_pipe[0], wakeFd});
}

} // namespace cli
