// The serial link on pseudo-terminal pairs, receiving: the watcher's hand-offs and their size,
// its end after a close or a hang-up, a reopen while it waits in a hand-off, the event word it
// acts on, and no descriptor or thread left over many open and close cycles. The watcher alone,
// on a scripted link, for the reads a pseudo-terminal cannot fail on purpose.
#include "serial/CComm.h"
#include "serial/CommWatcher.h"
#include "serial/EventFd.h"
#include "serial/WatchedLink.h"

#include "support/CommFixture.h"
#include "support/FakeSerialDevice.h"

#include <QDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace serial;

namespace {

int CountEntries(const char* folder)
{
    return QDir(QString::fromLatin1(folder))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
        .size();
}

// Where a scripted link's port says bytes are waiting, and always readable: the link's reads
// follow the script, never this device.
class ScriptedPort final : public SerialDevice {
public:
    explicit ScriptedPort(const std::deque<std::string>& steps) : m_steps(steps)
    {
        m_readable.Create();
        m_readable.Signal();
    }
    int Descriptor() const override { return m_readable.Descriptor(); }
    bool IsPseudoTerminal() const override { return false; }
    bool GetAttributes(LineAttributes&) override { return true; }
    bool SetAttributes(const LineAttributes&) override { return true; }
    bool RaiseModemLines(int) override { return false; }
    bool DropModemLines(int) override { return false; }
    bool GetModemLines(int&) override { return false; }
    bool GetCounters(LineCounters&) override { return false; }
    void Purge() override {}
    int BytesWaiting() override { return m_steps.empty() ? 0 : 1; } // under the link's lock
    int BytesToSend() override { return 0; }
    ssize_t Read(char*, std::size_t) override { return -1; }
    ssize_t Write(const char*, std::size_t size) override { return ssize_t(size); }

private:
    const std::deque<std::string>& m_steps;
    EventFd m_readable;
};

// Stands in for CComm behind the watcher where a pseudo-terminal cannot show the case: a read that
// finds the device hung up in the middle of a drain, a read that fails. Each ReadPort takes the
// next step of its script: bytes, a failed read, a hang-up, or its owner closing it (as ClosePort
// does: cleared, then woken). It logs each hand-off's bytes and each report of a lost link, in
// their order, on the watcher's thread.
class ScriptedLink final : public WatchedLink {
public:
    static constexpr char kFails[] = "<read fails>";
    static constexpr char kAlwaysFails[] = "<every read fails>"; // stays the next step
    static constexpr char kHangsUp[] = "<hangs up>";
    static constexpr char kCloses[] = "<closed>";
    static constexpr char kLost[] = "<lost>";

    explicit ScriptedLink(const QByteArrayList& steps)
    {
        for (const QByteArray& step : steps)
            m_steps.push_back(step.toStdString());
        m_wake.Create();
    }
    void Close()
    {
        m_open = false;
        m_wake.Signal();
    }
    // Once the watcher has ended.
    QByteArrayList Log() const
    {
        QByteArrayList log;
        for (const std::string& entry : m_log)
            log << QByteArray::fromStdString(entry);
        return log;
    }

