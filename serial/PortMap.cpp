#include "serial/PortMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtGlobal>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <memory>

namespace {

struct Family {
    const char* prefix;
    int firstCom;
    int count;
};

// Longer prefixes first, so "ttyS" does not swallow "ttySC".
constexpr std::array<Family, 8> kFamilies{{
    {"ttyXRUSB", 225, 30},
    {"ttyUSB", 33, 32},
    {"ttyACM", 65, 32},
    {"ttyAMA", 97, 32},
    {"rfcomm", 129, 32},
    {"ttyTHS", 161, 32},
    {"ttySC", 193, 32},
    {"ttyS", 1, 32},
}};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

QString Canonical(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

PortMap::PortMap(const QString& linksDir, const QString& devDir)
    : m_linksDir(linksDir), m_devDir(devDir)
{
    static const QRegularExpression kLinkName(QStringLiteral("^com([1-9][0-9]{0,2})$"));
    // Read by hand rather than through QDir, which takes a folder it cannot read for an empty one.
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(linksDir).constData()));
    if (!dir) {
        if (errno != ENOENT)
            m_readError = errno;
        return;
    }
    // A comN that is a folder, or links to one, still claims its number: opening it says what it
    // is, instead of falling back to the device the number would have had by default.
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) {
                m_readError = errno;
                m_links.clear();
            }
            return;
        }
        const auto match = kLinkName.match(QFile::decodeName(entry->d_name));
        if (!match.hasMatch())
            continue;
        const int number = match.captured(1).toInt();
        if (number <= kMaxComNumber)
            m_links[number] = QDir(linksDir).filePath(QFile::decodeName(entry->d_name));
    }
}

QString PortMap::DefaultLinksDir()
{
    QString fromEnv = qEnvironmentVariable("ORBEX_PORTS_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/orbex-util/ports");
}

int PortMap::DefaultComNumber(const QString& kernelName)
{
    for (const Family& family : kFamilies) {
        const QLatin1String prefix(family.prefix);
        if (!kernelName.startsWith(prefix))
            continue;
        const QStringView digits = QStringView(kernelName).mid(prefix.size());
        if (digits.isEmpty() || digits.size() > 3)
            return 0;
        bool ok = false;
        const int k = digits.toInt(&ok);
        if (!ok || !digits.front().isDigit() || k >= family.count)
            return 0;
        return family.firstCom + k;
    }
    return 0;
}

QString PortMap::DevicePath(int comNumber) const
{
    if (comNumber < 1 || comNumber > kMaxComNumber || m_readError != 0)
        return {};
    if (const auto it = m_links.find(comNumber); it != m_links.end())
        return it->second;
    for (const Family& family : kFamilies) {
        const int k = comNumber - family.firstCom;
        if (k >= 0 && k < family.count)
            return QDir(m_devDir).filePath(QLatin1String(family.prefix) + QString::number(k));
    }
    return {};
}

int PortMap::ComNumber(const QString& devicePath) const
{
    return ComNumberOf(Canonical(devicePath), LinkedDevices());
}

int PortMap::ComNumberOf(const QString& canonical, const std::map<QString, int>& linked) const
{
    if (m_readError != 0)
        return 0;
    if (const auto it = linked.find(canonical); it != linked.end())
        return it->second;
    const int number = DefaultComNumber(QFileInfo(canonical).fileName());
    // A link that claims this number shadows the default.
    return m_links.count(number) ? 0 : number;
}

std::map<QString, int> PortMap::LinkedDevices() const
{
    std::map<QString, int> devices;
    for (const auto& [number, link] : m_links)
        devices.emplace(Canonical(link), number); // ascending numbers: the lowest stays
    return devices;
}
