// The command line's entry: `orbex-util SUBCOMMAND ...` (and --help, --version) run here, with a
// QCoreApplication and no widget, before the window's application object would be made.
#pragma once

namespace cli {

// Whether argv names a subcommand, or asks for help or the version (which need no display).
bool IsSubcommand(int argc, char** argv);
// Runs it; returns the exit status.
int Run(int argc, char** argv);

} // namespace cli
