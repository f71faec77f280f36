// orbex-util configure: one configuration run on the port, paced as the window sends it, checked
// one second after the last command; with --repeat one run per module until Ctrl+C or the end of
// standard input. Given several ports (--port again, or --all), every port runs at the same time
// on its own thread: a production bench. Every run appends a line to the record.
#pragma once

#include "cli/Command.h"
#include "cli/LineOptions.h"
#include "module/CommandBuilder.h"

#include <QList>
#include <QString>

namespace cli {

struct ConfigureRequest {
    ModuleSelections selections;
    LineRequest line;         // config.ini with the LINE options; the port of a one-port run
    QList<LineRequest> ports; // two or more --port: the bench's ports, in order
    bool all = false;         // --all: every port the ports subcommand lists
    bool repeat = false;
    bool json = false;
    QString recordPath;
};

class ConfigureCommand final : public Command {
public:
    ConfigureCommand();
    const ConfigureRequest& Request() const { return m_request; }
    int Run(const Context& context) override;

protected:
    void AddOptions(QCommandLineParser& parser) const override;
    void Read(const QCommandLineParser& parser, bool demo) override;

private:
    ConfigureRequest m_request;
};

} // namespace cli
