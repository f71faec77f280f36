// One opening of a run's port on its serial link: the port resolved from the line request (a COM
// number through the port map, or a device path), opened exclusively as the window opens it, with
// the run's receiver attached; closed when the session ends.
#pragma once

#include "record/RecordEntry.h"
#include "run/LineRequest.h"
#include "run/RunReceiver.h"
#include "serial/CComm.h"
#include "serial/LineConfig.h"

#include <QString>

class PortSession {
public:
    PortSession(CComm& comm, const LineRequest& request, RunReceiver& receiver);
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
    const LineRequest& Request() const { return m_request; }
    CComm& Link() const { return m_comm; }
    // The device itself: the one opened, once the port has been opened (whatever its name
    // leads to since); before that the path, links resolved, or as given when it cannot be.
    QString CanonicalDevice() const;
    // A record line for a run on this port beginning now, from the command line.
    RecordEntry NewRecordEntry() const;

private:
    // The COM number of the device the given path names now, and how the link opens it: by that
    // number, or by the path when it has none.
    void NumberTheDevice();

    CComm& m_comm;
    LineRequest m_request;
    RunReceiver& m_receiver;
    LineConfig m_config{};
    bool m_open = false;
    QString m_openedDevice;     // what the last successful Open opened
    bool m_opensByPath = false; // the link's device opener is this session's, by the path
};
