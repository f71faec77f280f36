/*
 * Turns the stop signals and the program's own stop request into a flag and a byte in a pipe. The
 * flag can be polled with Stopped, and the pipe's read end, from Descriptor, can be waited on
 * beside a port. Install creates the pipe once and sets the handlers. g_signal keeps the first
 * signal, for the exit status.
 */
#include "cli/StopSignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cli {
namespace {

std::atomic<bool> g_stopped{false};
std::atomic<int> g_signal{0}; // the first signal that asked the stop
// Non-blocking, so the handler's write can never hang when the pipe is full. Nothing reads the
// bytes, so the read end stays readable after the first stop.
int g_pipe[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only lock-free atomics may be touched from a signal handler.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void MarkStopped()
{
    g_stopped.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

extern "C" void OnStopSignal(int signalNumber)
{
    // errno is restored because the handler's write may change it under the interrupted code.
    const int saved = errno;
    int none = 0;
    // Succeeds only while the value is still 0, so a second signal never replaces the first.
    g_signal.compare_exchange_strong(none, signalNumber);
    MarkStopped();
    errno = saved;
}

} // namespace

bool StopSignal::Install(bool leaveIgnored)
{
    // The pipe's read end doubles as the installed flag, so a second call changes nothing.
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kStopSignals) {
        struct sigaction current {};
        // Only a plain SIG_IGN disposition is kept. A handler of any kind is replaced.
        if (leaveIgnored && ::sigaction(signalNumber, nullptr, &current) == 0 &&
            !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
    return true;
}

void StopSignal::Request()
{
    const int saved = errno;
    MarkStopped();
    errno = saved;
}

int StopSignal::SignalNumber()
{
    return g_signal.load();
}

int StopSignal::ExitStatus(int status)
{
    const int signalNumber = SignalNumber();
    // A result already reached stands (a series whose every module acknowledged, a module found).
    return signalNumber > 0 && status != 0 ? 128 + signalNumber : status;
}

bool StopSignal::Stopped()
{
    return g_stopped.load();
}

int StopSignal::Descriptor()
{
    return g_pipe[0];
}

} // namespace cli
