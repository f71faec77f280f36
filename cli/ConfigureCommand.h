// orbex-util configure: one configuration run on the port, paced as the window sends it, checked
// one second after the last command; with --repeat one run per module until Ctrl+C or the end of
// standard input. Every run appends a line to the record.
#pragma once

#include "cli/LineOptions.h"
#include "module/CommandBuilder.h"

#include <QString>
#include <QStringList>

namespace cli {

struct ConfigureRequest {
    ModuleSelections selections;
    LineRequest line;
    bool repeat = false;
    QString recordPath;
    bool help = false;
    QString helpText;
};

class ConfigureCommand {
public:
    // Throws UsageError.
    static ConfigureRequest Parse(const QStringList& arguments, bool demo);
    static int Run(const ConfigureRequest& request);
};

} // namespace cli
