/*
 * Turns the line options into a LineRequest over config.ini's settings and builds the port lists
 * that commands scan. FromParser loads config.ini, maps each option value to its list index
 * through Lookup and places the port with SetPort. GivenPorts and DiscoveredPorts copy one base
 * request per port. Distinct then drops later names of a device already listed, comparing the stat
 * identities that DeviceIdentity gives and falling back to names.
 */
#include "cli/LineOptions.h"

#include "cli/UsageError.h"
#include "ports/PortDirectory.h"
#include "ports/SettingsFile.h"
#include "serial/KernelConsole.h"
#include "serial/LineConfig.h"
#include "serial/PortMap.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace cli {
namespace {

// The device behind a port, links followed: a device node by its device number, anything else
// by its file. Nothing when the port names nothing that exists now.
std::optional<std::pair<dev_t, ino_t>> DeviceIdentity(const LineRequest& port, const PortMap& map)
{
    // Wide: config.ini's largest index is one short of a number an int holds.
    const qint64 comNumber = qint64{port.settings.port} + 1;
    // An index below 0 or past the map's last COM number gives no path unless the request carries
    // a device path, and then no identity.
    const bool mapped = comNumber >= 1 && comNumber <= PortMap::kMaxComNumber;
    const QString path = !port.devicePath.isEmpty() ? port.devicePath
                         : mapped                   ? map.DevicePath(int(comNumber))
                                                    : QString();
    struct stat status {};
    // stat follows links, so COM5, a link to a node and the node itself all reach the same status.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // A device node is keyed by the device it stands for (st_rdev) with inode 0, so two nodes or
    // links for one device match; any other file is keyed by its own device and inode.
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return std::pair<dev_t, ino_t>{status.st_rdev, 0};
    return std::pair<dev_t, ino_t>{status.st_dev, status.st_ino};
}

// The index of value in names; throws naming the option and its values when it is none.
int Lookup(const QString& option, const QString& value, const QStringList& names)
{
    // Only the value is trimmed and lowercased, so the names must already be lowercase; the error
    // quotes the value untrimmed.
    const int index = static_cast<int>(names.indexOf(value.trimmed().toLower()));
    if (index < 0)
        throw UsageError{QStringLiteral("--%1 \"%2\" is not a choice; it takes %3")
                             .arg(option, value, names.join(QLatin1Char('|')))};
    return index;
}

// The rate table as decimal strings in table order, so a --baud value's index here is the rate's
// index in g_baudRates, which is what settings.baud stores.
QStringList BaudNames()
{
    QStringList names;
    for (std::uint32_t rate : g_baudRates)
        names << QString::number(rate);
    return names;
}

// config.ini's flow codes in the order the option lists its names.
constexpr int kFlowCodes[] = {0, 3, 2, 1};

} // namespace

QList<QCommandLineOption> LineOptions::Options(bool withRate)
{
    QList<QCommandLineOption> options{
        {QStringLiteral("port"),
         QStringLiteral("PC port: COM1-COM254 or a device path such as /dev/ttyUSB0."),
         QStringLiteral("PORT")},
        {QStringLiteral("parity"), QStringLiteral("Parity: none|odd|even|mark|space."),
         QStringLiteral("PARITY")},
        {QStringLiteral("data-bits"), QStringLiteral("Data bits: 7|8."), QStringLiteral("BITS")},
        {QStringLiteral("stop-bits"), QStringLiteral("Stop bits: 1|2."), QStringLiteral("BITS")},
        {QStringLiteral("flow"), QStringLiteral("Flow control: none|xonxoff|rtscts|dtrdsr."),
         QStringLiteral("FLOW")},
    };
    // --baud goes second, after --port, so help lists it there.
    if (withRate)
        options.insert(1, {QStringLiteral("baud"),
                           QStringLiteral("PC port rate: %1.").arg(BaudNames().join(", ")),
                           QStringLiteral("RATE")});
    return options;
}

LineRequest LineOptions::FromParser(const QCommandLineParser& parser, bool demo, bool withRate)
{
    LineRequest request;
    request.settings = SettingsFile().Load();
    PortSettings& s = request.settings;

    if (withRate && parser.isSet(QStringLiteral("baud")))
        s.baud = Lookup(QStringLiteral("baud"), parser.value(QStringLiteral("baud")), BaudNames());
    if (parser.isSet(QStringLiteral("parity")))
        s.parity = Lookup(QStringLiteral("parity"), parser.value(QStringLiteral("parity")),
                          {"none", "odd", "even", "mark", "space"});
    // dataBit and stopBit hold the list index, not the count: "7" stores 0 and "8" stores 1.
    if (parser.isSet(QStringLiteral("data-bits")))
        s.dataBit = Lookup(QStringLiteral("data-bits"), parser.value(QStringLiteral("data-bits")),
                           {"7", "8"});
    if (parser.isSet(QStringLiteral("stop-bits")))
        s.stopBit = Lookup(QStringLiteral("stop-bits"), parser.value(QStringLiteral("stop-bits")),
                           {"1", "2"});
    // The option's names and config.ini's codes run in different orders: xonxoff is index 1 and
    // stores 3, dtrdsr is index 3 and stores 1, rtscts stays 2.
    if (parser.isSet(QStringLiteral("flow")))
        s.flow = kFlowCodes[Lookup(QStringLiteral("flow"), parser.value(QStringLiteral("flow")),
                                   {"none", "xonxoff", "rtscts", "dtrdsr"})];

    // Every line option is checked before this branch, so a bad --parity fails even with --demo;
    // demo then sets index 0, COM1.
    if (demo) {
        if (parser.isSet(QStringLiteral("port")))
            throw UsageError{QStringLiteral("--port cannot go with --demo, whose port is COM1")};
        s.port = 0;
        return request;
    }
    if (parser.isSet(QStringLiteral("port")))
        SetPort(request, parser.value(QStringLiteral("port")));
    return request;
}

