// How long the pauses of a paced transmission last on the program's clock, the monotonic one: this
// suite is about timing itself. Every pause lasts at least its nominal time; no bound below, a
// generous one above; a wake descriptor cuts it short.
#include "module/CommandBuilder.h"
#include "module/ConfigurationRun.h"
#include "module/ModuleCommands.h"
#include "module/MonotonicClock.h"
#include "serial/EventFd.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono;

namespace {

// A stall of the machine may make a pause long, never short.
constexpr milliseconds kGenerousMs{2000};

CommandTable PowerAndChannel()
{
    ModuleSelections s;
    s.power = {6, 3};
    s.channel = {2, 0};
    CommandTable table;
    CommandBuilder::Build(table, s);
    return table;
}

} // namespace

class TestMonotonicClock : public QObject {
    Q_OBJECT
private slots:
    void everyGapOfARunIsAtLeastNominal_data();
    void everyGapOfARunIsAtLeastNominal();
    void aStopEndsTheRunInItsCommandPause();
    void aStoppedPauseEndsAtOnce();
};

void TestMonotonicClock::everyGapOfARunIsAtLeastNominal_data()
{
    QTest::addColumn<bool>("stoppable"); // a run; else a fixed command, which nothing cuts
    QTest::newRow("a run's pauses, which a stop can cut") << true;
    QTest::newRow("a fixed command's pauses, which nothing cuts") << false;
}

// From the start of one write to the start of the next is the write plus the pause after it: a
// pause that ends even 1 ms early makes that gap shorter than nominal.
void TestMonotonicClock::everyGapOfARunIsAtLeastNominal()
{
    QFETCH(bool, stoppable);
    MonotonicClock clock;
    EventFd stop;
    QVERIFY(stop.Create());
    const ConfigurationRun::Pause pause = [&](milliseconds duration) {
        return clock.Pause(duration, {stoppable ? stop.Descriptor() : -1}) ==
               RunClock::Wake::Elapsed;
    };
    struct Write {
        QByteArray bytes;
        steady_clock::time_point at;
    };
    QList<Write> writes;
    const ConfigurationRun::Write write = [&](const char* bytes, unsigned count) {
        writes.append({QByteArray(bytes, count), steady_clock::now()});
        return serial::WriteOutcome::Written();
    };
    if (stoppable)
        QVERIFY(ConfigurationRun::Transmit(PowerAndChannel(), write, pause).Finished());
    else
        QVERIFY(ConfigurationRun::SendFixed(module::kShowSettingsLine, write, pause).Finished());
    QCOMPARE(writes.size(), stoppable ? 20 : 10);
    for (qsizetype i = 1; i < writes.size(); ++i) {
        const milliseconds nominal{writes[i - 1].bytes == "\n"
                                       ? module::kCharPauseMs + module::kCommandPauseMs
                                       : module::kCharPauseMs};
        const nanoseconds gap = writes[i].at - writes[i - 1].at;
        QVERIFY2(gap >= nominal && gap < nominal + kGenerousMs,
                 qPrintable(QStringLiteral("gap %1 is %2 ns, nominal %3 ms")
                                .arg(i)
                                .arg(gap.count())
                                .arg(nominal.count())));
    }
}

void TestMonotonicClock::aStopEndsTheRunInItsCommandPause()
{
    MonotonicClock clock;
    EventFd stop;
    QVERIFY(stop.Create());
    std::atomic<bool> inCommandPause{false};
    const ConfigurationRun::Pause pause = [&](milliseconds duration) {
        if (duration == milliseconds(module::kCommandPauseMs))
            inCommandPause = true;
        return clock.Pause(duration, {stop.Descriptor()}) == RunClock::Wake::Elapsed;
    };
    QByteArray sent;
    QByteArrayList linesSent;
    bool finished = true;
    std::thread run([&] {
        finished = ConfigurationRun::Transmit(
                       PowerAndChannel(),
                       [&](const char* bytes, unsigned count) {
                           sent.append(bytes, count);
                           return serial::WriteOutcome::Written();
                       },
                       pause, {}, [&](const QByteArray& line) { linesSent << line; })
                       .Finished();
    });
    // The stop may come before the pause starts waiting or while it waits: either way it ends.
    const auto giveUp = steady_clock::now() + seconds(10);
    while (!inCommandPause && steady_clock::now() < giveUp)
        std::this_thread::sleep_for(milliseconds(1));
    stop.Signal();
    run.join();
    QVERIFY(!finished);
    QCOMPARE(sent, QByteArray("ORBEXPW03\n"));
    QCOMPARE(linesSent, QByteArrayList{"ORBEXPW03\n"});
}

void TestMonotonicClock::aStoppedPauseEndsAtOnce()
{
    MonotonicClock clock;
    EventFd stop;
    QVERIFY(stop.Create());
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(50));
        stop.Signal();
    });
    const auto start = steady_clock::now();
    // Far longer than any pause: only the stop can end it within the test's time.
    QCOMPARE(clock.Pause(seconds(60), {-1, stop.Descriptor()}), RunClock::Wake::Woken);
    stopper.join();
    QVERIFY(steady_clock::now() - start < seconds(30));
    // And every pause after it, while the stop stays signalled.
    QCOMPARE(clock.Pause(milliseconds(module::kCommandPauseMs), {stop.Descriptor()}),
             RunClock::Wake::Woken);
    QCOMPARE(clock.Pause(nanoseconds(0), {stop.Descriptor()}), RunClock::Wake::Woken);
}

QTEST_APPLESS_MAIN(TestMonotonicClock)
#include "tst_monotonicclock.moc"
