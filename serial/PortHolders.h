// Other processes that have a device open, found as fuser finds them: through the descriptors
// under /proc/<pid>/fd, as far as this user may read them. A program that opened a port without
// taking any lock (minicom -o) shows up only here. This process itself is never counted: its own
// opens of a port are kept apart by the advisory lock, and the demo port holds its slave side
// open for the whole run on purpose. Nor is a pseudo-terminal's far side: the process that holds
// its master (socat, an emulator, a test rig; /proc/<pid>/fdinfo names the pty's index for a
// /dev/ptmx descriptor) may keep the slave open too, and is what the program talks to, not a
// competitor for it.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

class PortHolders {
public:
    struct Holder {
        pid_t pid = 0;
        std::string name; // the process's command name; empty when it cannot be read
    };

    // What one walk of /proc sees of a device: its holder as Find finds it, and its far side as
    // FarSide finds it, the far side looked for only until a holder turns up (with a holder it may
    // be missing). Opening a port needs both, and one walk is what costs.
    struct Seen {
        std::optional<Holder> holder;
        std::optional<Holder> farSide;
    };
    static Seen Look(dev_t device, const std::string& procRoot = "/proc");
    // The first process other than this one with a descriptor on the character device `device`
    // (its st_rdev), the pty's own far side left out; nothing when none can be seen. procRoot
    // stands in for /proc in tests.
    static std::optional<Holder> Find(dev_t device, const std::string& procRoot = "/proc");
    // The process other than this one that holds the master of the pseudo-terminal whose slave is
    // `device`; nothing for another device, or when none can be seen.
    static std::optional<Holder> FarSide(dev_t device, const std::string& procRoot = "/proc");
    // The same for the device a path names (links followed); nothing when it is no character
    // device.
    static std::optional<Holder> FindForPath(const std::string& path,
                                             const std::string& procRoot = "/proc");
    // The pty index of a Unix98 pseudo-terminal slave (/dev/pts/<index>); -1 for any other device.
    static long PtyIndex(dev_t device);
    // The command name of a process (/proc/<pid>/comm without its line end).
    static std::string ProcessName(pid_t pid, const std::string& procRoot = "/proc");
    // "process 1234 (minicom)", or "process 1234" without a name.
    static std::string Describe(const Holder& holder);
};
