// The lock files this process holds, kept where a signal handler can reach them: SIGTERM and
// SIGINT remove them before the process ends, as a normal exit would. Paths live in fixed static
// slots, each guarded by an atomic state, so the handler neither allocates nor takes a lock.
#pragma once

#include <string>

class HeldLockFiles {
public:
    // Records path as held by this process; the slot number, or -1 when every slot is taken (the
    // lock still works, only a signal leaves it behind). Installs the signal handlers the first
    // time.
    static int Add(const std::string& path);
    // Forgets a slot that Add returned.
    static void Remove(int slot);
    // This process holds the lock file at path.
    static bool Holds(const std::string& path);

    // Removes held lock files on SIGTERM and SIGINT, then ends the process by the signal's
    // default action. A signal whose disposition is not the default (ignored, or handled by
    // someone else) is left alone. Called by Add; harmless to call again.
    static void InstallSignalCleanup();
};
