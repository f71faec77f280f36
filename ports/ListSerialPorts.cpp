#include "ports/ListSerialPorts.h"

#include "ports/DiscoveryConstants.h"
#include "ports/DiscoveryError.h"
#include "ports/IDeviceInterfaceEnumerator.h"
#include "ports/IRegistryReader.h"
#include "ports/LinuxVersionSource.h"
#include "ports/RegistryKey.h"
#include "ports/SysfsPortEnumerator.h"

#include <algorithm>
#include <cstring>

using namespace discovery;

namespace {

// Text is the platform's multibyte text; on Linux that is UTF-8.
QString Decode(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// The text of a fixed buffer: up to its first NUL, and nothing if it does not fit with its NUL.
std::optional<QByteArray> Fit(const std::optional<QByteArray>& data, int bufferBytes)
{
    if (!data)
        return std::nullopt;
    const qsizetype nul = data->indexOf('\0');
    const QByteArray text = nul < 0 ? *data : data->left(nul);
    if (text.size() + 1 > bufferBytes)
        return std::nullopt;
    return text;
}

// A key name that does not fit the name buffer ends the listing of its level, as the end does.
std::optional<QByteArray> SubKeyName(const RegistryKey& key, int index)
{
    return Fit(key.reader()->EnumKey(key.handle(), index), kRegistryTextBytes);
}

// Fills empty friendly names from the port name, and empty descriptions from the friendly name
// without a trailing " (COMn)".
void CompleteNames(QList<SSerInfo>& ports)
{
    for (SSerInfo& info : ports) {
        if (info.friendlyName.isEmpty())
            info.friendlyName = info.portName;
        if (!info.description.isEmpty())
            continue;
        info.description = info.friendlyName;
        const qsizetype open = info.description.indexOf(QLatin1String(" ("));
        const qsizetype close = info.description.indexOf(QLatin1Char(')'));
        if (open > 0 && close == info.description.size() - 1)
            info.description.truncate(open);
    }
}

} // namespace

void ListSerialPorts(QList<SSerInfo>& ports)
{
    LinuxVersionSource version;
    SysfsPortEnumerator interfaces;
    try {
        ListSerialPorts(ports, {&version, &interfaces, nullptr});
    } catch (const DiscoveryError& error) {
        if (interfaces.TtyClassError() == 0)
            throw;
        // The comN links need no tty class: they are listed, then the failure is raised with
        // the folder and its reason.
        SysfsPortEnumerator links(QString(), interfaces.DevDir(), interfaces.LinksDir());
        ListSerialPorts(ports, {&version, &links, nullptr});
        throw DiscoveryError(
            error.text(),
            QString::fromLatin1(kErrTtyClassCause)
                .arg(interfaces.TtyClassDir(),
                     QString::fromLocal8Bit(std::strerror(interfaces.TtyClassError()))));
    }
}

void ListSerialPorts(QList<SSerInfo>& ports, const DiscoverySources& sources)
{
    ports.clear();
    ports.squeeze();

    OsVersionInfo version;
    std::uint32_t error = 0;
    if (!sources.version || !sources.version->GetVersionEx(version, error))
        throw DiscoveryError::WithCode(kErrVersion, error);

    if (version.majorVersion >= kInterfaceMajorVersion) {
        if (!sources.interfaces)
            throw DiscoveryError::WithCode(kErrClassDevs, 0);
        ListPortsByInterface(ports, *sources.interfaces);
    } else if (version.platformId == kPlatformWin32Nt) {
        ListPortsByNumber(ports);
    } else {
        ListPortsFromRegistry(ports, sources.registry);
    }
    CompleteNames(ports);
}

void ListPortsByInterface(QList<SSerInfo>& ports, IDeviceInterfaceEnumerator& enumerator)
{
    std::uint32_t error = 0;
    // The set is released when it goes out of scope, on the way out of a failure too.
    const std::unique_ptr<IDeviceInterfaceSet> set = enumerator.GetClassDevs(error);
    if (!set)
        throw DiscoveryError::WithCode(kErrClassDevs, error);

    for (int index = 0;; ++index) {
        const std::uint32_t result = set->EnumInterface(index);
        if (result == kErrorNoMoreItems)
            break;
        if (result != 0)
            throw DiscoveryError::WithCode(kErrEnumInterfaces, result);

        QByteArray path;
        if (!set->GetDevicePath(index, path, error))
            throw DiscoveryError::WithCode(kErrInterfaceDetail, error);
        if (path.size() + 1 > kDevicePathBytes)
            throw DiscoveryError::WithCode(kErrInterfaceDetail, kErrorInsufficientBuffer);

        const auto friendlyName =
            Fit(set->GetProperty(index, DeviceProperty::FriendlyName), kPropertyBytes);
        std::optional<QByteArray> description;
        if (friendlyName)
            description = Fit(set->GetProperty(index, DeviceProperty::DeviceDesc), kPropertyBytes);
        // Read for every interface, also one that is passed over.
        const auto location =
            Fit(set->GetProperty(index, DeviceProperty::LocationInformation), kPropertyBytes);
        if (!friendlyName || !description)
            continue;

        SSerInfo info;
        info.devicePath = Decode(path);
        info.friendlyName = Decode(*friendlyName);
        info.isUsb = location && location->startsWith(kUsbLocationPrefix);
        info.description = Decode(*description);
        ports.append(info);
    }
}

void ListPortsByNumber(QList<SSerInfo>& ports)
{
    for (int n = 1; n <= kFixedPortCount; ++n) {
        SSerInfo info;
        info.portName = QString::fromLatin1(kPortNameFormat).arg(n);
        info.devicePath = QLatin1String(kDevicePathPrefix) + info.portName;
        ports.append(info);
    }
}

void ListPortsFromRegistry(QList<SSerInfo>& ports, IRegistryReader* registry)
{
    if (!registry)
        throw DiscoveryError(QString::fromLatin1(kErrEnumKey));
    // Keys close in reverse order of opening on every way out, the failures included.
    const RegistryKey enumKey(*registry, IRegistryReader::kLocalMachine, kEnumKey);
    if (!enumKey.IsOpen())
        throw DiscoveryError(QString::fromLatin1(kErrEnumKey));

    for (int busIndex = 0;; ++busIndex) {
        const std::optional<QByteArray> busName = SubKeyName(enumKey, busIndex);
        if (!busName)
            break;
        const RegistryKey busKey(*registry, enumKey.handle(), *busName);
        if (!busKey.IsOpen())
            throw DiscoveryError(QLatin1String(kErrEnumSubKey) + Decode(*busName));
        const bool isUsb = *busName == kUsbPortsBus;

        for (int deviceIndex = 0;; ++deviceIndex) {
            const std::optional<QByteArray> deviceName = SubKeyName(busKey, deviceIndex);
            if (!deviceName)
                break;
            if (!isUsb && *deviceName != kComPortDevice && *deviceName != kSerialPortDevice)
                continue;
            const RegistryKey deviceKey(*registry, busKey.handle(), *deviceName);
            if (!deviceKey.IsOpen())
                throw DiscoveryError(QLatin1String(kErrEnumSubKey) + Decode(*busName) +
                                     QLatin1Char('\\') + Decode(*deviceName));
            ListRegistryDeviceInstances(ports, deviceKey, isUsb);
        }
    }
}

void ListRegistryDeviceInstances(QList<SSerInfo>& ports, const RegistryKey& deviceKey, bool isUsb)
{
    IRegistryReader& registry = *deviceKey.reader();
    for (int index = 0;; ++index) {
        const std::optional<QByteArray> instanceName = SubKeyName(deviceKey, index);
        if (!instanceName)
            break;
        const RegistryKey instanceKey(registry, deviceKey.handle(), *instanceName);
        if (!instanceKey.IsOpen())
            throw DiscoveryError(QLatin1String(kErrInstanceKey) + Decode(*instanceName));

        const auto portName =
            Fit(registry.QueryValue(instanceKey.handle(), kPortNameValue), kRegistryTextBytes);
        if (!portName)
            continue;
        const auto friendlyName =
            Fit(registry.QueryValue(instanceKey.handle(), kFriendlyNameValue), kRegistryTextBytes);

        SSerInfo info;
        info.portName = Decode(*portName);
        info.devicePath = QLatin1String(kDevicePathPrefix) + info.portName;
        info.friendlyName = friendlyName ? Decode(*friendlyName) : QString();
        info.isUsb = isUsb;

        // A port that several device keys report stays where it was first found, with the data
        // of the last report.
        const auto same = std::find_if(ports.begin(), ports.end(), [&](const SSerInfo& entry) {
            return entry.portName == info.portName;
        });
        if (same != ports.end())
            *same = info;
        else
            ports.append(info);
    }
}
