// What the receive watcher needs of the link it watches, and all it knows of it: the port under
// the link's lock, the link's wake-up event, its reads, and where received chunks, an empty output
// queue and a hang-up go. CComm implements it; a test can put a scripted link behind it.
#pragma once

#include "serial/SerialDevice.h"

#include <QString>
#include <cstdint>
#include <mutex>
#include <utility>

class WatchedLink {
public:
    // The link's open port, held under the link's lock for as long as this object lives; empty
    // once the link is closed. Never kept while waiting or during a hand-off.
    class LockedPort {
    public:
        LockedPort() = default;
        LockedPort(std::unique_lock<std::mutex> lock, SerialDevice& device)
            : m_lock(std::move(lock)), m_device(&device)
        {
        }
        explicit operator bool() const { return m_device != nullptr; }
        SerialDevice* operator->() const { return m_device; }

    private:
        std::unique_lock<std::mutex> m_lock;
        SerialDevice* m_device = nullptr;
    };

    // The watcher runs while this holds.
    virtual bool IsOpen() const = 0;
    // The open port under the link's lock, or an empty one when the link is closed.
    virtual LockedPort LockPort() = 0;

    // Readable while a wake-up is pending (the link was closed, or output began); valid for as
    // long as the watcher runs.
    virtual int WakeDescriptor() const = 0;
    virtual void ClearWake() = 0;

    // Watcher thread only: up to 4,095 waiting bytes into buffer (4,096 long); their number. 0 when
    // nothing can be read: none waiting, a failed read, or the link closed (a closed link's device
    // is never read). Sets hungUp, and never clears it, when the read found the device hung up.
    virtual std::uint32_t ReadPort(char* buffer, bool& hungUp) = 0;
    // Hands the first count bytes (1 to 4,095) to the link's receiver; returns once it has taken
    // them.
    virtual void HandOff(const char* bytes, std::uint32_t count) = 0;

    // The output queue was found empty since output last began.
    virtual bool TxIdle() const = 0;
    // The output queue has run empty.
    virtual void NoteTxIdle() = 0;
    // The device hung up or vanished; the link tells its receiver once per open, however often.
    virtual void NoteLinkLost() = 0;
    // A message box for the user; an empty caption means the application's title.
    virtual void ShowMessage(const QString& text, const QString& caption) = 0;

protected:
    ~WatchedLink() = default;
};
