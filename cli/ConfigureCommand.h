// orbex-util configure: one configuration run on the port, paced as the window sends it, checked
// one second after the last command; with --repeat one run per module until Ctrl+C or the end of
// standard input. Given several ports (--port again, or --all), every port runs at the same time
// on its own thread: a production bench. Every run appends a line to the record.
#pragma once

#include "cli/LineOptions.h"
#include "module/CommandBuilder.h"

#include <QList>
#include <QString>
#include <QStringList>

class RunClock;

namespace cli {

struct ConfigureRequest {
    ModuleSelections selections;
    LineRequest line;         // config.ini with the LINE options; the port of a one-port run
    QList<LineRequest> ports; // two or more --port: the bench's ports, in order
    bool all = false;         // --all: every port the ports subcommand lists
    int demoPorts = 0;        // COM1 to COMn are simulated modules (--demo=n)
    bool repeat = false;
    bool json = false;
    QString recordPath;
    bool help = false;
    QString helpText;
};

class ConfigureCommand {
public:
    // Throws UsageError.
    static ConfigureRequest Parse(const QStringList& arguments, bool demo);
    // Every pause waits on `clock`.
    static int Run(const ConfigureRequest& request, RunClock& clock);
};

} // namespace cli
