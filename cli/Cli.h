// The command line's entry: `orbex-util SUBCOMMAND ...` (and --help, --version) run here, with a
// QCoreApplication and no widget; anything else is the window, whose options are checked here (a
// mistyped subcommand is a usage error with no display touched) before its own program takes over
// the process.
#pragma once

#include "cli/WindowOptions.h"

#include <optional>

class RunClock;

namespace cli {

// The program `orbex-util`: every pause of a subcommand waits on `clock` (the monotonic clock;
// the program's test build hands it a faster one). Returns the exit status, or does not return
// when the window's program takes over.
int Main(int argc, char** argv, RunClock& clock);

// What both programs, this one and the window's, do first: closed standard descriptors filled,
// SIGPIPE and SIGXFSZ ignored.
void PrepareProcess();
// The window's options in argv; none after a usage error, which it has told on standard error.
std::optional<WindowRequest> WindowRequestIn(int argc, char** argv);

// Whether argv names a subcommand, or asks for help or the version (which need no display).
bool IsSubcommand(int argc, char** argv);
// Runs it; returns the exit status.
int Run(int argc, char** argv, RunClock& clock);

} // namespace cli
