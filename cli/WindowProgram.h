// The window is a program of its own, so the command line loads no window library: `orbex-util`
// with no subcommand checks the window's options and then becomes the window's program, which
// keeps the process (its id, its signals, its standard descriptors).
#pragma once

#include <QString>

namespace cli {

class WindowProgram {
public:
    // The window's executable file name, beside the command line in a build folder.
    static constexpr char kFileName[] = "orbex-util-window";
    // Where it is installed, from the command line's folder (bin/ to libexec/orbex-util/).
    static constexpr char kInstalledFromBin[] = "../libexec/orbex-util/orbex-util-window";

    // The window's program that belongs to this command line: beside it, else where the package
    // installs it; empty when neither is there. `programDir` is the command line's own folder.
    static QString Find(const QString& programDir);
    // Runs the window in place of this process with the same arguments; returns only when it
    // could not (then with the exit status, after saying why on standard error).
    static int Exec(char** argv);
};

} // namespace cli
