// The demo port: a simulated ORBEX module behind a pseudo-terminal, made COM1 for this run of the
// program, so the whole configuration job can be shown on a machine with no module attached.
//
// The module runs on the master side in a thread of its own. The slave side is what the program
// opens as COM1: ORBEX_PORTS_DIR is pointed, for this process only, at a private temporary folder
// holding a link com1 to the slave. The user's own ports folder and config.ini are not touched;
// the previous ORBEX_PORTS_DIR comes back when the demo port goes away.
#pragma once

#include "demo/SimulatedModule.h"
#include "serial/EventFd.h"
#include "serial/ScopedFd.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <thread>

class DemoPort {
public:
    static constexpr int kComNumber = 1;

    // Sets everything up and starts the module, whose UART runs at uartRate; IsRunning() tells
    // whether that worked. The module answers only when the program's line rate matches.
    explicit DemoPort(std::uint32_t uartRate = SimulatedModule::kDefaultUartRate);
    // Stops the module thread and waits for it, then removes the link folder.
    ~DemoPort();

    DemoPort(const DemoPort&) = delete;
    DemoPort& operator=(const DemoPort&) = delete;

    bool IsRunning() const { return m_thread.joinable(); }
    std::uint32_t UartRate() const { return m_module.UartRate(); }
    // Why the demo port could not be set up; empty when it runs.
    const QString& ErrorString() const { return m_error; }
    // The pseudo-terminal device the program opens, e.g. /dev/pts/3.
    const QString& SlavePath() const { return m_slavePath; }
    // The private ports folder holding the com1 link.
    QString LinksDir() const { return m_linksDir.path(); }

private:
    bool OpenPseudoTerminal();
    bool MakeComLink();
    // Thread body: answers what arrives on the master side until the wake descriptor fires.
    void Serve();
    // The line rate the program has set on the port, in bit/s; 0 when it cannot be read.
    std::uint32_t LineRate() const;
    bool Fail(const QString& what);

    ScopedFd m_master;
    // Held open for the whole run: with no slave open at all, the master would report a hang-up
    // without end between the program's Disconnect and its next Connect.
    ScopedFd m_slaveHold;
    EventFd m_wake;
    QString m_slavePath;
    QTemporaryDir m_linksDir;
    std::optional<QByteArray> m_previousPortsDir; // ORBEX_PORTS_DIR before the demo; unset if none
    bool m_portsDirSet = false;
    SimulatedModule m_module; // used by the module thread only
    QString m_error;
    std::thread m_thread;
    // The link and the folder, removed even when a signal ends the program (HeldLockFiles).
    int m_linkSlot = -1;
    int m_folderSlot = -1;
};
