// The program's entry, `orbex-util`: the subcommands, --help and --version run here with QtCore
// alone; anything else is the window, whose options are checked here (a mistyped subcommand is a
// usage error with no display touched) before its own program takes over the process.
#include "cli/Cli.h"
#include "cli/ExitStatus.h"
#include "cli/StandardDescriptors.h"
#include "cli/UsageError.h"
#include "cli/WindowOptions.h"
#include "cli/WindowProgram.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    cli::StandardDescriptors::FillClosed();
    // A reader that has gone (`| head -1`) makes a write fail instead of ending the program
    // half-way: the run stops and cleans up. The window's program inherits this.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) makes a write past it fail with EFBIG, which the record and
    // config.ini handle as a full disk, instead of ending the program with its lock left behind.
    std::signal(SIGXFSZ, SIG_IGN);

    if (cli::IsSubcommand(argc, argv))
        return cli::Run(argc, argv);

    try {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        cli::WindowOptions::Parse(arguments);
    } catch (const cli::UsageError& error) {
        std::fprintf(stderr, "orbex-util: %s\n", qPrintable(error.Line()));
        return cli::kExitUsage;
    }
    return cli::WindowProgram::Exec(argv);
}
