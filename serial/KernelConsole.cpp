#include "serial/KernelConsole.h"

#include "serial/ScopedFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kDefaultTtyClassDir[] = "/sys/class/tty";
// A folder read in place of /sys (a developer's device tree): the console and discovery alike.
constexpr char kSysfsRootVariable[] = "ORBEX_SYSFS_ROOT";
constexpr char kTtyClassBelowRoot[] = "class/tty";
constexpr char kDevDir[] = "/dev";
constexpr qsizetype kActiveMaxBytes = 4096; // one sysfs page

// Made on first use, whatever the order globals start in.
struct TreeSetting {
    std::mutex mutex;
    QByteArray ttyClassDir; // guarded by mutex; empty: the kernel's own (or ORBEX_SYSFS_ROOT's)
};
TreeSetting& Setting()
{
    static TreeSetting setting;
    return setting;
}

// The attribute's text, read without blocking on whatever stands in its place.
QByteArray ReadActive(const QByteArray& ttyClassDir)
{
    const QByteArray path = ttyClassDir + "/console/active";
    const ScopedFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    QByteArray text(kActiveMaxBytes, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < kActiveMaxBytes) {
        const ssize_t got = ::read(fd.get(), text.data() + total,
                                   static_cast<std::size_t>(kActiveMaxBytes - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += got;
    }
    text.truncate(total);
    return text.trimmed();
}

// The character devices of /dev/console and of the active names below /dev.
std::vector<dev_t> DevicesOf(const QStringList& activeNames)
{
    std::vector<dev_t> devices;
    QStringList names = activeNames;
    names.prepend(QStringLiteral("console"));
    for (const QString& name : names) {
        struct stat info {};
        const QByteArray path = QByteArray(kDevDir) + '/' + QFile::encodeName(name);
        if (::stat(path.constData(), &info) == 0 && S_ISCHR(info.st_mode))
            devices.push_back(info.st_rdev);
    }
    return devices;
}

} // namespace

QByteArray KernelConsole::TtyClassDir()
{
    {
        TreeSetting& setting = Setting();
        std::scoped_lock lock(setting.mutex);
        if (!setting.ttyClassDir.isEmpty())
            return setting.ttyClassDir;
    }
    QByteArray root = qgetenv(kSysfsRootVariable);
    if (root.isEmpty())
        return kDefaultTtyClassDir;
    if (!root.endsWith('/'))
        root += '/';
    return root + kTtyClassBelowRoot;
}

void KernelConsole::SetTtyClassDir(const QByteArray& ttyClassDir)
{
    TreeSetting& setting = Setting();
    std::scoped_lock lock(setting.mutex);
    setting.ttyClassDir = ttyClassDir;
}

QStringList KernelConsole::ActiveNames(const QByteArray& ttyClassDir)
{
    return QString::fromLatin1(ReadActive(ttyClassDir)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

std::vector<dev_t> KernelConsole::Devices(const QByteArray& ttyClassDir)
{
    return DevicesOf(ActiveNames(ttyClassDir));
}

bool KernelConsole::IsConsole(const QString& devicePath, const QByteArray& ttyClassDir)
{
    if (devicePath.isEmpty())
        return false;
    QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty())
        device = QDir::cleanPath(QFileInfo(devicePath).absoluteFilePath());
    // The names are read once, when first needed: for the name itself and then for its device.
    std::optional<QStringList> names;
    const auto activeNames = [&]() -> const QStringList& {
        if (!names)
            names = ActiveNames(ttyClassDir);
        return *names;
    };
    const QString dev = QString::fromLatin1(kDevDir) + QLatin1Char('/');
    if (device.startsWith(dev)) {
        const QString name = device.mid(dev.size());
        if (name == QLatin1String("console") || activeNames().contains(name))
            return true;
    }
    // Another node of the same device (a copy made with mknod) is the console all the same.
    struct stat info {};
    return ::stat(QFile::encodeName(devicePath).constData(), &info) == 0 && S_ISCHR(info.st_mode) &&
           IsConsoleDevice(info.st_rdev, DevicesOf(activeNames()));
}

bool KernelConsole::IsConsoleDevice(dev_t device, const QByteArray& ttyClassDir)
{
    return IsConsoleDevice(device, Devices(ttyClassDir));
}

bool KernelConsole::IsConsoleDevice(dev_t device, const std::vector<dev_t>& consoleDevices)
{
    return std::find(consoleDevices.begin(), consoleDevices.end(), device) != consoleDevices.end();
}
