#include "serial/OpenFailure.h"

#include "serial/SerialConstants.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace serial {
namespace {

// "process 1234 (minicom)", or "process 1234" without a name.
QString ProcessWords(int pid, const QString& name)
{
    QString words = QStringLiteral("process %1").arg(pid);
    if (!name.isEmpty())
        words += QStringLiteral(" (%1)").arg(name);
    return words;
}

// "/dev/ttyUSB0 is held by process 1234 (minicom)"
QString HolderLine(const QString& device, int pid, const QString& name)
{
    const QString line = QStringLiteral("held by ") + ProcessWords(pid, name);
    return device.isEmpty() ? line : device + QStringLiteral(" is ") + line;
}

} // namespace

OpenFailure::OpenFailure(Cause cause, int comNumber, QString devicePath, int error)
    : m_cause(cause), m_comNumber(comNumber), m_devicePath(std::move(devicePath)), m_error(error)
{
}

OpenFailure OpenFailure::FromErrno(int comNumber, const QString& devicePath, int error)
{
    Cause cause = Cause::Other;
    switch (error) {
    case EBUSY:
        cause = Cause::Busy;
        break;
    case EACCES:
    case EPERM:
        cause = Cause::PermissionDenied;
        break;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        cause = Cause::NoDevice;
        break;
    case ENOTTY:
    case ELOOP:
    case EISDIR:
        cause = Cause::NotASerialPort;
        break;
    default:
        break;
    }
    // A comN link names the device through the ports folder: show the device itself.
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    OpenFailure failure(cause, comNumber, canonical.isEmpty() ? devicePath : canonical, error);
    if (!devicePath.isEmpty())
        failure.m_group = GroupOf(devicePath);
    return failure;
}

OpenFailure OpenFailure::PortsFolderUnreadable(int comNumber, const QString& linksDir, int error)
{
    return OpenFailure(Cause::PortsFolderUnreadable, comNumber, linksDir, error);
}

OpenFailure OpenFailure::SystemConsole(int comNumber, const QString& devicePath)
{
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    return OpenFailure(Cause::SystemConsole, comNumber,
                       canonical.isEmpty() ? devicePath : canonical);
}

OpenFailure OpenFailure::SettingsRefusedBy(int comNumber, const QString& devicePath,
                                           QString setting)
{
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    OpenFailure failure(Cause::SettingsRefused, comNumber,
                        canonical.isEmpty() ? devicePath : canonical);
    failure.m_refusedSetting = std::move(setting);
    return failure;
}

QString OpenFailure::GroupOf(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    group entry{};
    group* found = nullptr;
    int result = 0;
    while ((result = ::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (result != 0 || !found || !found->gr_name)
        return {};
    return QString::fromLocal8Bit(found->gr_name);
}

void OpenFailure::SetHolder(int pid, QString name)
{
    m_holderPid = pid;
    m_holderName = std::move(name);
}

void OpenFailure::SetLeftExclusive(int farSidePid, QString farSideName)
{
    m_leftExclusive = true;
    m_farSidePid = farSidePid;
    m_farSideName = std::move(farSideName);
}

QString OpenFailure::Text() const
{
    return Text(m_comNumber);
}

QString OpenFailure::Text(qint64 comNumber) const
{
    QString text = QString::fromLatin1(kOpenFailedText).arg(comNumber);
    const QString device =
        m_devicePath.isEmpty() ? QStringLiteral("COM%1").arg(comNumber) : m_devicePath;
    switch (m_cause) {
    case Cause::PermissionDenied:
        // Joining the group of root would be no advice at all.
        if (m_group.isEmpty() || m_group == QLatin1String("root"))
            text +=
                QLatin1Char('\n') + QString::fromLatin1(kPermissionDeniedNoGroupText).arg(device);
        else
            text +=
                QLatin1Char('\n') + QString::fromLatin1(kPermissionDeniedText).arg(device, m_group);
        break;
    case Cause::NoDevice:
        text += QLatin1Char('\n') + QString::fromLatin1(kNoDeviceText).arg(comNumber);
        break;
    case Cause::NotASerialPort:
        text +=
            QLatin1Char('\n') +
            QString::fromLatin1(m_error == EISDIR ? kFolderText : kNotASerialPortText).arg(device);
        break;
    case Cause::SystemConsole:
        text += QLatin1Char('\n') + QString::fromLatin1(kSystemConsoleText).arg(device);
        break;
    case Cause::SettingsRefused:
        text += QLatin1Char('\n') +
                (m_refusedSetting.isEmpty()
                     ? QString::fromLatin1(kSettingsRefusedText).arg(device)
                     : QString::fromLatin1(kSettingRefusedText).arg(device, m_refusedSetting));
        break;
    case Cause::Busy:
        if (m_holderPid > 0) {
            text += QLatin1Char('\n') + HolderLine(device, m_holderPid, m_holderName);
        } else if (m_leftExclusive) {
            text += QLatin1Char('\n') + QString::fromLatin1(kLeftExclusiveText).arg(device);
            text += m_farSidePid > 0 ? QString::fromLatin1(kLeftExclusiveFarSideText)
                                           .arg(ProcessWords(m_farSidePid, m_farSideName))
                                     : QString::fromLatin1(kLeftExclusiveNoFarSideText);
        }
        break;
    case Cause::PortsFolderUnreadable:
        text += QLatin1Char('\n') +
                QString::fromLatin1(kPortsFolderUnreadableText)
                    .arg(m_devicePath, QString::fromLocal8Bit(std::strerror(m_error)))
                    .arg(comNumber);
        break;
    case Cause::Other:
        // Nothing the user can mend by a setting, but the reason still helps whoever looks.
        if (m_error != 0)
            text += QLatin1Char('\n') +
                    QString::fromLatin1(kOpenErrorText)
                        .arg(device, QString::fromLocal8Bit(std::strerror(m_error)));
        break;
    case Cause::None:
        break;
    }
    return text;
}

QString OpenFailure::Describe() const
{
    static constexpr const char* kNames[] = {"no failure",        "busy",
                                             "permission denied", "no device",
                                             "settings refused",  "not a serial port",
                                             "system console",    "other",
                                             "unreadable folder"};
    QString line = QStringLiteral("COM%1 cannot be opened: %2")
                       .arg(m_comNumber)
                       .arg(QLatin1String(kNames[static_cast<int>(m_cause)]));
    if (!m_devicePath.isEmpty())
        line += QStringLiteral(", device %1").arg(m_devicePath);
    if (!m_group.isEmpty())
        line += QStringLiteral(", group %1").arg(m_group);
    if (!m_refusedSetting.isEmpty())
        line += QStringLiteral(", refused %1").arg(m_refusedSetting);
    if (m_error != 0)
        line += QStringLiteral(", %1").arg(QString::fromLocal8Bit(std::strerror(m_error)));
    if (m_holderPid > 0)
        line += QStringLiteral(", ") + HolderLine(m_devicePath, m_holderPid, m_holderName);
    if (m_leftExclusive)
        line += QStringLiteral(", left in exclusive mode") +
                (m_farSidePid > 0
                     ? QStringLiteral(", far side ") + ProcessWords(m_farSidePid, m_farSideName)
                     : QString());
    return line;
}

} // namespace serial
