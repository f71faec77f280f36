// orbex-util find: which port a module is on and at which UART rate. Each port (those given, else
// every port discovery lists) is tried at each rate in turn: opened exclusively at that rate, sent
// the show-settings command paced as every command, given one second to answer "MOD", closed. The
// first answer ends the port's scan. A port another program holds is reported busy and left alone:
// the exclusive open that finds it busy writes nothing. Each try appends a line to the record;
// --save puts the port and rate found into config.ini as Port Setting would.
#pragma once

#include "cli/Command.h"
#include "cli/LineOptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace cli {

struct FindRequest {
    LineRequest line;           // config.ini's settings with the LINE options over them
    QList<LineRequest> ports;   // the ports to scan, in order; empty: every port discovery lists
    QList<std::uint32_t> rates; // the rates allowed (--rates), all of the rate table without it
    bool save = false;
    bool json = false;
    QString recordPath;
};

class FindCommand final : public Command {
public:
    FindCommand();
    const FindRequest& Request() const { return m_request; }
    int Run(const Context& context) override;

    // The rates of --rates LIST, a comma list of rates of the rate table; throws UsageError naming
    // the first value that is none of them.
    static QList<std::uint32_t> ParseRates(const QString& list);
    // The order a port is tried in: `first` (config.ini's rate), then 115,200, then the others from
    // high to low; only rates in `allowed`, each once.
    static QList<std::uint32_t> RateOrder(std::uint32_t first, const QList<std::uint32_t>& allowed);
    // The answer line a scan shows: the first line of the received text that holds "MOD".
    static QString AnswerLine(const QString& received);

protected:
    void AddOptions(QCommandLineParser& parser) const override;
    void Read(const QCommandLineParser& parser, bool demo) override;

private:
    FindRequest m_request;
};

} // namespace cli
