// Where config.ini lives for a start from the desktop menu.
//
// A start from a shell keeps config.ini in the working directory. A desktop entry starts the
// program in the user's home folder, where config.ini would land at the top of it; such a start
// asks for the per-user configuration folder instead, the one that also holds the ports folder:
// $XDG_CONFIG_HOME/orbex-util, else ~/.config/orbex-util. The settings file keeps being opened
// by its bare name, so the switch is a change of the working directory before the window opens.
#pragma once

#include <QProcessEnvironment>
#include <QString>

class ConfigLocation {
public:
    // The folder, as an absolute path, from the environment given: XDG_CONFIG_HOME when set and
    // not empty (a relative value is taken from `baseDir`, as the ports folder takes it), else
    // HOME/.config. Empty when neither variable gives a folder.
    static QString XdgConfigDir(const QProcessEnvironment& env, const QString& baseDir);

    struct Outcome {
        bool entered = false;
        QString dir;   // the folder entered, or the one that could not be
        QString error; // why it could not be entered; empty when entered
    };

    // Creates the folder as needed (private to the user when it is new) and makes it the working
    // directory. Relative ORBEX_PORTS_DIR and XDG_CONFIG_HOME values are made absolute first, so
    // they keep naming the folders they named from the old working directory. On failure the
    // working directory and the environment stay as they were.
    static Outcome EnterXdgConfigDir();
};
