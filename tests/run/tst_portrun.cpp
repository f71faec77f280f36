// One run on a port whose device fails on purpose: a write that does not go out, or a far side
// that hangs up right after a line, stops the run at once, and neither the outcome nor the record
// lists a line that was not sent whole on a device still there. The pauses last a tenth of their
// time, as in the command line's test build.
#include "record/ConfigurationRecord.h"
#include "run/PortRun.h"

#include "support/CommFixture.h"
#include "support/FakeSerialDevice.h"
#include "support/FileContents.h"
#include "support/ShortClock.h"

#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(PortRun::Verdict)

namespace {

const QByteArrayList kDefaults{"ORBEXPW03\n", "ORBEXCH00\n", "ORBEXDR00\n",
                               "ORBEXIDRF\n", "ORBEXLL01\n", "ORBEXBD07\n"};

// The first `count` of the default lines as the outcome lists them, without their LF.
QByteArrayList FirstSent(int count)
{
    QByteArrayList lines;
    for (const QByteArray& line : kDefaults.mid(0, count))
        lines << line.chopped(1);
    return lines;
}

} // namespace

class TestPortRun : public QObject, public CommFixture {
    Q_OBJECT
private slots:
    void initTestCase() { InitTestCase(); }
    void init() { Init(); }
    void cleanup() { Cleanup(); }

    void lineNotSentWholeIsNeverListed_data();
    void lineNotSentWholeIsNeverListed();
};

void TestPortRun::lineNotSentWholeIsNeverListed_data()
{
    QTest::addColumn<QList<int>>("writeResults");
    QTest::addColumn<bool>("laterWritesWait");
    QTest::addColumn<int>("hangUpAfterWrites");
    QTest::addColumn<PortRun::Verdict>("verdict");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("linesSent");
    QTest::addColumn<int>("bytesWritten");

    QList<int> lastLineEndFails(59, 1);
    lastLineEndFails << -ENOSPC;
    QTest::newRow("every write fails")
        << QList<int>{-ENOSPC} << false << -1 << PortRun::Verdict::WriteFailed
        << "write failed: No space left on device" << 0 << 0;
    QTest::newRow("the last command's LF fails")
        << lastLineEndFails << false << -1 << PortRun::Verdict::WriteFailed
        << "write failed: No space left on device" << 5 << 59;
    QTest::newRow("the device takes nothing: the write times out")
        << QList<int>{} << true << -1 << PortRun::Verdict::WriteFailed
        << "write timed out after 1 s" << 0 << 0;
    QTest::newRow("the device is gone in the third command")
        << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -EIO}
        << false << -1 << PortRun::Verdict::PortLost << "" << 2 << 22;
    QTest::newRow("the far side hangs up right after the first line's LF")
        << QList<int>{} << false << 10 << PortRun::Verdict::PortLost << "" << 0 << 10;
    QTest::newRow("the far side hangs up right after the last line's LF")
        << QList<int>{} << false << 60 << PortRun::Verdict::PortLost << "" << 5 << 60;
}

void TestPortRun::lineNotSentWholeIsNeverListed()
{
    QFETCH(QList<int>, writeResults);
    QFETCH(bool, laterWritesWait);
    QFETCH(int, hangUpAfterWrites);
    QFETCH(PortRun::Verdict, verdict);
    QFETCH(QString, error);
    QFETCH(int, linesSent);
    QFETCH(int, bytesWritten);

    FakeSerialDevice::Script script;
    script.writeResults.assign(writeResults.begin(), writeResults.end());
    script.laterWritesWait = laterWritesWait;
    script.hangUpAfterWrites = hangUpAfterWrites;
    UseFake(*m_comm, script);
    QTemporaryDir folder;
    PortRun::Setup setup;
    setup.recordPath = folder.filePath(QStringLiteral("record.csv"));
    LineRequest request;
    request.settings.port = 0; // COM1: the scripted device
    ShortClock clock;
    PortRun run(*m_comm, clock, request, setup);
    QVERIFY(run.Open());

    const PortRun::Outcome outcome = run.Configure(kDefaults);
    QCOMPARE(outcome.verdict, verdict);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.sent, FirstSent(linesSent));
    {
        std::scoped_lock lock(m_log.mutex);
        QCOMPARE(m_log.written, kDefaults.join().left(bytesWritten));
    }
    // The record says the same.
    const QByteArray record = file_contents::ReadAll(setup.recordPath);
    QCOMPARE(record.count("\r\n"), 2);
    const QByteArray expected =
        ',' + FirstSent(linesSent).join('|') + ',' + outcome.RecordVerdict() + ',';
    QVERIFY2(record.contains(expected), record.constData());
}

QTEST_GUILESS_MAIN(TestPortRun)
#include "tst_portrun.moc"
