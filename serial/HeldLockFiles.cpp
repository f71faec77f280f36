#include "serial/HeldLockFiles.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// A slot goes Free -> Writing -> Held -> Free; a signal handler takes a Held slot to Removing,
// after which nobody writes it again (the process is ending).
enum SlotState : int { kFree, kWriting, kHeld, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    pid_t owner = 0; // a forked child inherits the slots but must not remove its parent's files
    bool folder = false;
    char path[PATH_MAX] = {};
};

// A bench holds a lock per port (COM1 to COM254) and, in demo mode, its links and their folder.
constexpr std::size_t kSlots = 320;
std::array<Slot, kSlots> g_slots;
std::mutex g_slotsMutex; // between threads; the signal handler relies on the states alone

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void RemoveHeldAndReraise(int signalNumber)
{
    const int savedErrno = errno;
    const pid_t self = ::getpid();
    // Files first: a folder goes only once it is empty.
    for (const bool folders : {false, true}) {
        for (Slot& slot : g_slots) {
            if (slot.folder != folders)
                continue;
            int expected = kHeld;
            if (slot.state.compare_exchange_strong(expected, kRemoving) && slot.owner == self)
                folders ? ::rmdir(slot.path) : ::unlink(slot.path);
        }
    }
    errno = savedErrno;
    // SA_RESETHAND put the default action back; the signal is blocked until this returns.
    ::raise(signalNumber);
}

void InstallFor(int signalNumber)
{
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO))
        return;
    struct sigaction action {};
    action.sa_handler = RemoveHeldAndReraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

int HeldLockFiles::Add(const std::string& path)
{
    return AddTemporary(path, false);
}

int HeldLockFiles::AddTemporary(const std::string& path, bool folder)
{
    InstallSignalCleanup();
    if (path.size() >= PATH_MAX)
        return -1;
    std::scoped_lock lock(g_slotsMutex);
    for (std::size_t i = 0; i < g_slots.size(); ++i) {
        Slot& slot = g_slots[i];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kWriting))
            continue;
        slot.owner = ::getpid();
        slot.folder = folder;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kHeld);
        return static_cast<int>(i);
    }
    return -1;
}

void HeldLockFiles::Remove(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(g_slots.size()))
        return;
    std::scoped_lock lock(g_slotsMutex);
    int expected = kHeld;
    g_slots[static_cast<std::size_t>(slot)].state.compare_exchange_strong(expected, kFree);
}

bool HeldLockFiles::Holds(const std::string& path)
{
    const pid_t self = ::getpid();
    std::scoped_lock lock(g_slotsMutex);
    for (const Slot& slot : g_slots)
        if (slot.state.load() == kHeld && slot.owner == self && path == slot.path)
            return true;
    return false;
}

void HeldLockFiles::InstallSignalCleanup()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
            InstallFor(signalNumber);
    });
}
