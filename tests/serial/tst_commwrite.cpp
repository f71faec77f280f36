// The serial link on pseudo-terminal pairs, writing and closing: writes from two threads, write
// errors and DSR flow control, and a close that drops the modem lines, never waits for the device
// and leaves no port held. Where a pseudo-terminal cannot show a behaviour (modem lines, line
// errors, a slow close) a scripted device stands in.
#include "serial/CComm.h"

#include "support/CommFixture.h"
#include "support/FakeSerialDevice.h"
#include "support/SerialLogCapture.h"

#include <QTest>
#include <atomic>
#include <thread>

using namespace serial;
using Cause = OpenFailure::Cause;

class TestCommWrite : public QObject, public CommFixture {
    Q_OBJECT
private slots:
    void initTestCase() { InitTestCase(); }
    void init() { Init(); }
    void cleanup() { Cleanup(); }

    void writeOnClosedLinkDoesNothing();
    void writesFromTwoThreadsArriveWholeAndInOrder();
    void writeErrors_data();
    void writeErrors();
    void dsrFlowHoldsOutputUntilDsr_data();
    void dsrFlowHoldsOutputUntilDsr();
    void closeDropsDtrThenRtsThenPurgesAndCloses();
    void closePortTwiceIsHarmless();
    void closeNeverWaitsForTheDeviceToClose();
    void destroyingTheLinkFinishesAStuckClose();
};

void TestCommWrite::writeOnClosedLinkDoesNothing()
{
    m_comm->m_bTxIdle = true;
    QCOMPARE(m_comm->WritePort("A", 1), 0);
    QVERIFY(m_comm->m_bTxIdle);
    QCOMPARE(m_pty->Receive(0), QByteArray()); // a write would already be there
}

void TestCommWrite::writesFromTwoThreadsArriveWholeAndInOrder()
{
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);

    constexpr int kBlocks = 300;
    constexpr int kBlockBytes = 24;
    auto writer = [this](char letter) {
        for (int i = 0; i < kBlocks; ++i) {
            QByteArray block = QByteArray::number(i).rightJustified(6, '0');
            block = letter + block + QByteArray(kBlockBytes - 8, letter) + '\n';
            m_comm->WritePort(block.constData(), static_cast<std::uint32_t>(block.size()));
        }
    };
    QByteArray received;
    std::atomic<bool> writing{true};
    std::thread reader([&] {
        while (writing || received.size() < 2 * kBlocks * kBlockBytes) {
            const QByteArray chunk = m_pty->Receive(50);
            received += chunk;
            if (chunk.isEmpty() && !writing)
                break;
        }
    });
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    writing = false;
    reader.join();

    QCOMPARE(received.size(), 2 * kBlocks * kBlockBytes);
    int next[2] = {0, 0};
    for (int at = 0; at < received.size(); at += kBlockBytes) {
        const QByteArray block = received.mid(at, kBlockBytes);
        const char letter = block.at(0);
        QVERIFY2(letter == 'a' || letter == 'b', block.constData());
        const QByteArray expected = letter +
                                    QByteArray::number(next[letter - 'a']).rightJustified(6, '0') +
                                    QByteArray(kBlockBytes - 8, letter) + '\n';
        QCOMPARE(block, expected);
        ++next[letter - 'a'];
    }
    QCOMPARE(next[0], kBlocks);
    QCOMPARE(next[1], kBlocks);
}

void TestCommWrite::writeErrors_data()
{
    QTest::addColumn<QList<int>>("writeResults");
    QTest::addColumn<bool>("flagsReported");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("pendingLines");

    QTest::newRow("completes at once") << QList<int>{} << false << QStringList{} << 0;
    QTest::newRow("waits, then completes") << QList<int>{0, 1, 0, 2} << false << QStringList{} << 1;
    QTest::newRow("fails at once with a framing error")
        << QList<int>{-EIO} << true << QStringList{"Error occurred<8>"} << 0;
    QTest::newRow("fails at once, no flags") << QList<int>{-EIO} << false << QStringList{} << 0;
    QTest::newRow("fails after waiting with a framing error")
        << QList<int>{0, -EIO} << true << QStringList{"ERROR"} << 1;
    QTest::newRow("fails after waiting, no flags")
        << QList<int>{0, -EIO} << false << QStringList{} << 1;
}

void TestCommWrite::writeErrors()
{
    QFETCH(QList<int>, writeResults);
    QFETCH(bool, flagsReported);
    QFETCH(QStringList, messages);
    QFETCH(int, pendingLines);

    FakeSerialDevice::Script script;
    script.writeResults.assign(writeResults.begin(), writeResults.end());
    if (flagsReported)
        script.countersAfterFailure.frame = 1;
    UseFake(*m_comm, script);
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);

    SerialLogCapture log;
    QCOMPARE(m_comm->WritePort("abc", 3), 1);
    QCOMPARE(m_receiver->Messages(), messages);
    QCOMPARE(log.Lines().count(QStringLiteral("\n\rIO Pending")), pendingLines);
    QCOMPARE(log.Lines().size(), pendingLines);
    QVERIFY(m_comm->m_bOpen); // a failed write never closes the link
}

