// The command line's standard output, whose failure is the command's failure: a write that does
// not reach it (a full disk, a closed descriptor, a terminal that hung up, a reader that has gone)
// ends the command with a message of its own and a non-zero status, as the core utilities do,
// instead of a success nobody saw. Only a reader that has gone asks the run to stop (StopSignal):
// any other failure lets every run go to its end, so no module is left half configured by an
// output nobody can read anyway. (main() gives a closed standard output a read-only stand-in, so
// writes there fail.)
#pragma once

#include <QByteArray>

namespace cli {

class StandardOutput {
public:
    // Writes and flushes; false when that failed, which is kept for Finish. A closed pipe (EPIPE)
    // also asks the stop, as Ctrl+C would.
    static bool Write(const QByteArray& bytes);
    // Flushes and closes standard output. When something written to it did not get there, says
    // "orbex-util: write error: <reason>" on standard error and returns kExitOutputFailed in place
    // of a 0 status; otherwise returns `status`.
    static int Finish(int status);
};

} // namespace cli
