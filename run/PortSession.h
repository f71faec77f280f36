// One opening of a run's port on its serial link: the port as described (a COM number through the
// command's port directory, or a device path), opened exclusively as the window opens it, with the
// run's receiver attached; closed when the session ends.
#pragma once

#include "run/LineRequest.h"
#include "run/PortDescription.h"
#include "run/RunReceiver.h"
#include "serial/CComm.h"

#include <QString>
#include <memory>

class PortSession {
public:
    // `directory` null: one of its own.
    PortSession(CComm& comm, const LineRequest& request, RunReceiver& receiver,
                std::shared_ptr<const PortDirectory> directory = {});
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    // Opens the link; false with the reason in FailureText. A second open looks the port up anew.
    bool Open();
    void Close();
    bool IsOpen() const { return m_open; }
    // Why Open failed, as the window says it (the cause on a line of its own).
    QString FailureText() const;
    // Whether the port's device is there now (a link of the ports folder counts once it resolves).
    bool DeviceExists() const;

    const PortDescription& Port() const { return m_port; }

    // Opens a COM number's device as the link's own opener does, through the port map of
    // `directory` instead of reading the map anew at every open: for the links of many ports that
    // one command opens.
    static CComm::ReportingDeviceOpener
    MappedOpener(std::shared_ptr<const PortDirectory> directory);
    CComm& Link() const { return m_comm; }

private:
    CComm& m_comm;
    RunReceiver& m_receiver;
    PortDescription m_port;
    bool m_open = false;
    int m_opens = 0;            // how many times Open was called
    bool m_opensByPath = false; // the link's device opener is this session's, by the path
};
