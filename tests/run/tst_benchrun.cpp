// A bench of ports counts the modules it configured: a run stopped before its first command went
// out whole configured nothing, whether the stop came before the ports were opened or in their
// first pause; a run that sent its commands counts, answered or not. The pauses last a tenth of
// their time.
#include "run/Bench.h"

#include "serial/EventFd.h"
#include "support/PtyPair.h"
#include "support/ShortClock.h"

#include <QTest>
#include <mutex>

namespace {

// What the bench tells, from any of its ports' threads.
class Told final : public Bench::Report {
public:
    void CannotOpen(const PortSession&) override { Add(QStringLiteral("cannot open")); }
    void LineStarting(const PortSession&, int, int, const QByteArray&) override {}
    void Finished(const PortSession&, const PortRun::Outcome& outcome, int) override
    {
        Add(QString::fromLatin1(outcome.RecordVerdict()));
    }
    void Waiting(const PortSession&, bool) override {}
    void WentAway(const PortSession&) override {}
    void CannotReopen(const PortSession&) override {}
    void WaitFailed(const PortSession&, int) override {}

    QStringList Results() const
    {
        std::scoped_lock lock(m_mutex);
        return m_results;
    }

private:
    void Add(const QString& result)
    {
        std::scoped_lock lock(m_mutex);
        m_results << result;
    }
    mutable std::mutex m_mutex;
    QStringList m_results;
};

} // namespace

class TestBenchRun : public QObject {
    Q_OBJECT
private slots:
    void configuredCountsOnlyRunsThatSentACommand_data();
    void configuredCountsOnlyRunsThatSentACommand();
};

void TestBenchRun::configuredCountsOnlyRunsThatSentACommand_data()
{
    QTest::addColumn<bool>("stopFirst"); // the stop is asked before the bench starts
    QTest::addColumn<int>("configured");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("stopped before any command") << true << 0 << "stopped";
    QTest::newRow("every command sent, no answer") << false << 1 << "not acknowledged";
}

void TestBenchRun::configuredCountsOnlyRunsThatSentACommand()
{
    QFETCH(bool, stopFirst);
    QFETCH(int, configured);
    QFETCH(QString, verdict);
    PtyPair first, second; // silent far sides
    QVERIFY(first.IsValid() && second.IsValid());
    EventFd stop;
    QVERIFY(stop.Create());
    if (stopFirst)
        stop.Signal();
    ShortClock clock;
    Told told;
    Bench::Setup setup;
    setup.run.stopFd = stop.Descriptor();
    Bench bench(clock, setup, told);
    const QList<Bench::Tally> tallies =
        bench.Run({LineRequest{{}, first.SlavePath()}, LineRequest{{}, second.SlavePath()}},
                  {"ORBEXPW03\n", "ORBEXCH00\n"});

    QCOMPARE(tallies.size(), 2);
    for (const Bench::Tally& tally : tallies) {
        QCOMPARE(tally.state, Bench::Tally::State::Ran);
        QCOMPARE(tally.configured, configured);
        QCOMPARE(tally.acknowledged, 0);
    }
    QCOMPARE(told.Results(), QStringList({verdict, verdict}));
}

QTEST_GUILESS_MAIN(TestBenchRun)
#include "tst_benchrun.moc"
