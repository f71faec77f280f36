#include "ports/SysfsPortEnumerator.h"

#include "ports/DiscoveryConstants.h"
#include "ports/DiscoveryError.h"
#include "ports/SysfsTree.h"
#include "serial/KernelConsole.h"
#include "serial/PortMap.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>

using namespace discovery;

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The number a serial-core port shows in "type" when no UART answered at its place.
constexpr int kPortTypeUnknown = 0;
// Devices of this bus stand between a UART's tty and the device that owns the UART.
constexpr char kSerialBaseBus[] = "serial-base";
constexpr char kBluetoothPrefix[] = "rfcomm";
constexpr char kComPrefix[] = "COM";
constexpr char kComShown[] = "Com";

QByteArray Attribute(const QByteArray& dir, const char* name)
{
    return SysfsTree::ReadAttribute(SysfsTree::Child(dir, name), kAttributeMaxBytes)
        .value_or(QByteArray());
}

QByteArray LinkName(const QByteArray& dir, const char* link)
{
    return SysfsTree::LinkTargetName(SysfsTree::Child(dir, link));
}

// Text from the device tree as a person should read it: control characters (line ends, NULs,
// escapes) become spaces, runs of spaces one, and format characters (direction overrides,
// invisible joiners and the like) go, so a name cannot show its letters in another order.
QString Clean(const QString& raw)
{
    QList<char32_t> kept;
    for (char32_t c : raw.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Format)
            continue;
        kept.append(category == QChar::Other_Control ? U' ' : c);
    }
    return QString::fromUcs4(kept.constData(), kept.size()).simplified();
}

QString Clean(const QByteArray& bytes)
{
    return Clean(QString::fromUtf8(bytes));
}

// The dialog reads a port's number after the first "COM" of its name, so only the " (COMn)"
// suffix may hold those letters: a device's own "COM" (USB Virtual COM Port, ELECOM, a product
// called COM2 cable) is shown as "Com", which still reads as the same word.
QString WithoutComNumberText(QString name)
{
    return name.replace(QLatin1String(kComPrefix), QLatin1String(kComShown), Qt::CaseSensitive);
}

// Cuts text at a character boundary so that it takes at most maxBytes in UTF-8.
QString FitUtf8(const QString& text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        const qsizetype charBytes = text.mid(end, width).toUtf8().size();
        if (bytes + charBytes > maxBytes)
            break;
        bytes += charBytes;
        end += width;
    }
    return text.left(end).trimmed();
}

// "Manufacturer Product", without saying the maker twice when the product already names it.
QString UsbName(const QString& manufacturer, const QString& product)
{
    if (product.isEmpty())
        return manufacturer;
    if (manufacturer.isEmpty() || product.startsWith(manufacturer, Qt::CaseInsensitive))
        return product;
    return manufacturer + QLatin1Char(' ') + product;
}

struct Found {
    int comNumber = 0;
    QByteArray canonicalPath;
    DeviceInterfaceRecord record;
};

// Friendly name, description and location of one port; the friendly name carries " (COMn)" and
// both fit the property buffer.
DeviceInterfaceRecord Describe(const QString& devicePath, const QString& name, int comNumber,
                               const std::optional<QString>& location)
{
    const QString suffix = QStringLiteral(" (COM%1)").arg(comNumber);
    const QString description =
        FitUtf8(WithoutComNumberText(Clean(name)), kPropertyBytes - 1 - suffix.toUtf8().size());
    DeviceInterfaceRecord record;
    record.devicePath = QFile::encodeName(devicePath);
    record.friendlyName = (description + suffix).toUtf8();
    record.deviceDesc = description.toUtf8();
    if (location)
        record.locationInformation = FitUtf8(*location, kPropertyBytes - 1).toUtf8();
    return record;
}

// The USB device a tty belongs to: the nearest folder above the tty's device with a vendor id.
QByteArray UsbDeviceDir(const QByteArray& deviceDir)
{
    QByteArray dir = deviceDir;
    for (int depth = 0; depth < kParentSearchDepth && dir.size() > 1; ++depth) {
        if (SysfsTree::Exists(SysfsTree::Child(dir, "idVendor")))
            return dir;
        dir = SysfsTree::Parent(dir);
    }
    return {};
}

// The device that owns a UART, above the port devices newer kernels put in between.
QByteArray OwningDeviceDir(const QByteArray& deviceDir)
{
    QByteArray dir = deviceDir;
    for (int depth = 0; depth < kParentSearchDepth && dir.size() > 1; ++depth) {
        if (LinkName(dir, "subsystem") != kSerialBaseBus)
            return dir;
        dir = SysfsTree::Parent(dir);
    }
    return deviceDir;
}

// True for a serial-core port whose "type" says no UART was found there.
bool IsPlaceholderUart(const QByteArray& entryDir)
{
    const auto type = SysfsTree::ReadAttribute(SysfsTree::Child(entryDir, "type"), 32);
    if (!type)
        return false; // not a serial-core port, or unreadable: nothing says it is absent
    bool ok = false;
    const int value = type->trimmed().toInt(&ok);
    return ok && value == kPortTypeUnknown;
}

