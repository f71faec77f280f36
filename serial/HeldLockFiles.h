// The lock files this process holds, kept where a signal handler can reach them: SIGTERM, SIGINT,
// SIGHUP and SIGQUIT remove them before the process ends, as a normal exit would. Other paths
// the process made for its run only (the demo port's folder) are kept the same way. Paths live in
// fixed static slots, each guarded by an atomic state, so the handler neither allocates nor takes a
// lock.
#pragma once

#include <string>

class HeldLockFiles {
public:
    // Records path as held by this process; the slot number, or -1 when every slot is taken (the
    // lock still works, only a signal leaves it behind). Installs the signal handlers the first
    // time.
    static int Add(const std::string& path);
    // Records a file or an empty folder this process made for its run, removed the same way
    // (files before folders); a slot number as Add's.
    static int AddTemporary(const std::string& path, bool folder);
    // Forgets a slot that Add or AddTemporary returned.
    static void Remove(int slot);
    // This process holds the lock file at path.
    static bool Holds(const std::string& path);

    // Removes held lock files on SIGTERM, SIGINT, SIGHUP and SIGQUIT, then ends the process by
    // the signal's
    // default action. A signal whose disposition is not the default (ignored, or handled by
    // someone else) is left alone. Called by Add; harmless to call again.
    static void InstallSignalCleanup();
};
