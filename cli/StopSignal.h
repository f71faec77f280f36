// Stopping a command-line run: Ctrl+C, SIGTERM, SIGHUP (a dropped SSH session) and SIGQUIT, or
// the program itself (standard output has gone). The handler only sets a flag and writes to a
// pipe, so a wait in progress (a pause between characters, the acknowledgement check, waiting for
// the next module) wakes at once and the caller stops at its next step, cleaning up as after any
// run: the record line written, the lock and folders removed.
#pragma once

namespace cli {

class StopSignal {
public:
    // Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT; harmless to call twice.
    // With `leaveIgnored`, a signal ignored at start stays ignored (the window under nohup).
    static bool Install(bool leaveIgnored = false);
    static bool Stopped();
    // Asks the stop from the program itself (no signal): the run stops at its next step.
    static void Request();
    // The signal that asked the stop; 0 when none did.
    static int SignalNumber();
    // The exit status of a run a signal stopped, 128 + its number (130 for Ctrl+C); `status`
    // otherwise, and also when it is 0 (every module acknowledged, a module found).
    static int ExitStatus(int status);
    // Readable once a stop was asked (it stays readable).
    static int Descriptor();
};

} // namespace cli
