// The serial link on pseudo-terminal pairs, receiving: the watcher's hand-offs and their size,
// its end after a close or a hang-up, a reopen while it waits in a hand-off, the event word it
// acts on, and no descriptor or thread left over many open and close cycles.
#include "serial/CComm.h"
#include "serial/CommWatcher.h"

#include "support/CommFixture.h"
#include "support/FakeSerialDevice.h"

#include <QDir>
#include <QTest>
#include <algorithm>
#include <thread>

using namespace serial;

namespace {

int CountEntries(const char* folder)
{
    return QDir(QString::fromLatin1(folder))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

class TestCommWatch : public QObject, public CommFixture {
    Q_OBJECT
private slots:
    void initTestCase() { InitTestCase(); }
    void init() { Init(); }
    void cleanup() { Cleanup(); }

    void tenBytesGiveOneHandOff();
    void queuedBytesGoInChunksOfAtMost4095_data();
    void queuedBytesGoInChunksOfAtMost4095();
    void watcherEndsAfterClose();
    void hangUpEndsWatcherAndIsReportedOnce();
    void reopenWhileWatcherWaitsInHandOff();
    void watcherWithoutAWatchableDeviceEndsWithZero();
    void watcherOnAClosedLinkEndsWithZero();
    void watcherRejectsABadParameter();
    void eventWordTable_data();
    void eventWordTable();
    void cyclesLeaveNoDescriptorsOrThreads();
};

void TestCommWatch::tenBytesGiveOneHandOff()
{
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QVERIFY(m_pty->Send("0123456789"));
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->Bytes(), QByteArray("0123456789"), 10000);
    QCOMPARE(m_receiver->Counts(), QList<int>{10});
}

void TestCommWatch::queuedBytesGoInChunksOfAtMost4095_data()
{
    QTest::addColumn<int>("queued");
    QTest::addColumn<QList<int>>("handOffs");
    QTest::newRow("10 bytes") << 10 << QList<int>{10};
    QTest::newRow("4,095 bytes") << 4095 << QList<int>{4095};
    QTest::newRow("4,096 bytes") << 4096 << QList<int>{4095, 1};
    // Beyond one queue the rest follows while the watcher drains, so only the cap is certain.
    QTest::newRow("100,000 bytes, no chunk above 4,095") << 100000 << QList<int>{};
}

void TestCommWatch::queuedBytesGoInChunksOfAtMost4095()
{
    QFETCH(int, queued);
    QFETCH(QList<int>, handOffs);
    KeepDevice(*m_comm);
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);

    // Hold the watcher in a hand-off while the bytes queue up behind it.
    m_receiver->CloseGate();
    QVERIFY(m_pty->Send("!"));
    QVERIFY(m_receiver->WaitEntered(1));
    QByteArray data(queued, '\0');
    for (int i = 0; i < queued; ++i)
        data[i] = char('a' + i % 26);
    std::thread sender([&] { m_pty->Send(data); }); // blocks while the kernel's queue is full
    // The kernel's input queue holds at most 4,095 bytes of a raw line; the rest waits in its
    // buffers and follows as soon as there is room.
    const int fits = std::min(queued, 4095);
    QTRY_VERIFY_WITH_TIMEOUT(m_device->BytesWaiting() >= fits, 10000);
    m_receiver->OpenGate();
    sender.join();

    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->Bytes().size(), queued + 1, 10000);
    QCOMPARE(m_receiver->Bytes(), "!" + data);
    const QList<int> counts = m_receiver->Counts();
    if (!handOffs.isEmpty()) {
        QCOMPARE(counts, QList<int>{1} + handOffs);
        return;
    }
    for (int count : counts)
        QVERIFY2(count >= 1 && count <= 4095, qPrintable(QString::number(count)));
}

void TestCommWatch::watcherEndsAfterClose()
{
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QVERIFY(!m_comm->WatcherFinished());
    // Once a hand-off has come, the watcher is surely in its loop.
    QVERIFY(m_pty->Send("x"));
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->Bytes(), QByteArray("x"), 10000);
    m_comm->ClosePort();
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->WatcherFinished(), 10000);
    QCOMPARE(m_comm->WatcherResult(), kWatchEnded);
    QCOMPARE(m_receiver->Counts(), QList<int>{1});
    QCOMPARE(m_receiver->Lost(), 0);
}

void TestCommWatch::hangUpEndsWatcherAndIsReportedOnce()
{
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QVERIFY(m_pty->Send("hello"));
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->Bytes(), QByteArray("hello"), 10000);

    m_pty->CloseMaster();
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->WatcherFinished(), 10000);
    QCOMPARE(m_comm->WatcherResult(), kWatchEnded);
    QCOMPARE(m_receiver->Lost(), 1);
    QVERIFY(m_comm->LinkLost());
    // The link stays open until its owner closes it; writes then fail silently.
    QVERIFY(m_comm->m_bOpen);
    QCOMPARE(m_comm->WritePort("x", 1), 1);
    QCOMPARE(m_receiver->Messages(), QStringList{});
    m_comm->ClosePort();
    QVERIFY(!m_comm->m_bOpen);
    QCOMPARE(m_receiver->Lost(), 1);
}

