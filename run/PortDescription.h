// A port as the output and the record name it, for the window and the command line alike: its
// COM number, the device behind it (the one opened, once it has been), its name as Port Setting
// lists it and its line settings. Looked up in the command's one port directory.
#pragma once

#include "ports/PortDirectory.h"
#include "run/LineRequest.h"
#include "serial/LineConfig.h"

#include <QString>
#include <memory>
#include <optional>

class PortDescription {
public:
    // `directory` null: one of its own.
    explicit PortDescription(const LineRequest& request,
                             std::shared_ptr<const PortDirectory> directory = {});

    const LineRequest& Request() const { return m_request; }
    const PortDirectory& Directory() const { return *m_directory; }
    // The line configuration for the link (its port the COM number, 0 for a path that has none).
    const LineConfig& Config() const { return m_config; }

    // 0 for a device path that has no COM number. For a COM port, the number asked for, even one
    // past the map's range (COM301 from config.ini, COM2147483648 from its largest index).
    qint64 ComNumber() const { return m_comNumber; }
    // The path given, or the one the port map gives the COM number; empty when it names none.
    QString DevicePath() const;
    // "COM3" or the device path given.
    QString PortName() const;
    // The device itself: the one opened, once the port has been opened (whatever its name leads
    // to since); before that the path, links resolved, or as given when it cannot be.
    QString CanonicalDevice() const;
    // As Port Setting lists it; empty when discovery does not list the port, or lists another
    // device under its number than the one opened.
    QString DeviceName() const;
    // "115200 8N1, no flow control".
    QString LineSettings() const;

    // The port was opened: this is the device the kernel names.
    void SetOpenedDevice(const QString& device) { m_openedDevice = device; }
    // The COM number and the device are looked up anew in `map`, and the ports listed anew for
    // the device's name (a port reopened in a series: a comN link or a path such as udev's
    // /dev/serial/by-id/... may name another device by now).
    void Renumber(const PortMap& map);

private:
    LineRequest m_request;
    std::shared_ptr<const PortDirectory> m_directory;
    LineConfig m_config{};
    qint64 m_comNumber = 0;
    QString m_mappedPath; // the port map's device for m_comNumber
    QString m_openedDevice;
    std::optional<QList<SSerInfo>> m_relisted; // the ports listed again for a reopened port
};