std::optional<Found> ReadTtyEntry(const QByteArray& classDir, const QByteArray& kernelName,
                                  const QString& devDir, const PortMap& map,
                                  const std::map<QString, int>& linkedDevices,
                                  const QStringList& consoles)
{
    const QString name = QFile::decodeName(kernelName);
    // A name that does not survive the round trip to text could not be opened again.
    if (name.isEmpty() || QFile::encodeName(name) != kernelName)
        return std::nullopt;
    const QString devicePath = devDir + QLatin1Char('/') + name;
    const QByteArray devicePathBytes = QFile::encodeName(devicePath);
    if (devicePathBytes.size() + 1 > kDevicePathBytes)
        return std::nullopt;

    const QByteArray resolved = SysfsTree::Resolve(devicePathBytes);
    const QByteArray canonicalPath = resolved.isEmpty() ? devicePathBytes : resolved;
    // Every link was resolved once for the whole discovery.
    const int comNumber = map.ComNumberOf(QFile::decodeName(canonicalPath), linkedDevices);
    if (comNumber <= 0)
        return std::nullopt; // no number: the dialog could not store it
    const bool mapped = map.Links().count(comNumber) > 0;

    const QByteArray entryDir = SysfsTree::Child(classDir, kernelName);
    const QByteArray deviceDir = SysfsTree::Resolve(SysfsTree::Child(entryDir, "device"));
    const bool bluetooth = kernelName.startsWith(kBluetoothPrefix);
    if (!mapped) {
        if (deviceDir.isEmpty() && !bluetooth)
            return std::nullopt; // a virtual terminal or console: no hardware behind it
        if (IsPlaceholderUart(entryDir))
            return std::nullopt;
        // The UART that carries the kernel's console (its boot log, often a login): no module is
        // on that line, and nothing is ever sent there.
        if (consoles.contains(name))
            return std::nullopt;
    }

    QString label;
    std::optional<QString> location;
    if (!deviceDir.isEmpty()) {
        const QByteArray usbDir = UsbDeviceDir(deviceDir);
        const QByteArray ownerDir = usbDir.isEmpty() ? OwningDeviceDir(deviceDir) : deviceDir;
        if (!usbDir.isEmpty()) {
            label = UsbName(Clean(Attribute(usbDir, "manufacturer")),
                            Clean(Attribute(usbDir, "product")));
            location = QStringLiteral("USB ") + Clean(SysfsTree::BaseName(usbDir));
        } else {
            const QString bus = Clean(LinkName(ownerDir, "subsystem"));
            location = (bus.isEmpty() ? QString() : bus + QLatin1Char(' ')) +
                       Clean(SysfsTree::BaseName(ownerDir));
        }
        if (label.isEmpty())
            label = Clean(LinkName(ownerDir, "driver"));
    }
    if (label.isEmpty())
        label = name;

    Found found;
    found.comNumber = comNumber;
    found.canonicalPath = canonicalPath;
    found.record = Describe(devicePath, label, comNumber, location);
    return found;
}

} // namespace

SysfsPortEnumerator::SysfsPortEnumerator()
    : SysfsPortEnumerator(QFile::decodeName(SysfsTree::TtyClassDir()), QString::fromLatin1(kDevDir),
                          PortMap::DefaultLinksDir())
{
}

SysfsPortEnumerator::SysfsPortEnumerator(QString ttyClassDir, QString devDir, QString linksDir)
    : m_ttyClassDir(std::move(ttyClassDir)), m_devDir(std::move(devDir)),
      m_linksDir(std::move(linksDir))
{
}

std::unique_ptr<IDeviceInterfaceSet> SysfsPortEnumerator::GetClassDevs(std::uint32_t& error)
{
    m_ttyClassError = 0;
    auto records = ReadRecords(error);
    if (!records) {
        m_ttyClassError = int(error);
        return nullptr;
    }
    return std::make_unique<DeviceInterfaceSnapshot>(std::move(*records));
}

std::optional<std::vector<DeviceInterfaceRecord>>
SysfsPortEnumerator::ReadRecords(std::uint32_t& error) const
{
    // The links are read again for every discovery: they may have changed since the last one.
    const PortMap map(m_linksDir, m_devDir);
    if (map.ReadError() != 0)
        throw DiscoveryError(
            QString::fromLatin1(kErrPortsFolder)
                .arg(m_linksDir, QString::fromLocal8Bit(std::strerror(map.ReadError()))));
    const std::map<QString, int> linkedDevices = map.LinkedDevices();
    const QByteArray classDir = QFile::encodeName(m_ttyClassDir);

    std::map<int, Found> byNumber;
    if (!classDir.isEmpty()) {
        const QStringList consoles = KernelConsole::ActiveNames(classDir);
        const std::unique_ptr<DIR, DirCloser> dir(::opendir(classDir.constData()));
        if (!dir) {
            error = std::uint32_t(errno);
            return std::nullopt;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            const QByteArray kernelName(entry->d_name);
            if (kernelName == "." || kernelName == "..")
                continue;
            if (auto found =
                    ReadTtyEntry(classDir, kernelName, m_devDir, map, linkedDevices, consoles))
                byNumber.emplace(found->comNumber, std::move(*found));
        }
    }

    // Links to devices outside the tty class, such as pseudo-terminals.
    QSet<QByteArray> listed;
    for (const auto& [number, found] : byNumber)
        listed.insert(found.canonicalPath);
    for (const auto& [number, linkPath] : map.Links()) {
        if (byNumber.count(number))
            continue;
        const QByteArray target = SysfsTree::Resolve(QFile::encodeName(linkPath));
        if (target.isEmpty() || listed.contains(target) || target.size() + 1 > kDevicePathBytes)
            continue; // a broken link, a device listed under another number, or too long a path
        if (QFileInfo(QFile::decodeName(target)).isDir())
            continue; // a folder is no port, though it keeps its number from any device
        const QString targetPath = QFile::decodeName(target);
        Found found;
        found.comNumber = number;
        found.canonicalPath = target;
        found.record = Describe(targetPath, targetPath, number, std::nullopt);
        listed.insert(target);
        byNumber.emplace(number, std::move(found));
    }

    std::vector<DeviceInterfaceRecord> records;
    records.reserve(byNumber.size());
    for (auto& [number, found] : byNumber)
        records.push_back(std::move(found.record));
    return records;
}
