// The PC port's line for a command: --port COMn or a device path, --baud, --parity, --data-bits,
// --stop-bits and --flow; what is not given comes from config.ini in the working directory, which
// the command line only reads.
#pragma once

#include "run/LineRequest.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <functional>

class PortDirectory;
class PortMap;
class QCommandLineParser;

namespace cli {

class LineOptions {
public:
    // The options; without --baud when `withRate` is false (a command that sets the rate itself).
    static QList<QCommandLineOption> Options(bool withRate = true);
    // config.ini's settings with the given options over them; with `demo` the port is COM1.
    // Throws UsageError for a value outside its list, a COM number outside 1-254, a port that is
    // a folder or a regular file, or --port together with --demo. `withRate` as for Options.
    static LineRequest FromParser(const QCommandLineParser& parser, bool demo,
                                  bool withRate = true);
    // Makes `value` (COMn or a device path) the request's port; throws UsageError as FromParser.
    static void SetPort(LineRequest& request, const QString& value);
    // The port of every --port given, each with `base`'s line, in the order given; a port named
    // twice (by any of its names) is there once, as first given. Throws UsageError as SetPort.
    static QList<LineRequest> GivenPorts(const QCommandLineParser& parser, const LineRequest& base);
    // `ports` in their order, each once: a port is left out when an earlier one has the same
    // device behind it (links followed, by `map`), or, for a port that names no device now, the
    // same COM number or the same device path.
    static QList<LineRequest> Distinct(const QList<LineRequest>& ports, const PortMap& map);
    // Every port the directory lists, each with `base`'s line, by its COM number where it has
    // one. The kernel's console is never among them; `consoleSkipped` is told its device.
    static QList<LineRequest>
    DiscoveredPorts(const LineRequest& base, const PortDirectory& directory,
                    const std::function<void(const QString& device)>& consoleSkipped = {});
};

} // namespace cli