    bool IsOpen() const override { return m_open; }
    LockedPort LockPort() override
    {
        std::unique_lock lock(m_mutex);
        if (!m_open)
            return {};
        return LockedPort(std::move(lock), m_port);
    }
    int WakeDescriptor() const override { return m_wake.Descriptor(); }
    void ClearWake() override { m_wake.Drain(); }
    std::uint32_t ReadPort(char* buffer, bool& hungUp) override
    {
        std::scoped_lock lock(m_mutex);
        ++m_reads;
        if (!m_open || m_steps.empty())
            return 0;
        const std::string step = m_steps.front();
        if (step == kAlwaysFails)
            return 0;
        m_steps.pop_front();
        if (step == kHangsUp)
            hungUp = true;
        else if (step == kCloses)
            Close();
        if (step == kHangsUp || step == kCloses || step == kFails)
            return 0;
        const std::size_t size = std::min(step.size(), kMaxChunkBytes);
        std::copy_n(step.data(), size, buffer);
        return static_cast<std::uint32_t>(size);
    }
    void HandOff(const char* bytes, std::uint32_t count) override
    {
        m_log.emplace_back(bytes, count);
    }
    int Reads() const { return m_reads; }
    bool TxIdle() const override { return true; }
    void NoteTxIdle() override { m_log.emplace_back("<tx idle>"); }
    void NoteLinkLost() override { m_log.emplace_back(kLost); }
    void ShowMessage(const QString& text, const QString&) override
    {
        m_log.push_back(text.toStdString());
    }

private:
    std::mutex m_mutex; // the link's port lock
    std::deque<std::string> m_steps;
    ScriptedPort m_port{m_steps};
    EventFd m_wake;
    std::atomic<bool> m_open{true};
    std::atomic<int> m_reads{0};
    std::vector<std::string> m_log;
};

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
    void scriptedReads_data();
    void scriptedReads();
    void readsThatKeepFailingAreTriedAtTheIdlePace();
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

void TestCommWatch::scriptedReads_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArrayList>("log");
    const QByteArray fails = ScriptedLink::kFails;
    const QByteArray hangsUp = ScriptedLink::kHangsUp;
    const QByteArray closes = ScriptedLink::kCloses;
    const QByteArray lost = ScriptedLink::kLost;
    // The loss is told once, after every chunk the device gave: the receiver shows the text
    // before it says the port is gone.
    QTest::newRow("hang-up in the middle of a drain")
        << QByteArrayList{"abc", "def", hangsUp} << QByteArrayList{"abc", "def", lost};
    QTest::newRow("bytes the device still gives after its hang-up")
        << QByteArrayList{"abc", hangsUp, "def"} << QByteArrayList{"abc", "def", lost};
    QTest::newRow("hang-up at the first read") << QByteArrayList{hangsUp} << QByteArrayList{lost};
    // A failed read ends only its drain: nothing lost, no loss told, the next bytes still come.
    QTest::newRow("a failed read between two chunks")
        << QByteArrayList{"abc", fails, "def", closes} << QByteArrayList{"abc", "def"};
    QTest::newRow("a failed first read")
        << QByteArrayList{fails, "abc", closes} << QByteArrayList{"abc"};
}

void TestCommWatch::scriptedReads()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QByteArrayList, log);
    ScriptedLink link(steps);
    std::future<unsigned> watcher =
        std::async(std::launch::async, [&link] { return CommWatcher(link).Run(); });
    // A watcher that does not end by itself is a failure, not a hang of the suite.
    const bool ended = watcher.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended)
        link.Close();
    const unsigned result = watcher.get();
    QVERIFY2(ended, qPrintable(link.Log().join(' ')));
    QCOMPARE(result, kWatchEnded);
    QCOMPARE(link.Log(), log);
}

void TestCommWatch::readsThatKeepFailingAreTriedAtTheIdlePace()
{
    // The port says bytes are waiting and is always readable, but every read fails: the watcher
    // keeps trying, kIdleBackoffMs apart (about a hundred tries in 200 ms), not in a spin that
    // takes a core (hundreds of thousands).
    ScriptedLink link({ScriptedLink::kAlwaysFails});
    std::future<unsigned> watcher =
        std::async(std::launch::async, [&link] { return CommWatcher(link).Run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    link.Close();
    QCOMPARE(watcher.get(), kWatchEnded);
    QVERIFY2(link.Reads() < 1000, qPrintable(QString::number(link.Reads())));
    QVERIFY(link.Log().isEmpty()); // nothing handed over, no loss told
}

QTEST_GUILESS_MAIN(TestCommWatch)
#include "tst_commwatch.moc"