void TestCommWrite::dsrFlowHoldsOutputUntilDsr_data()
{
    QTest::addColumn<int>("modemLines");
    QTest::addColumn<bool>("hasModemLines");
    QTest::addColumn<int>("dsrUpAfterLooks"); // -1: DSR never changes
    QTest::addColumn<QList<int>>("writeResults");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("pendingLines"); // one for every write that had to wait
    QTest::newRow("DSR up") << int(TIOCM_DSR) << true << -1 << QList<int>{} << QByteArray("go")
                            << 0;
    QTest::newRow("no modem lines at all")
        << 0 << false << -1 << QList<int>{} << QByteArray("go") << 0;
    QTest::newRow("DSR down for the whole time-out")
        << 0 << true << -1 << QList<int>{} << QByteArray() << 1;
    QTest::newRow("DSR rises while the write waits")
        << 0 << true << 3 << QList<int>{} << QByteArray("go") << 1;
    QTest::newRow("DSR rises, then the device takes the bytes late")
        << 0 << true << 2 << QList<int>{0, 1, 0, 1} << QByteArray("go") << 1;
}

void TestCommWrite::dsrFlowHoldsOutputUntilDsr()
{
    QFETCH(int, modemLines);
    QFETCH(bool, hasModemLines);
    QFETCH(int, dsrUpAfterLooks);
    QFETCH(QList<int>, writeResults);
    QFETCH(QByteArray, sent);
    QFETCH(int, pendingLines);
    FakeSerialDevice::Script script;
    script.modemLines = modemLines;
    script.hasModemLines = hasModemLines;
    script.dsrUpAfterLooks = dsrUpAfterLooks;
    script.writeResults.assign(writeResults.begin(), writeResults.end());
    UseFake(*m_comm, script);
    const LineConfig config = Config(1, 9600, 8, kNoParity, kFlowDtrDsr);
    QCOMPARE(m_comm->OpenPort(&config), 1);
    SerialLogCapture log;
    QCOMPARE(m_comm->WritePort("go", 2), 1);
    QCOMPARE(log.Lines(), QStringList(pendingLines, QString::fromLatin1(kIoPendingLine)));
    std::scoped_lock lock(m_log.mutex);
    QCOMPARE(m_log.written, sent);
}

void TestCommWrite::closeDropsDtrThenRtsThenPurgesAndCloses()
{
    UseFake(*m_comm, {});
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    {
        std::scoped_lock lock(m_log.mutex);
        QCOMPARE(m_log.calls, (QStringList{"purge", "raise DTR+RTS"}));
        m_log.calls.clear();
    }
    m_comm->ClosePort();
    // The exclusive hold goes before the final close, which the closer does.
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->ClosesFinished(), 10000);
    std::scoped_lock lock(m_log.mutex);
    QCOMPARE(m_log.calls, (QStringList{"drop DTR", "drop RTS", "purge", "release", "closed"}));
}

void TestCommWrite::closePortTwiceIsHarmless()
{
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    m_comm->ClosePort();
    m_comm->ClosePort();
    QVERIFY(!m_comm->m_bOpen);
    QCOMPARE(m_comm->WritePort("A", 1), 0);
    // The port is free again.
    QCOMPARE(m_comm->OpenPort(&config), 1);
}

void TestCommWrite::closeNeverWaitsForTheDeviceToClose()
{
    // Output stuck behind a low CTS: the kernel's last close waits for it. A writer waits for
    // DSR meanwhile.
    FakeSerialDevice::Script script;
    script.modemLines = 0;
    UseFake(*m_comm, script);
    const LineConfig config = Config(1, 9600, 8, kNoParity, kFlowDtrDsr | kFlowRtsCts);
    QCOMPARE(m_comm->OpenPort(&config), 1);
    {
        std::scoped_lock lock(m_log.mutex);
        m_log.holdClose = true;
    }
    std::atomic<int> written{-1};
    std::jthread writer([&] { written = m_comm->WritePort("stuck", 5); });
    QTRY_VERIFY_WITH_TIMEOUT(m_log.ModemLooks() > 0, 10000); // the writer waits for DSR

    m_comm->ClosePort();
    {
        // Back while the device is still closing.
        std::scoped_lock lock(m_log.mutex);
        QVERIFY(!m_log.destroyed);
        QVERIFY(m_log.calls.contains(QStringLiteral("release")));
    }
    QVERIFY(!m_comm->m_bOpen);
    QVERIFY(!m_comm->ClosesFinished());
    writer.join();
    QCOMPARE(written.load(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->WatcherFinished(), 10000);

    // Opening the port again while its close still waits fails as busy, and does not wait on.
    QCOMPARE(m_comm->OpenPort(&config), 0);
    QCOMPARE(m_comm->LastOpenFailure().Why(), Cause::Busy);
    QCOMPARE(m_comm->LastOpenFailure().Text(),
             QStringLiteral("Please check COM1 is aleady open!!!"));

    m_log.ReleaseClose();
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->ClosesFinished(), 10000);
    {
        std::scoped_lock lock(m_log.mutex);
        QVERIFY(m_log.destroyed);
    }
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QCOMPARE(m_comm->LastOpenFailure().Why(), Cause::None);
}

void TestCommWrite::destroyingTheLinkFinishesAStuckClose()
{
    UseFake(*m_comm, {});
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    {
        std::scoped_lock lock(m_log.mutex);
        m_log.holdClose = true;
    }
    m_comm->ClosePort();
    std::jthread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_log.ReleaseClose();
    });
    m_comm.reset(); // returns only once the device is closed: no port is left held
    {
        std::scoped_lock lock(m_log.mutex);
        QVERIFY(m_log.destroyed);
    }
    releaser.join();
}

QTEST_GUILESS_MAIN(TestCommWrite)
#include "tst_commwrite.moc"
