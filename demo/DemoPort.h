// The demo port: a simulated ORBEX module behind a pseudo-terminal, made COM1 for this run of the
// program, so the whole configuration job can be shown on a machine with no module attached; or
// several, COM1 to COMn, each its own module on its own pseudo-terminal, for a bench.
//
// Each module runs on its master side in a thread of its own. The slave side is what the program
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
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class DemoPort {
public:
    static constexpr int kComNumber = 1;

    // Sets everything up and starts `count` modules (COM1 to COMcount), whose UARTs run at
    // uartRate; IsRunning() tells whether that worked. A module answers only when the program's
    // line rate matches.
    explicit DemoPort(std::uint32_t uartRate = SimulatedModule::kDefaultUartRate, int count = 1);
    // Stops the module threads and waits for them, closes the pseudo-terminals, then removes the
    // links and their folder.
    ~DemoPort();

    DemoPort(const DemoPort&) = delete;
    DemoPort& operator=(const DemoPort&) = delete;

    bool IsRunning() const { return !m_modules.empty() && m_modules.back()->thread.joinable(); }
    std::uint32_t UartRate() const { return m_uartRate; }
    // Why the demo port could not be set up; empty when it runs.
    const QString& ErrorString() const { return m_error; }
    // The pseudo-terminal device the program opens as COM1, e.g. /dev/pts/3.
    const QString& SlavePath() const { return m_modules.front()->slavePath; }
    // The private ports folder holding the comN links.
    QString LinksDir() const { return m_linksDir.path(); }

private:
    // One simulated module on its pseudo-terminal.
    struct Module {
        ScopedFd master;
        // Held open for the whole run: with no slave open at all, the master would report a
        // hang-up without end between the program's Disconnect and its next Connect.
        ScopedFd slaveHold;
        QString slavePath;
        SimulatedModule module; // used by its thread only
        std::thread thread;
    };

    bool OpenPseudoTerminal(Module& module);
    bool MakeComLink(const Module& module, int comNumber);
    // Thread body: answers what arrives on the module's master side until the wake descriptor
    // fires.
    void Serve(Module& module);
    // The line rate the program has set on the port, in bit/s; 0 when it cannot be read.
    static std::uint32_t LineRate(const Module& module);
    bool Fail(const QString& what);

    std::uint32_t m_uartRate;
    std::vector<std::unique_ptr<Module>> m_modules;
    EventFd m_wake; // stays readable once signalled, so every module thread sees it
    QTemporaryDir m_linksDir;
    std::optional<QByteArray> m_previousPortsDir; // ORBEX_PORTS_DIR before the demo; unset if none
    bool m_portsDirSet = false;
    QString m_error;
    std::vector<QByteArray> m_links; // the comN links made, removed with the folder
    // The links and the folder, removed even when a signal ends the program (HeldLockFiles).
    std::vector<int> m_linkSlots;
    int m_folderSlot = -1;
};
