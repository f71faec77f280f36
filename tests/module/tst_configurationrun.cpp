// What a configuration run and a fixed command put on the line, and when, on an injected clock.
#include "module/CommandBuilder.h"
#include "module/ConfigurationRun.h"

#include <QTest>

using serial::WriteOutcome;
using Ending = ConfigurationRun::Ending;
Q_DECLARE_METATYPE(ConfigurationRun::Ending)
Q_DECLARE_METATYPE(serial::WriteOutcome)
Q_DECLARE_METATYPE(serial::WriteOutcome::Ending)

namespace {

// The line as the module side sees it: every write with the virtual time it happened at.
struct FakeLine {
    struct Write {
        QByteArray bytes;
        long long atMs;
    };
    QList<Write> writes;
    QStringList events; // writes and command starts, in order
    long long nowMs = 0;
    int stopAtPause = -1; // the pause (0-based) that reports "stop"
    int pauses = 0;
    int closedFromWrite = -1; // the write (0-based) from which the port is closed: 0, nothing sent
    int failingWrite = -1;    // the write (0-based) that ends as `failure`
    WriteOutcome failure;
    int lostAfterWrite = -1; // the far side hangs up once this write (0-based) went out
    bool lost = false;
    int writeCalls = 0;
    // Flow control holding the line: output from this write (0-based) on stays queued in the
    // device until `releaseAtMs` (-1: never). The drain waits up to 1 s from the last write.
    int heldFromWrite = -1;
    long long releaseAtMs = -1;
    bool goneInDrain = false; // the device hangs up while its output is waited for
    long long lastWriteMs = 0;
    int drains = 0;

    ConfigurationRun::Write Writer()
    {
        return [this](const char* bytes, unsigned count) {
            const int call = writeCalls++;
            if (closedFromWrite >= 0 && call >= closedFromWrite)
                return WriteOutcome::Closed();
            if (call == failingWrite)
                return failure;
            writes.append({QByteArray(bytes, count), nowMs});
            lastWriteMs = nowMs;
            events << QString::fromLatin1(QByteArray(bytes, count));
            if (call == lostAfterWrite)
                lost = true;
            return WriteOutcome::Written();
        };
    }
    ConfigurationRun::LinkLost LostCheck()
    {
        return [this] { return lost; };
    }
    ConfigurationRun::Pause Pauser()
    {
        return [this](std::chrono::milliseconds pause) {
            events << QStringLiteral("pause");
            if (pauses++ == stopAtPause)
                return false;
            nowMs += pause.count();
            return true;
        };
    }
    ConfigurationRun::Drained Drain()
    {
        return [this] {
            ++drains;
            events << QStringLiteral("drain");
            if (goneInDrain)
                return WriteOutcome::DeviceGone(EIO);
            const bool held = heldFromWrite >= 0 && heldFromWrite < writes.size();
            if (!held)
                return WriteOutcome::Written();
            const long long limit = lastWriteMs + 1000;
            if (releaseAtMs >= 0 && releaseAtMs <= limit) {
                nowMs = std::max(nowMs, releaseAtMs);
                heldFromWrite = -1;
                return WriteOutcome::Written();
            }
            nowMs = std::max(nowMs, limit);
            return WriteOutcome::TimedOut();
        };
    }
    QByteArray Bytes() const
    {
        QByteArray all;
        for (const Write& w : writes)
            all += w.bytes;
        return all;
    }
};

const QByteArray kWireExample =
    "ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n";

CommandTable DefaultsTable()
{
    ModuleSelections s;
    s.power = {6, 3};
    s.channel = {2, 0};
    s.dataRate = {11, 0};
    s.id = "RF";
    s.dataLength = {2, 0};
    s.baud = {11, 7};
    CommandTable table;
    CommandBuilder::Build(table, s);
    return table;
}

} // namespace

class TestConfigurationRun : public QObject {
    Q_OBJECT
private slots:
    void defaultsRunIsTheWireExampleWithItsPauses();
    void eachCommandStartsBeforeItsFirstCharacter();
    void emptyTableSendsNothing();
    void stopInAPauseSendsNothingMore();
    void onlyLinesWhoseEndWentOutAreSent_data();
    void onlyLinesWhoseEndWentOutAreSent();
    void failedWriteEndsTheRunAtOnce_data();
    void failedWriteEndsTheRunAtOnce();
    void onlyLinesThatLeftTheDeviceAreSent_data();
    void onlyLinesThatLeftTheDeviceAreSent();
    void fixedCommandHasNoCommandPause();
    void lineCutAtTheBufferIsNotSent_data();
    void lineCutAtTheBufferIsNotSent();
    void carriageReturnGoesOutAsLineFeedThenCarriageReturn();
};

