// Why the link could not open a COM port, and what the user is told: the one-line message the
// Connect handler has always shown, followed by a line with the cause (and the way out where
// there is one): a refused permission, a missing device, a ports folder that cannot be read, a file
// or folder that is no serial port, the kernel's console, refused line settings, the holder of a
// busy port, or the system's own reason for any other failure.
#pragma once

#include <QString>

namespace serial {

class OpenFailure {
public:
    enum class Cause {
        None,             // the last open succeeded (or none was tried)
        Busy,             // held by another program (TIOCEXCL, an advisory lock) or still closing
        PermissionDenied, // the user may not open the device (EACCES, EPERM)
        NoDevice,         // no device has the COM number, or it is gone (ENOENT, ENXIO, ENODEV)
        SettingsRefused,  // the device did not take the line settings
        NotASerialPort,   // a plain file, a FIFO, /dev/null, a loop of links, a folder (ENOTTY,
                          // ELOOP, EISDIR, or the terminal settings cannot be read)
        SystemConsole,    // the kernel's console, never written to
        Other,            // anything else: out of descriptors, ...
        PortsFolderUnreadable, // the ports folder is there but cannot be read, so no device is
                               // known for the COM number (the folder is the device path)
    };

    OpenFailure() = default;
    OpenFailure(Cause cause, int comNumber, QString devicePath = {}, int error = 0);

    // The failure of opening devicePath for COM comNumber with errno `error`; the path is resolved
    // to the device it names, and its group looked up.
    static OpenFailure FromErrno(int comNumber, const QString& devicePath, int error);
    // The name of the group owning path (links followed); empty when it cannot be told.
    static QString GroupOf(const QString& path);
    // The ports folder `linksDir` could not be read (errno `error`): COM comNumber names no
    // device that can be told.
    static OpenFailure PortsFolderUnreadable(int comNumber, const QString& linksDir, int error);
    // devicePath is the kernel's console.
    static OpenFailure SystemConsole(int comNumber, const QString& devicePath);
    // The device devicePath did not take a line setting; `setting` names it in words ("mark
    // parity"), empty when the device refused the settings as a whole.
    static OpenFailure SettingsRefusedBy(int comNumber, const QString& devicePath, QString setting);

    Cause Why() const { return m_cause; }
    int ComNumber() const { return m_comNumber; }
    const QString& DevicePath() const { return m_devicePath; }
    const QString& Group() const { return m_group; }
    int Error() const { return m_error; }
    const QString& RefusedSetting() const { return m_refusedSetting; }
    // The process that holds a busy port, when it is known ("held by process N (name)" on the
    // message's second line); pid 0 when none is.
    void SetHolder(int pid, QString name);
    int HolderPid() const { return m_holderPid; }
    const QString& HolderName() const { return m_holderName; }
    // A busy port in exclusive mode that no process holds (a program that ended left it so), with
    // the process on a pseudo-terminal's far side when it is known (pid 0 when not): the
    // message's second line says so and how to clear it.
    void SetLeftExclusive(int farSidePid, QString farSideName);
    bool LeftExclusive() const { return m_leftExclusive; }

    // The message for the user, naming ComNumber().
    QString Text() const;
    // The same, naming the caller's one-based COM number, which may lie beyond what a LineConfig
    // can carry (a port index of 254 or more reaches the link as COM number 0).
    QString Text(qint64 comNumber) const;
    // One line for the debug log.
    QString Describe() const;

private:
    Cause m_cause = Cause::None;
    int m_comNumber = 0;
    QString m_devicePath;
    QString m_group;
    int m_error = 0;
    QString m_refusedSetting;
    int m_holderPid = 0;
    QString m_holderName;
    bool m_leftExclusive = false;
    int m_farSidePid = 0;
    QString m_farSideName;
};

} // namespace serial