void TestCommWatch::reopenWhileWatcherWaitsInHandOff()
{
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    m_receiver->CloseGate();
    QVERIFY(m_pty->Send("x"));
    QVERIFY(m_receiver->WaitEntered(1));

    // The old watcher waits for this thread; reopening must neither deadlock nor let it run on.
    m_comm->ClosePort();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QCOMPARE(m_receiver->Abandoned(), 1);

    m_receiver->OpenGate();
    QVERIFY(m_pty->Send("y"));
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->Bytes(), QByteArray("xy"), 10000);
}

void TestCommWatch::watcherWithoutAWatchableDeviceEndsWithZero()
{
    FakeSerialDevice::Script script;
    script.descriptorIsRegularFile = true; // cannot be watched
    UseFake(*m_comm, script);
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->WatcherFinished(), 10000);
    QCOMPARE(m_comm->WatcherResult(), kWatchNotStarted);
    QVERIFY(m_comm->m_bOpen); // open, but nothing is received until Disconnect
    QCOMPARE(m_receiver->Messages(), QStringList{});
}

void TestCommWatch::watcherOnAClosedLinkEndsWithZero()
{
    // Closed before the watcher could set its event mask: it never started watching.
    CComm closed;
    QCOMPARE(CComm::CommWatchProc(&closed), kWatchNotStarted);
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    m_comm->ClosePort();
    QCOMPARE(CComm::CommWatchProc(m_comm.get()), kWatchNotStarted);
}

void TestCommWatch::watcherRejectsABadParameter()
{
    QCOMPARE(CComm::CommWatchProc(nullptr), kWatchBadParameter);
    int notALink = 0;
    QCOMPARE(CComm::CommWatchProc(&notALink), kWatchBadParameter);
}

void TestCommWatch::eventWordTable_data()
{
    QTest::addColumn<std::uint32_t>("eventWord");
    QTest::addColumn<int>("action");
    const int none = int(CommWatcher::WatchAction::None);
    const int drain = int(CommWatcher::WatchAction::Drain);
    const int idle = int(CommWatcher::WatchAction::TxIdle);
    QTest::newRow("characters") << EV_RXCHAR << drain;
    QTest::newRow("characters with a framing error") << (EV_RXCHAR | EV_ERR) << none;
    QTest::newRow("characters with CTS change") << (EV_RXCHAR | EV_CTS) << none;
    QTest::newRow("characters with carrier change") << (EV_RXCHAR | EV_RLSD) << none;
    QTest::newRow("characters with break") << (EV_RXCHAR | EV_BREAK) << none;
    QTest::newRow("characters with ring") << (EV_RXCHAR | EV_RING) << none;
    QTest::newRow("characters with DSR change") << (EV_RXCHAR | EV_DSR) << drain;
    QTest::newRow("characters and output empty") << (EV_RXCHAR | EV_TXEMPTY) << drain;
    QTest::newRow("event character alone") << EV_RXFLAG << none;
    QTest::newRow("output empty alone") << EV_TXEMPTY << idle;
    QTest::newRow("DSR change alone") << EV_DSR << none;
    QTest::newRow("no bit") << 0u << none;
}

void TestCommWatch::eventWordTable()
{
    QFETCH(std::uint32_t, eventWord);
    QFETCH(int, action);
    QCOMPARE(int(CommWatcher::ActionFor(eventWord)), action);
}

void TestCommWatch::cyclesLeaveNoDescriptorsOrThreads()
{
    const LineConfig config = Config();
    // One cycle first: the event pair of an open stays until the next open.
    QCOMPARE(m_comm->OpenPort(&config), 1);
    m_comm->ClosePort();
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->WatcherFinished(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->ClosesFinished(), 10000);
    const int descriptors = CountEntries("/proc/self/fd");
    const int threads = CountEntries("/proc/self/task");

    for (int cycle = 0; cycle < 500; ++cycle) {
        QCOMPARE(m_comm->OpenPort(&config), 1);
        if (cycle % 50 == 0) {
            QVERIFY(m_pty->Send("ping"));
            m_comm->WritePort("pong", 4);
        }
        m_comm->ClosePort();
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->WatcherFinished(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->ClosesFinished(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(CountEntries("/proc/self/task"), threads, 10000);
    QCOMPARE(CountEntries("/proc/self/fd"), descriptors);
}

QTEST_GUILESS_MAIN(TestCommWatch)
#include "tst_commwatch.moc"