void TestConfigurationRun::defaultsRunIsTheWireExampleWithItsPauses()
{
    FakeLine line;
    QVERIFY(ConfigurationRun::Transmit(DefaultsTable(), line.Writer(), line.Pauser()).Finished());
    QCOMPARE(line.Bytes(),
             QByteArray("ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n"));
    QCOMPARE(line.writes.size(), 60); // one byte per write
    // 10 ms after every character, 500 ms more after every LF.
    for (int i = 1; i < line.writes.size(); ++i) {
        const long long gap = line.writes[i].atMs - line.writes[i - 1].atMs;
        QCOMPARE(gap, line.writes[i - 1].bytes == "\n" ? 510 : 10);
    }
    QCOMPARE(line.nowMs, 60 * 10 + 6 * 500); // 3.6 s, then the check one second later
    QCOMPARE(ConfigurationRun::AckCheckDelay(), std::chrono::milliseconds(1000));
}

void TestConfigurationRun::eachCommandStartsBeforeItsFirstCharacter()
{
    FakeLine line;
    ConfigurationRun::Transmit(
        DefaultsTable(), line.Writer(), line.Pauser(), [&](const QByteArray& command) {
            line.events << QStringLiteral("start ") + QString::fromLatin1(command.trimmed());
        });
    line.events.removeAll(QStringLiteral("pause"));
    QCOMPARE(line.events.count(QStringLiteral("start ORBEXPW03")), 1);
    QCOMPARE(line.events.first(), QStringLiteral("start ORBEXPW03"));
    QCOMPARE(line.events.at(11), QStringLiteral("start ORBEXCH00")); // after 9 characters + LF
    QCOMPARE(ConfigurationRun::Lines(DefaultsTable()).size(), 6);
}

void TestConfigurationRun::emptyTableSendsNothing()
{
    FakeLine line;
    QVERIFY(ConfigurationRun::Transmit(CommandTable{}, line.Writer(), line.Pauser()).Finished());
    QVERIFY(line.writes.isEmpty());
    QCOMPARE(line.nowMs, 0); // no pause for an empty slot: the check follows at once
}

void TestConfigurationRun::stopInAPauseSendsNothingMore()
{
    FakeLine line;
    line.stopAtPause = 12; // after the second character of the second command
    QCOMPARE(ConfigurationRun::Transmit(DefaultsTable(), line.Writer(), line.Pauser()).ending,
             Ending::Stopped);
    QCOMPARE(line.Bytes(), QByteArray("ORBEXPW03\nOR"));
}

void TestConfigurationRun::onlyLinesWhoseEndWentOutAreSent_data()
{
    QTest::addColumn<int>("stopAtPause");
    QTest::addColumn<int>("closedFromWrite");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("linesSent");
    const QByteArrayList first{"ORBEXPW03\n"};
    // Pauses 0-9 follow the first command's characters, pause 10 is its command pause.
    QTest::newRow("whole run") << -1 << -1 << true << kWireExample
                               << QByteArrayList{"ORBEXPW03\n", "ORBEXCH00\n", "ORBEXDR00\n",
                                                 "ORBEXIDRF\n", "ORBEXLL01\n", "ORBEXBD07\n"};
    QTest::newRow("stop before the line end")
        << 8 << -1 << false << QByteArray("ORBEXPW03") << QByteArrayList{};
    QTest::newRow("stop just after the line end")
        << 9 << -1 << false << QByteArray("ORBEXPW03\n") << first;
    QTest::newRow("stop in the command pause")
        << 10 << -1 << false << QByteArray("ORBEXPW03\n") << first;
    QTest::newRow("stop inside the next line")
        << 12 << -1 << false << QByteArray("ORBEXPW03\nOR") << first;
    QTest::newRow("port closed at the line end")
        << -1 << 9 << true << QByteArray("ORBEXPW03") << QByteArrayList{};
    QTest::newRow("port closed after the line end")
        << -1 << 10 << true << QByteArray("ORBEXPW03\n") << first;
}

void TestConfigurationRun::onlyLinesWhoseEndWentOutAreSent()
{
    QFETCH(int, stopAtPause);
    QFETCH(int, closedFromWrite);
    QFETCH(bool, finished);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, linesSent);
    FakeLine line;
    line.stopAtPause = stopAtPause;
    line.closedFromWrite = closedFromWrite;
    QByteArrayList sent;
    QCOMPARE(ConfigurationRun::Transmit(DefaultsTable(), line.Writer(), line.Pauser(), {},
                                        [&](const QByteArray& done) { sent << done; })
                 .Finished(),
             finished);
    QCOMPARE(line.Bytes(), bytes);
    QCOMPARE(sent, linesSent);
    // A stop ends the run where it is: no pause and no write after it.
    if (stopAtPause >= 0)
        QCOMPARE(line.pauses, stopAtPause + 1);
}

