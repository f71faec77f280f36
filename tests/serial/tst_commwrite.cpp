// The serial link on pseudo-terminal pairs, writing and closing: writes from two threads, write
// errors and how each write ended, a device that takes nothing, DSR flow control, and a close
// that drops the modem lines, never waits for the device and leaves no port held. Where a
// pseudo-terminal cannot show a behaviour (modem lines, line errors, a slow close) a scripted
// device stands in.
#include "serial/CComm.h"

#include "support/CommFixture.h"
#include "support/FakeSerialDevice.h"
#include "support/SerialLogCapture.h"

#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <poll.h>
#include <thread>

using namespace serial;
using Cause = OpenFailure::Cause;
using Ending = WriteOutcome::Ending;
Q_DECLARE_METATYPE(WriteOutcome::Ending)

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
    void eachWriteSaysHowItEnded_data();
    void eachWriteSaysHowItEnded();
    void deviceThatTakesNothingEndsTheWriteByTheTimeOut();
    void farSideHoldingXoffTimesTheWriteOut();
    void writtenIsNotSentUntilTheQueueRunsEmpty_data();
    void writtenIsNotSentUntilTheQueueRunsEmpty();
    void closeLetsQueuedOutputLeaveBeforeThePurge_data();
    void closeLetsQueuedOutputLeaveBeforeThePurge();
    void farSideGoneIsFoundByTheWriteAndReportedOnce();
    void hangUpIsSeenBeforeTheWatcherWakes();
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

void TestCommWrite::eachWriteSaysHowItEnded_data()
{
    QTest::addColumn<QList<int>>("writeResults");
    QTest::addColumn<int>("flow");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("described");
    QTest::addColumn<QByteArray>("taken"); // what the device took of "abc"
    QTest::addColumn<int>("lost");         // link losses reported

    QTest::newRow("at once") << QList<int>{} << 0 << Ending::Written << 0 << "" << QByteArray("abc")
                             << 0;
    QTest::newRow("in pieces, after waiting")
        << QList<int>{1, 0, 2} << 0 << Ending::Written << 0 << "" << QByteArray("abc") << 0;
    QTest::newRow("part, then a full device")
        << QList<int>{1, -ENOSPC} << 0 << Ending::Failed << ENOSPC
        << "write failed: No space left on device" << QByteArray("a") << 0;
    QTest::newRow("refused at once") << QList<int>{-EINVAL} << 0 << Ending::Failed << EINVAL
                                     << "write failed: Invalid argument" << QByteArray() << 0;
    QTest::newRow("device gone (EIO)")
        << QList<int>{-EIO} << 0 << Ending::DeviceGone << EIO
        << "the device went away (Input/output error)" << QByteArray() << 1;
    QTest::newRow("device gone (ENODEV) after part")
        << QList<int>{2, -ENODEV} << 0 << Ending::DeviceGone << ENODEV
        << "the device went away (No such device)" << QByteArray("ab") << 1;
    QTest::newRow("DSR down for the whole time-out")
        << QList<int>{} << int(kFlowDtrDsr) << Ending::TimedOut << 0 << "write timed out after 1 s"
        << QByteArray() << 0;
}

void TestCommWrite::eachWriteSaysHowItEnded()
{
    QFETCH(QList<int>, writeResults);
    QFETCH(int, flow);
    QFETCH(Ending, ending);
    QFETCH(int, error);
    QFETCH(QString, described);
    QFETCH(QByteArray, taken);
    QFETCH(int, lost);

    FakeSerialDevice::Script script;
    script.writeResults.assign(writeResults.begin(), writeResults.end());
    script.modemLines = 0; // DSR down
    UseFake(*m_comm, script);
    const LineConfig config = Config(1, 9600, 8, kNoParity, static_cast<std::uint8_t>(flow));
    QCOMPARE(m_comm->OpenPort(&config), 1);

    const WriteOutcome outcome = m_comm->WriteAll("abc", 3);
    QCOMPARE(outcome.How(), ending);
    QCOMPARE(outcome.Error(), error);
    QCOMPARE(outcome.Describe(), described);
    QCOMPARE(outcome.IsWritten(), ending == Ending::Written);
    {
        std::scoped_lock lock(m_log.mutex);
        QCOMPARE(m_log.written, taken);
    }
    QCOMPARE(m_receiver->Lost(), lost);
    QCOMPARE(m_comm->LinkLost(), lost > 0);
    QVERIFY(m_comm->m_bOpen); // only the user closes the link

    // A device found gone takes nothing more, and is not reported again.
    const int callsBefore = m_log.WriteCalls();
    const WriteOutcome next = m_comm->WriteAll("d", 1);
    if (lost > 0) {
        QCOMPARE(next.How(), Ending::DeviceGone);
        QCOMPARE(m_log.WriteCalls(), callsBefore);
        QCOMPARE(m_receiver->Lost(), 1);
    }
    m_comm->ClosePort();
    QCOMPARE(m_comm->WriteAll("e", 1).How(), Ending::Closed);
    QCOMPARE(m_comm->WritePort("e", 1), 0);
}

