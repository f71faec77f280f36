// Linked into orbex-util-short-pauses, the test build of the program: when
// ORBEX_TEST_TTY_CLASS_DIR names a folder, the kernel's console is looked up below it in place of
// /sys/class/tty, so a test can make one of its pseudo-terminals the console and see the program
// refuse it, never the machine's own. The program itself always asks the kernel.
#include "serial/KernelConsole.h"

#include <QtGlobal>

namespace {

// Before main: every open already looks in the test's tree.
const bool g_consoleTreeSet = [] {
    const QByteArray dir = qgetenv("ORBEX_TEST_TTY_CLASS_DIR");
    if (!dir.isEmpty())
        KernelConsole::SetTtyClassDir(dir);
    return true;
}();

} // namespace