// A write that did not go out ends the run where it is: no pause after it, no further character,
// and only the lines written whole on a device still there count as sent.
void TestConfigurationRun::failedWriteEndsTheRunAtOnce_data()
{
    QTest::addColumn<int>("failingWrite"); // -1: none
    QTest::addColumn<WriteOutcome>("failure");
    QTest::addColumn<int>("lostAfterWrite"); // -1: the far side stays
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("linesSent");
    QTest::addColumn<int>("pauses");

    const WriteOutcome full = WriteOutcome::FromErrno(ENOSPC);
    // Writes 0-9 are the first command's characters, 59 the last command's LF.
    QTest::newRow("the first character fails")
        << 0 << full << -1 << Ending::WriteFailed << QByteArray() << 0 << 0;
    QTest::newRow("the last command's LF fails")
        << 59 << full << -1 << Ending::WriteFailed << kWireExample.chopped(1) << 5 << 59 + 5;
    QTest::newRow("a character of the second command times out")
        << 12 << WriteOutcome::TimedOut() << -1 << Ending::WriteFailed
        << QByteArray("ORBEXPW03\nOR") << 1 << 12 + 1;
    QTest::newRow("the device is gone at a character")
        << 3 << WriteOutcome::FromErrno(EIO) << -1 << Ending::LinkLost << QByteArray("ORB") << 0
        << 3;
    QTest::newRow("the far side hangs up right after the first line's LF")
        << -1 << WriteOutcome() << 9 << Ending::LinkLost << QByteArray("ORBEXPW03\n") << 0 << 10;
    QTest::newRow("the far side hangs up right after the second line's LF")
        << -1 << WriteOutcome() << 19 << Ending::LinkLost << QByteArray("ORBEXPW03\nORBEXCH00\n")
        << 1 << 21;
}

void TestConfigurationRun::failedWriteEndsTheRunAtOnce()
{
    QFETCH(int, failingWrite);
    QFETCH(WriteOutcome, failure);
    QFETCH(int, lostAfterWrite);
    QFETCH(Ending, ending);
    QFETCH(QByteArray, bytes);
    QFETCH(int, linesSent);
    QFETCH(int, pauses);
    FakeLine line;
    line.failingWrite = failingWrite;
    line.failure = failure;
    line.lostAfterWrite = lostAfterWrite;
    QByteArrayList sent;
    const ConfigurationRun::Result result = ConfigurationRun::Transmit(
        DefaultsTable(), line.Writer(), line.Pauser(), {},
        [&](const QByteArray& done) { sent << done; }, line.LostCheck());
    QCOMPARE(result.ending, ending);
    QCOMPARE(result.failure.How(), failure.How());
    QCOMPARE(line.Bytes(), bytes);
    QCOMPARE(sent, ConfigurationRun::Lines(DefaultsTable()).mid(0, linesSent));
    QCOMPARE(line.pauses, pauses);
    QCOMPARE(line.writeCalls, line.writes.size() + (failingWrite >= 0 ? 1 : 0));
}

// A device takes a write into its queue at once; a line counts only once the queue ran empty
// after its LF, asked after the pause that follows the LF, so the pacing stays as it is.
void TestConfigurationRun::onlyLinesThatLeftTheDeviceAreSent_data()
{
    QTest::addColumn<int>("heldFromWrite");     // -1: the line is free
    QTest::addColumn<long long>("releaseAtMs"); // -1: held for good
    QTest::addColumn<int>("stopAtPause");
    QTest::addColumn<bool>("goneInDrain");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<WriteOutcome::Ending>("failure");
    QTest::addColumn<int>("bytesWritten");
    QTest::addColumn<int>("linesSent");

    using Out = WriteOutcome::Ending;
    // Writes 0-9 are the first command (its LF at 90 ms), 10-19 the second (LF at 600 ms).
    QTest::newRow("free line: every line left")
        << -1 << -1LL << -1 << false << Ending::Finished << Out::Written << 60 << 6;
    QTest::newRow("held from the first byte (CTS low)")
        << 0 << -1LL << -1 << false << Ending::WriteFailed << Out::TimedOut << 10 << 0;
    QTest::newRow("held after the first byte (XOFF)")
        << 1 << -1LL << -1 << false << Ending::WriteFailed << Out::TimedOut << 10 << 0;
    QTest::newRow("held from the second command")
        << 10 << -1LL << -1 << false << Ending::WriteFailed << Out::TimedOut << 20 << 1;
    QTest::newRow("released within the second")
        << 1 << 1000LL << -1 << false << Ending::Finished << Out::Written << 60 << 6;
    QTest::newRow("released just too late")
        << 1 << 1091LL << -1 << false << Ending::WriteFailed << Out::TimedOut << 10 << 0;
    QTest::newRow("stopped after the LF of a held line")
        << 0 << -1LL << 9 << false << Ending::Stopped << Out::Written << 10 << 0;
    QTest::newRow("device gone while its output waits")
        << 0 << -1LL << -1 << true << Ending::LinkLost << Out::DeviceGone << 10 << 0;
}

