// How long the pauses of a paced transmission last, on the real clock: this suite is about timing
// itself. Every pause lasts at least its nominal time; no bound below, a generous one above.
#include "module/CommandBuilder.h"
#include "module/ConfigurationRun.h"
#include "module/ModuleCommands.h"
#include "module/PacedSender.h"
#include "module/RunPause.h"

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

class TestRunPause : public QObject {
    Q_OBJECT
private slots:
    void everyGapOfARunIsAtLeastNominal_data();
    void everyGapOfARunIsAtLeastNominal();
    void aStopEndsTheRunInItsCommandPause();
    void aStoppedPauseEndsAtOnce();
};

void TestRunPause::everyGapOfARunIsAtLeastNominal_data()
{
    QTest::addColumn<bool>("stoppable");
    QTest::newRow("a run's pause, which a stop can cut") << true;
    QTest::newRow("a fixed command's sleep") << false;
}

// From the start of one write to the start of the next is the write plus the pause after it: a
// pause that ends even 1 ms early makes that gap shorter than nominal.
void TestRunPause::everyGapOfARunIsAtLeastNominal()
{
    QFETCH(bool, stoppable);
    RunPause runPause;
    const ConfigurationRun::Pause pause = [&](milliseconds duration) {
        if (stoppable)
            return runPause.Wait(duration);
        PacedSender::SleepAtLeast(duration);
        return true;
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
    QVERIFY(ConfigurationRun::Transmit(PowerAndChannel(), write, pause).Finished());
    QCOMPARE(writes.size(), 20);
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

void TestRunPause::aStopEndsTheRunInItsCommandPause()
{
    RunPause runPause;
    std::atomic<bool> inCommandPause{false};
    const ConfigurationRun::Pause pause = [&](milliseconds duration) {
        if (duration == milliseconds(module::kCommandPauseMs))
            inCommandPause = true;
        return runPause.Wait(duration);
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
    runPause.Stop();
    run.join();
    QVERIFY(!finished);
    QCOMPARE(sent, QByteArray("ORBEXPW03\n"));
    QCOMPARE(linesSent, QByteArrayList{"ORBEXPW03\n"});
}

void TestRunPause::aStoppedPauseEndsAtOnce()
{
    RunPause runPause;
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(50));
        runPause.Stop();
    });
    const auto start = steady_clock::now();
    // Far longer than any pause: only the stop can end it within the test's time.
    QVERIFY(!runPause.Wait(seconds(60)));
    stopper.join();
    QVERIFY(steady_clock::now() - start < seconds(30));
    QVERIFY(!runPause.Wait(milliseconds(module::kCommandPauseMs))); // and every pause after it
}

QTEST_APPLESS_MAIN(TestRunPause)
#include "tst_runpause.moc"
