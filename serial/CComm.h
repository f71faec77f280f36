// The serial link: opens a COM port for exclusive use, programs its line, writes to it, closes it,
// and runs the receive watcher (CommWatcher) that hands incoming bytes to the receiver. The watcher
// sees the link only as the WatchedLink it implements. g_comm is its one instance in the program.
//
// Threads: OpenPort and ClosePort run on the GUI thread, WritePort on any thread (one caller at a
// time), the watcher on its own thread per open. The watcher reads only while the link is open,
// under a short lock that ClosePort also takes to close the device, and never holds it during a
// hand-off. ClosePort never waits for the watcher, nor for the kernel's last close of the device,
// which a closer thread does; OpenPort first lets the previous watcher end,
// dropping a hand-off that thread still waits in (CommReceiver::CommAbandonPending), so no two
// watchers ever share the port or m_rxBuffer.
#pragma once

#include "serial/CommReceiver.h"
#include "serial/DeviceCloser.h"
#include "serial/EventFd.h"
#include "serial/LineConfig.h"
#include "serial/OpenFailure.h"
#include "serial/SerialConstants.h"
#include "serial/SerialDevice.h"
#include "serial/WatchedLink.h"
#include "serial/WriteOutcome.h"

#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class PortMap;

class CComm final : private WatchedLink {
public:
    // Opens the device of a COM number (1-254); null when there is none or it cannot be opened,
    // with errno saying why.
    using DeviceOpener = std::function<std::unique_ptr<SerialDevice>(int comNumber)>;
    // The same, filling `failure` with why the device could not be opened.
    using ReportingDeviceOpener =
        std::function<std::unique_ptr<SerialDevice>(int comNumber, serial::OpenFailure& failure)>;

    CComm();
    ~CComm();
    CComm(const CComm&) = delete;
    CComm& operator=(const CComm&) = delete;

    // 1 when the port is open, programmed and watched; 0 otherwise (no such port, held by another
    // program, line settings refused, or the link already open). LastOpenFailure tells which.
    int OpenPort(const LineConfig* config);
    // Why the last OpenPort failed; cause None after a successful one.
    const serial::OpenFailure& LastOpenFailure() const { return m_lastOpenFailure; }
    // An open that could not even be tried (no thread could be started to run the port): from
    // now on LastOpenFailure says why, as for an open of its own. The link stays closed.
    void NoteOpenFailure(serial::OpenFailure failure) { m_lastOpenFailure = std::move(failure); }
    // The device the last successful OpenPort opened, as the kernel names the open descriptor
    // (links resolved: /dev/ttyUSB0, /dev/pts/3), whatever a comN link names later; kept after
    // the close until the next OpenPort. Empty when the descriptor has no path.
    const QString& OpenedDevice() const { return m_openedDevice; }
    // 0 when the link is not open; 1 otherwise, whether or not the bytes went out (WriteAll
    // says how the write ended).
    int WritePort(const char* bytes, std::uint32_t count);
    // Writes every byte, waiting for the device within the write time-out (1,000 ms from the
    // call). Written only when the device took them all; a write that fails says why, and one
    // that finds the device gone also reports the link lost, once, as the watcher does.
    serial::WriteOutcome WriteAll(const char* bytes, std::uint32_t count);
    // Waits until every byte written so far has left the device (its output queue ran empty),
    // for the write time-out from the end of the last write: a UART takes a write into its
    // queue at once and holds it there under RTS/CTS or XOFF, so a write that returned has not
    // yet been sent. Written when nothing is left (also when a close meanwhile found nothing
    // left); TimedOut when bytes are still queued then; Closed when the link was closed with
    // bytes still queued; DeviceGone (reported as WriteAll does) when it hung up. A device that
    // cannot tell counts as sent.
    serial::WriteOutcome WaitSent();
    // Harmless when the link is not open. Returns at once: the device is closed on the closer's
    // thread, its exclusive hold given up first.
    // Output still queued is given kCloseDrainMs to leave, on the closer's thread, before the
    // queues are purged.
    void ClosePort();

    // The watcher thread's procedure; param is the CComm to watch. 1 after its loop, 0 when it
    // could not start watching, 0xFFFFFFFF when param is not a live CComm.
    static unsigned CommWatchProc(void* param);

