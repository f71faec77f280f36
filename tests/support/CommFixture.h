// What the serial link's suites share: a link (CComm) whose receiver records its hand-offs, a
// pseudo-terminal mapped as COM1 standing in for the module, and the ports and lock folders in
// temporary folders, never the machine's. A suite derives from it beside QObject and calls
// InitTestCase, Init and Cleanup from its own slots of those names.
#pragma once

#include "serial/CComm.h"
#include "serial/PosixSerialDevice.h"

#include "support/FakeSerialDevice.h"
#include "support/PtyPair.h"
#include "support/TestReceiver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <memory>

// A line configuration for COM<comNumber>, 8N1 at 115,200 bit/s unless told otherwise.
inline LineConfig Config(int comNumber = 1, std::uint32_t rate = 115200, std::uint8_t byteSize = 8,
                         std::uint8_t parity = serial::kNoParity, std::uint8_t flow = 0)
{
    LineConfig config{};
    config.byPort = static_cast<std::uint8_t>(comNumber);
    config.byByteSize = byteSize;
    config.byParity = parity;
    config.dwBaudRate = rate;
    config.byFlow = flow;
    return config;
}

class CommFixture {
protected:
    void InitTestCase()
    {
        m_ports = std::make_unique<QTemporaryDir>();
        QVERIFY(m_ports->isValid());
        qputenv("ORBEX_PORTS_DIR", QFile::encodeName(m_ports->path()));
        // The link's lock files go here, never into the machine's lock folder.
        m_locks = std::make_unique<QTemporaryDir>();
        QVERIFY(m_locks->isValid());
        qputenv("ORBEX_LOCK_DIR", QFile::encodeName(m_locks->path()));
    }

    void Init()
    {
        m_pty = std::make_unique<PtyPair>();
        QVERIFY(m_pty->IsValid());
        QVERIFY2(m_pty->SlavePath().startsWith(QStringLiteral("/dev/pts/")),
                 qPrintable(m_pty->SlavePath()));
        for (const QString& entry : QDir(m_locks->path()).entryList(QDir::Files | QDir::System))
            QFile::remove(QDir(m_locks->path()).filePath(entry));
        QVERIFY(m_pty->MapAs(QDir(m_ports->path()), 1));
        m_comm = std::make_unique<CComm>();
        m_receiver = std::make_unique<TestReceiver>(*m_comm);
        m_comm->m_hNotifyWnd = m_receiver.get();
        m_device = nullptr;
        m_fake = nullptr;
        std::scoped_lock lock(m_log.mutex);
        m_log.calls.clear();
        m_log.written.clear();
        m_log.destroyed = false;
        m_log.holdClose = false;
        m_log.modemLooks = 0;
        m_log.writeCalls = 0;
        m_log.queued = 0;
        m_log.queuedAtPurge = -1;
        m_log.outputHeld = false;
    }

    void Cleanup()
    {
        if (m_receiver)
            m_receiver->OpenGate();
        m_comm.reset(); // closes and lets its watcher end while the receiver still exists
        m_receiver.reset();
        m_pty.reset();
    }

    // Opens through the real POSIX layer and keeps a view of the device for the test.
    void KeepDevice(CComm& comm)
    {
        comm.SetDeviceOpener([this](int comNumber) -> std::unique_ptr<SerialDevice> {
            auto device = PosixSerialDevice::Open(
                QFile::encodeName(
                    QDir(m_ports->path()).filePath(QStringLiteral("com%1").arg(comNumber)))
                    .toStdString());
            m_device = device.get();
            return device;
        });
    }
    void UseFake(CComm& comm, FakeSerialDevice::Script script)
    {
        comm.SetDeviceOpener([this, script](int) -> std::unique_ptr<SerialDevice> {
            auto device = std::make_unique<FakeSerialDevice>(script, m_log);
            m_fake = device.get();
            return device;
        });
    }

    std::unique_ptr<QTemporaryDir> m_ports;
    std::unique_ptr<QTemporaryDir> m_locks;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<TestReceiver> m_receiver;
    std::unique_ptr<CComm> m_comm;
    PosixSerialDevice* m_device = nullptr;
    FakeSerialDevice* m_fake = nullptr;
    FakeSerialDevice::Log m_log;
};
