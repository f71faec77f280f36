// One UUCP lock file, the mark minicom, CuteCom and other serial programs put on a port they
// hold: LCK..<device name below /dev, '/' as '_'> in the lock folder, holding the owner's process
// id as ten characters and a newline. The object owns the file it created and removes it when
// released or destroyed; the file stays open meanwhile, so the release needs no new descriptor.
#pragma once

#include "serial/ScopedFd.h"

#include <optional>
#include <string>
#include <sys/types.h>

class UucpLock {
public:
    enum class Outcome {
        Held,   // the lock file is ours
        Busy,   // a live process other than this one (or another holder in it) has the port
        NotHeld // no lock could be made (folder missing or not writable): the port may open
    };

    UucpLock() = default;
    ~UucpLock() { Release(); }
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // ORBEX_LOCK_DIR when set, else /run/lock, else /var/lock where /run/lock does not exist.
    static std::string DefaultLockDir();
    // The lock file's name for a device path, links resolved ("LCK..ttyUSB0", "LCK..pts_3");
    // empty when the path names nothing.
    static std::string LockFileName(const std::string& devicePath);
    // The process id a lock file's content names: ASCII digits (padded with blanks or zeros, to
    // the usual eleven characters or beyond) on the first line,
    // or a 4-byte binary id as some old programs write; nothing when it is no valid lock.
    static std::optional<pid_t> ParseOwner(const std::string& content);

    // Locks devicePath in lockDir: a lock of a live process is left alone (Busy), a stale or
    // invalid one removed. Releases a lock this object held before.
    Outcome Acquire(const std::string& devicePath, const std::string& lockDir = DefaultLockDir());
    // Removes the lock file if this object holds it and it still names this process.
    void Release();

    bool IsHeld() const { return !m_path.empty(); }
    // After Acquire said Busy: the live process the lock file names; 0 when none is known.
    pid_t BusyOwner() const { return m_busyOwner; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path; // the lock file; empty when none is held
    ScopedFd m_file;    // the lock file, open since it was made
    pid_t m_owner = 0;  // the process that made it
    int m_slot = -1;    // in HeldLockFiles
    pid_t m_busyOwner = 0;
};
