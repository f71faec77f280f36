// One opening of the command's port on the serial link: the port resolved from the line request
// (a COM number through the port map, or a device path), opened exclusively as the window opens
// it, with the console receiver attached; closed when the session ends.
#pragma once

#include "cli/ConsoleReceiver.h"
#include "cli/LineOptions.h"
#include "record/RecordEntry.h"
#include "serial/CComm.h"
#include "serial/LineConfig.h"

#include <QString>

namespace cli {

class PortSession {
public:
    PortSession(CComm& comm, const LineRequest& request, ConsoleReceiver& receiver);
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    // Opens the link; false with the reason in FailureText.
    bool Open();
    void Close();
    bool IsOpen() const { return m_open; }
    // Why Open failed, as the window says it (the cause on a line of its own).
    QString FailureText() const;
    // Whether the port's device is there now (a link of the ports folder counts once it resolves).
    bool DeviceExists() const;

    int ComNumber() const; // 0 for a device path that has no COM number
    QString DevicePath() const;
    QString PortName() const; // "COM3" or the device path
    const LineConfig& Config() const { return m_config; }
    // A record line for a run on this port beginning now, from the command line.
    RecordEntry NewRecordEntry() const;

    // Appends the entry to the record at path; a record that cannot be written gets one warning
    // on standard error and changes nothing else.
    static void WriteRecord(const QString& path, const RecordEntry& entry);

private:
    CComm& m_comm;
    LineRequest m_request;
    ConsoleReceiver& m_receiver;
    LineConfig m_config{};
    bool m_open = false;
};

} // namespace cli