void TestConfigurationRun::onlyLinesThatLeftTheDeviceAreSent()
{
    QFETCH(int, heldFromWrite);
    QFETCH(long long, releaseAtMs);
    QFETCH(int, stopAtPause);
    QFETCH(bool, goneInDrain);
    QFETCH(Ending, ending);
    QFETCH(WriteOutcome::Ending, failure);
    QFETCH(int, bytesWritten);
    QFETCH(int, linesSent);
    FakeLine line;
    line.heldFromWrite = heldFromWrite;
    line.releaseAtMs = releaseAtMs;
    line.stopAtPause = stopAtPause;
    line.goneInDrain = goneInDrain;
    QByteArrayList sent;
    const ConfigurationRun::Result result = ConfigurationRun::Transmit(
        ConfigurationRun::Lines(DefaultsTable()), true, line.Writer(), line.Pauser(), {},
        [&](const QByteArray& done) { sent << done; }, {}, line.Drain());
    QCOMPARE(result.ending, ending);
    QCOMPARE(result.failure.How(), failure);
    QCOMPARE(line.Bytes(), kWireExample.left(bytesWritten));
    QCOMPARE(sent, ConfigurationRun::Lines(DefaultsTable()).mid(0, linesSent));
    // The characters keep their 10 ms: the wait for the queue never sits between two of them.
    for (int i = 1; i < line.writes.size(); ++i)
        if (line.writes[i - 1].bytes != "\n")
            QCOMPARE(line.writes[i].atMs - line.writes[i - 1].atMs, 10LL);
    // Each wait follows the pause after an LF.
    for (qsizetype at = line.events.indexOf(QStringLiteral("drain")); at >= 0;
         at = line.events.indexOf(QStringLiteral("drain"), at + 1)) {
        QCOMPARE(line.events.at(at - 1), QStringLiteral("pause"));
        QCOMPARE(line.events.at(at - 2), QStringLiteral("\n"));
    }
    QCOMPARE(line.drains, ending == Ending::Finished ? 6 : linesSent + 1);
}

void TestConfigurationRun::fixedCommandHasNoCommandPause()
{
    FakeLine line;
    QVERIFY(ConfigurationRun::SendFixed("ORBEXSS00\n", line.Writer(), line.Pauser()).Finished());
    QCOMPARE(line.Bytes(), QByteArray("ORBEXSS00\n"));
    QCOMPARE(line.nowMs, 100);
}

// The module's line buffer holds 99 characters with the LF: a longer line is cut there, so its LF
// never goes out and it never counts as sent.
void TestConfigurationRun::lineCutAtTheBufferIsNotSent_data()
{
    QTest::addColumn<int>("bytes"); // before the LF
    QTest::addColumn<int>("written");
    QTest::addColumn<bool>("counted");
    QTest::newRow("98 bytes and the LF fill the buffer") << 98 << 99 << true;
    QTest::newRow("99 bytes: the LF is cut") << 99 << 99 << false;
    QTest::newRow("100 bytes: the last byte and the LF are cut") << 100 << 99 << false;
}

void TestConfigurationRun::lineCutAtTheBufferIsNotSent()
{
    QFETCH(int, bytes);
    QFETCH(int, written);
    QFETCH(bool, counted);
    FakeLine line;
    const QByteArray text = QByteArray(bytes, 'A') + '\n';
    QByteArrayList sent;
    const ConfigurationRun::Result result =
        ConfigurationRun::Transmit({text}, true, line.Writer(), line.Pauser(), {},
                                   [&](const QByteArray& done) { sent << done; });
    QVERIFY(result.Finished());
    QCOMPARE(line.Bytes(), text.left(written));
    QCOMPARE(sent, counted ? QByteArrayList{text} : QByteArrayList{});
}

void TestConfigurationRun::carriageReturnGoesOutAsLineFeedThenCarriageReturn()
{
    FakeLine line;
    ConfigurationRun::SendFixed("A\rB", line.Writer(), line.Pauser());
    line.events.removeAll(QStringLiteral("pause"));
    QCOMPARE(line.events, (QStringList{"A", "\n\r", "B"}));
}

QTEST_APPLESS_MAIN(TestConfigurationRun)
#include "tst_configurationrun.moc"