    // Opens devicePath for COM comNumber (0 for a path without one) as the link opens every port:
    // exclusively, through the POSIX layer. Null, with the reason in failure, when it cannot.
    static std::unique_ptr<SerialDevice> OpenDevice(int comNumber, const QString& devicePath,
                                                    serial::OpenFailure& failure);
    // Opens COM comNumber's device by `map`, as the default opener does with the map read anew;
    // a number the map names no device for fails as NoDevice. For links that share one map.
    static std::unique_ptr<SerialDevice> OpenMappedPort(int comNumber, const PortMap& map,
                                                        serial::OpenFailure& failure);
    // Replaces how a COM number becomes a device (default: the port map and OpenDevice). An
    // opener that only sets errno has its failure read from errno and the port map's device path.
    void SetDeviceOpener(DeviceOpener opener);
    void SetDeviceOpener(ReportingDeviceOpener opener);
    // For a receiver that goes away: closes the link, lets its watcher end and forgets receiver.
    void DetachReceiver(CommReceiver* receiver);

    // The last watcher has ended (true before the first open), and what it returned.
    bool WatcherFinished() const;
    unsigned WatcherResult() const;
    // The open link's device hung up or vanished, as the watcher or a write found.
    bool LinkLost() const { return m_bLinkLost; }
    // The same, asking the device now: a hang-up the watcher has not woken to yet counts, and is
    // reported to the receiver as the watcher would.
    bool LinkLostNow();
    // Every device that ClosePort handed to the closer has been closed.
    bool ClosesFinished() const { return m_closer.Idle(); }

    // Shared state, in the order the rest of the program knows it.
    std::atomic<bool> m_bOpen{false};
    std::array<char, serial::kRxBufferBytes>
        m_rxBuffer{}; // written by the watcher before a hand-off
    std::atomic<CommReceiver*> m_hNotifyWnd{nullptr};
    std::atomic<bool> m_bTxIdle{true};

private:
    // The wake-up event of one direction, fresh for every open and kept until the next one.
    struct Overlapped {
        EventFd hEvent;
    };

    // Sets the line up as config asks; false with the reason in failure (a device whose terminal
    // settings cannot be read is no serial port; a refused setting is named).
    bool SetupLine(const LineConfig* config, serial::OpenFailure& failure);
    std::uint32_t ClearCommError(); // error flags since the last call; m_portMutex held
    bool WaitForDsr(std::chrono::steady_clock::time_point deadline, bool& waited);
    // Until the device takes more (nothing), or how the write ends: timed out, closed, failed.
    std::optional<serial::WriteOutcome>
    WaitWritable(int fd, std::chrono::steady_clock::time_point deadline);
    // Waits up to `milliseconds`; false as soon as the link is closed.
    bool PauseUnlessClosed(int milliseconds);

    // What the watcher uses of the link (WatchedLink): the port under m_portMutex, m_ovRead's
    // event to wake it, ReadPort, and the hand-off through m_rxBuffer to m_hNotifyWnd.
    bool IsOpen() const override { return m_bOpen; }
    LockedPort LockPort() override;
    int WakeDescriptor() const override { return m_ovRead.hEvent.Descriptor(); }
    void ClearWake() override { m_ovRead.hEvent.Drain(); }
    std::uint32_t ReadPort(char* buffer, bool& hungUp) override;
    void HandOff(const char* bytes, std::uint32_t count) override;
    bool TxIdle() const override { return m_bTxIdle; }
    void NoteTxIdle() override { m_bTxIdle = true; }
    // The device went away: m_bLinkLost set, and the receiver told once per open.
    void NoteLinkLost() override;
    void ShowMessage(const QString& text, const QString& caption) override;
    void StartWatcher();
    void JoinWatcher();

    std::unique_ptr<SerialDevice> m_hPort; // guarded by m_portMutex
    Overlapped m_ovWrite;                  // wakes a writer waiting for the device
    Overlapped m_ovRead;                   // wakes the watcher

    std::mutex m_portMutex;  // around each use of m_hPort; never held while waiting
    std::mutex m_writeMutex; // one WritePort at a time
    bool m_dsrFlow = false;  // output waits for DSR (set by SetupLine)
    std::chrono::steady_clock::time_point m_lastWrite; // when the last write ended; m_writeMutex
    LineCounters m_errorBase;
    std::atomic<bool> m_bLinkLost{false};

    std::thread m_watcher;
    mutable std::mutex m_watcherMutex;
    std::condition_variable m_watcherEnded;
    bool m_watcherDone = true;
    unsigned m_watcherResult = serial::kWatchEnded;

    ReportingDeviceOpener m_openDevice;
    serial::OpenFailure m_lastOpenFailure; // GUI thread only, as OpenPort
    QString m_openedDevice;                // GUI thread only, as OpenPort
    int m_portCom = 0;                     // COM number of m_hPort; guarded by m_portMutex
    bool m_closedAllSent = false; // the last close found the output queue empty; m_portMutex
    DeviceCloser m_closer;        // finishes its closes when the link goes away
};

extern CComm g_comm;