void TestCommWrite::deviceThatTakesNothingEndsTheWriteByTheTimeOut()
{
    // A device that keeps saying "writable" and then takes nothing: the write ends with the
    // time-out instead of trying for ever.
    FakeSerialDevice::Script script;
    script.laterWritesWait = true;
    UseFake(*m_comm, script);
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);

    std::atomic<bool> done{false};
    WriteOutcome outcome;
    SerialLogCapture log;
    std::jthread writer([&] {
        outcome = m_comm->WriteAll("x", 1);
        done = true;
    });
    // Should the write not end, the close wakes it, so the test fails instead of hanging.
    const auto wake = qScopeGuard([this] { m_comm->ClosePort(); });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(outcome.How(), Ending::TimedOut);
    // It waited between its tries instead of spinning: a few hundred in the second, not millions.
    QVERIFY2(m_log.WriteCalls() < 5000, qPrintable(QString::number(m_log.WriteCalls())));
    // The write was pending, once, whatever came of it.
    QCOMPARE(log.Lines(), QStringList{QString::fromLatin1(kIoPendingLine)});
}

void TestCommWrite::farSideHoldingXoffTimesTheWriteOut()
{
    KeepDevice(*m_comm);
    const LineConfig config = Config(1, 115200, 8, kNoParity, kFlowXonXoff);
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QVERIFY(m_pty->Send(QByteArray(1, char(kXoffChar))));
    // Once the line discipline has read the XOFF, the terminal takes no more output.
    auto writable = [this] {
        pollfd fd{m_device->Descriptor(), POLLOUT, 0};
        return ::poll(&fd, 1, 0) > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!writable(), 10000);
    QCOMPARE(m_comm->WriteAll("A", 1).How(), Ending::TimedOut);
    QCOMPARE(m_pty->Receive(50), QByteArray());
    QVERIFY(m_pty->Send(QByteArray(1, char(kXonChar))));
    QTRY_VERIFY_WITH_TIMEOUT(writable(), 10000);
    QVERIFY(m_comm->WriteAll("B", 1).IsWritten());
    QCOMPARE(m_pty->Receive(1000), QByteArray("B"));
}

// A UART takes a write into its queue at once and holds it there while flow control holds the
// line: the write returns, yet the bytes have not been sent until the queue ran empty, within
// the write time-out from the write.
void TestCommWrite::writtenIsNotSentUntilTheQueueRunsEmpty_data()
{
    QTest::addColumn<int>("releaseAfterMs"); // -1: held for good
    QTest::addColumn<bool>("closeInstead");
    QTest::addColumn<Ending>("ending");
    QTest::newRow("line free within the second") << 150 << false << Ending::Written;
    QTest::newRow("line held for good") << -1 << false << Ending::TimedOut;
    QTest::newRow("link closed while it waits") << 150 << true << Ending::Closed;
}

