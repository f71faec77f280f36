// What the serial link reports to: the main window, or a test. No window lies behind this
// interface, so the link builds and runs without one.
#pragma once

#include <QString>

class CommReceiver {
public:
    // Watcher thread: the first `count` bytes (1 to 4,095) of the link's m_rxBuffer are new.
    // Returns once the receiver has taken them (the watcher touches m_rxBuffer again only after
    // that), or once CommAbandonPending has dropped the hand-off.
    virtual void CommReceived(int count) = 0;
    // The watcher's or a writer's thread, at most once per open: the device hung up or vanished
    // (the watcher saw it, or a write found it so). The link stays open (m_bOpen set) until
    // somebody calls ClosePort.
    virtual void CommLinkLost() = 0;
    // Any thread: a message box with an OK button and the warning icon; an empty caption means
    // the application's title. Called off the GUI thread it must return without waiting for it.
    virtual void CommMessageBox(const QString& text, const QString& caption) = 0;
    // The thread that serves CommReceived, while it waits for the watcher of a closed link: drop
    // the hand-offs it has not served yet, so that watcher can end instead of waiting for it.
    virtual void CommAbandonPending() = 0;

protected:
    ~CommReceiver() = default;
};