void LineOptions::SetPort(LineRequest& request, const QString& value)
{
    PortSettings& s = request.settings;
    // Cleared first so a COMn value replaces any device path the request carried.
    request.devicePath.clear();
    const QString port = value.trimmed();
    static const QRegularExpression comName(QStringLiteral("^COM([0-9]+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch com = comName.match(port);
    if (com.hasMatch()) {
        bool ok = false;
        // Too many digits for an int fail toInt and are reported as out of range; COM3 stores
        // index 2.
        const int number = com.captured(1).toInt(&ok);
        if (!ok || number < 1 || number > PortMap::kMaxComNumber)
            throw UsageError{QStringLiteral("--port %1 is out of range; it takes COM1-COM%2 or a "
                                            "device path")
                                 .arg(port)
                                 .arg(PortMap::kMaxComNumber)};
        s.port = number - 1;
        return;
    }
    if (!port.startsWith(QLatin1Char('/')))
        throw UsageError{QStringLiteral("--port \"%1\" is not a port; it takes COM1-COM%2 or a "
                                        "device path such as /dev/ttyUSB0")
                             .arg(port)
                             .arg(PortMap::kMaxComNumber)};
    // QFileInfo follows links, so a link to a folder or regular file is refused too; a path that
    // does not exist passes, kept as given, with settings.port unchanged.
    const QFileInfo info(port);
    if (info.isDir())
        throw UsageError{QStringLiteral("--port %1 is a folder, not a serial device").arg(port)};
    if (info.isFile())
        throw UsageError{
            QStringLiteral("--port %1 is a regular file, not a serial device").arg(port)};
    request.devicePath = port;
}

QList<LineRequest> LineOptions::GivenPorts(const QCommandLineParser& parser,
                                           const LineRequest& base)
{
    QList<LineRequest> ports;
    for (const QString& value : parser.values(QStringLiteral("port"))) {
        LineRequest port = base;
        SetPort(port, value);
        ports << port;
    }
    // Distinct gets a fresh PortMap, so COM numbers resolve against the map as it is now.
    return Distinct(ports, PortMap());
}

QList<LineRequest> LineOptions::Distinct(const QList<LineRequest>& ports, const PortMap& map)
{
    // Two names of one device (COM5 and /dev/pts/3 it links to, or two links) would be two runs
    // on one device, the second finding the first holding it. Each device is looked at once.
    QList<LineRequest> distinct;
    // devices[i] is distinct[i]'s identity; both are appended together so the indexes stay paired.
    std::vector<std::optional<std::pair<dev_t, ino_t>>> devices;
    for (const LineRequest& port : ports) {
        const auto device = DeviceIdentity(port, map);
        bool seen = false;
        for (qsizetype i = 0; i < distinct.size() && !seen; ++i) {
            const LineRequest& other = distinct[i];
            // Equal identities settle it. Otherwise two COM ports compare by number and two paths
            // by text, and a COM port never matches a path by name. E.g. COM5 mapped to
            // /dev/pts/3, then /dev/pts/3 itself: both stat to the same st_rdev, so the second is
            // dropped.
            if (device && device == devices[size_t(i)])
                seen = true;
            else if (other.devicePath.isEmpty() == port.devicePath.isEmpty())
                seen = port.devicePath.isEmpty() ? other.settings.port == port.settings.port
                                                 : other.devicePath == port.devicePath;
        }
        if (!seen) {
            distinct << port;
            devices.push_back(device);
        }
    }
    return distinct;
}

QList<LineRequest>
LineOptions::DiscoveredPorts(const LineRequest& base, const PortDirectory& directory,
                             const std::function<void(const QString& device)>& consoleSkipped)
{
    QList<LineRequest> ports;
    for (const SSerInfo& info : directory.Ports()) {
        if (KernelConsole::IsConsole(info.devicePath)) {
            if (consoleSkipped)
                consoleSkipped(info.devicePath);
            continue;
        }
        LineRequest port = base;
        // A friendly name with a COM number makes the port that COM index and drops base's path;
        // otherwise the device path is used and settings.port stays base's.
        const int number = PortDirectory::ComNumberOf(info.friendlyName);
        if (number > 0) {
            port.settings.port = number - 1;
            port.devicePath.clear();
        } else {
            port.devicePath = info.devicePath;
        }
        ports << port;
    }
    return ports;
}

} // namespace cli