void TestCommWrite::writtenIsNotSentUntilTheQueueRunsEmpty()
{
    QFETCH(int, releaseAfterMs);
    QFETCH(bool, closeInstead);
    QFETCH(Ending, ending);
    FakeSerialDevice::Script script;
    script.holdOutput = true;
    UseFake(*m_comm, script);
    const LineConfig config = Config(1, 9600, 8, kNoParity, kFlowRtsCts);
    QCOMPARE(m_comm->OpenPort(&config), 1);
    const auto start = std::chrono::steady_clock::now();
    QVERIFY(m_comm->WriteAll("ORBEXPW03\n", 10).IsWritten());
    std::jthread farSide;
    if (releaseAfterMs >= 0)
        farSide = std::jthread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(releaseAfterMs));
            if (closeInstead)
                m_comm->ClosePort();
            else
                m_log.ReleaseOutput();
        });
    QCOMPARE(m_comm->WaitSent().How(), ending);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (ending == Ending::TimedOut)
        QVERIFY(waited >= std::chrono::milliseconds(kWriteTimeoutMs));
    else
        QVERIFY(waited < std::chrono::milliseconds(kWriteTimeoutMs));
    m_log.ReleaseOutput(); // nothing left for the close to wait for
}

// Output still queued at a close is given its time to leave, then purged: a line freed within
// that time goes out whole; one held for good is thrown away once the time is up. The close
// itself never waits, and opening the port again waits for the drain instead of calling it busy.
void TestCommWrite::closeLetsQueuedOutputLeaveBeforeThePurge_data()
{
    QTest::addColumn<int>("releaseAfterMs"); // -1: held for good
    QTest::addColumn<int>("purged");
    QTest::newRow("line freed after the close") << 200 << 0;
    QTest::newRow("line held for good") << -1 << 10;
}

void TestCommWrite::closeLetsQueuedOutputLeaveBeforeThePurge()
{
    QFETCH(int, releaseAfterMs);
    QFETCH(int, purged);
    FakeSerialDevice::Script script;
    script.holdOutput = true;
    UseFake(*m_comm, script);
    const LineConfig config = Config(1, 9600, 8, kNoParity, kFlowRtsCts);
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QVERIFY(m_comm->WriteAll("ORBEXPW03\n", 10).IsWritten());
    {
        std::scoped_lock lock(m_log.mutex);
        m_log.calls.clear();
    }
    const auto start = std::chrono::steady_clock::now();
    m_comm->ClosePort();
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kCloseDrainMs));
    {
        // Lines as they were and nothing purged while the output may still leave.
        std::scoped_lock lock(m_log.mutex);
        QVERIFY2(m_log.calls.isEmpty(), qPrintable(m_log.calls.join(QLatin1Char(' '))));
    }
    std::jthread farSide;
    if (releaseAfterMs >= 0)
        farSide = std::jthread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(releaseAfterMs));
            m_log.ReleaseOutput();
        });
    // The port is free again once its output has left or its time is up.
    QCOMPARE(m_comm->OpenPort(&config), 1);
    m_comm->ClosePort();
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->ClosesFinished(), 10000);
    std::scoped_lock lock(m_log.mutex);
    QCOMPARE(m_log.calls.mid(0, 5),
             (QStringList{"drop DTR", "drop RTS", "purge", "release", "closed"}));
    QCOMPARE(m_log.queuedAtPurge, purged);
}

void TestCommWrite::farSideGoneIsFoundByTheWriteAndReportedOnce()
{
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    m_pty->CloseMaster();
    // Whether the watcher or the write finds it first, the write counts as not written and the
    // loss is reported once.
    QCOMPARE(m_comm->WriteAll("A", 1).How(), Ending::DeviceGone);
    QVERIFY(m_comm->LinkLost());
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->WatcherFinished(), 10000);
    QCOMPARE(m_receiver->Lost(), 1);
}

void TestCommWrite::hangUpIsSeenBeforeTheWatcherWakes()
{
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QVERIFY(!m_comm->LinkLostNow());
    // The watcher is kept in a hand-off, so only the look at the device itself can see the loss.
    m_receiver->CloseGate();
    QVERIFY(m_pty->Send("x"));
    QVERIFY(m_receiver->WaitEntered(1));
    m_pty->CloseMaster();
    QVERIFY(m_comm->LinkLostNow());
    QCOMPARE(m_receiver->Lost(), 1);
    m_receiver->OpenGate();
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->WatcherFinished(), 10000);
    QCOMPARE(m_receiver->Lost(), 1);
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
