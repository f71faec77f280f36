// The three standard descriptors as a program of this house expects them at start: open.
#pragma once

namespace cli {

class StandardDescriptors {
public:
    // A closed standard descriptor would be reused by the program's own next open (an eventfd as
    // standard input never ends, a port as standard output): /dev/null takes its place, as
    // daemons and coreutils do. Read-only for all three: output to a standard output that was
    // closed still fails (EBADF), and the command line reports it as a write error instead of a
    // success nobody saw.
    static void FillClosed();
};

} // namespace cli
