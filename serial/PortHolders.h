// Other processes that have a device open, found as fuser finds them: through the descriptors
// under /proc/<pid>/fd, as far as this user may read them. A program that opened a port without
// taking any lock (minicom -o) shows up only here. This process itself is never counted: its own
// opens of a port are kept apart by the advisory lock, and the demo port holds its slave side
// open for the whole run on purpose.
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

    // The first process other than this one with a descriptor on the character device `device`
    // (its st_rdev); nothing when none can be seen. procRoot stands in for /proc in tests.
    static std::optional<Holder> Find(dev_t device, const std::string& procRoot = "/proc");
    // The same for the device a path names (links followed); nothing when it is no character
    // device.
    static std::optional<Holder> FindForPath(const std::string& path,
                                             const std::string& procRoot = "/proc");
    // The command name of a process (/proc/<pid>/comm without its line end).
    static std::string ProcessName(pid_t pid, const std::string& procRoot = "/proc");
    // "process 1234 (minicom)", or "process 1234" without a name.
    static std::string Describe(const Holder& holder);
};
