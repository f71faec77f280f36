// Whether the window has a display to open on, and one line saying so when it has none. The
// window (and --demo, which opens it) needs a display; the command line never does. Without this,
// Qt aborts the program with a core dump when its platform cannot start.
#pragma once

#include <QString>

class DisplayCheck {
public:
    // The line saying that no display is named (neither DISPLAY nor WAYLAND_DISPLAY, and no
    // QT_QPA_PLATFORM that needs none) and how to run; empty when one is named.
    static QString MissingLine();
    // The line saying that the display (or platform) named cannot be opened, and how to run.
    static QString UnreachableLine();

    // While it lives (around the application object's construction), a platform that cannot start
    // ends the program with UnreachableLine on standard error and `exitStatus`, in place of Qt's
    // abort; Qt's own messages meanwhile are held back, and given out as usual once the platform
    // has started.
    explicit DisplayCheck(int exitStatus);
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;
};
