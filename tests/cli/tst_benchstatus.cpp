// What a `configure` over its ports comes to, from how each port fared: the exit status (the first
// that applies of 3, 4, 5 and 1, a busy port --all skipped counting for none, a --repeat series
// telling only whether every module was acknowledged) and the summary line.
#include "cli/BenchStatus.h"

#include <QTest>

namespace {

// A port as the table gives it: "busy", "cannot be opened", or its modules' verdicts joined by
// '+' ("ack", "silent", "stopped", "lost", "write failed"): "ack+lost" is two modules.
Bench::Tally TallyOf(const QString& port)
{
    // A busy port or one that cannot be opened returns at once with only its state set, so it
    // counts no modules; in the series rows below such a port adds nothing to "configured".
    Bench::Tally tally;
    if (port == "busy") {
        tally.state = Bench::Tally::State::Busy;
        return tally;
    }
    if (port == "cannot be opened") {
        tally.state = Bench::Tally::State::CannotOpen;
        return tally;
    }
    // Each '+'-separated verdict counts one configured module and only "ack" counts as
    // acknowledged. For example, "ack+lost" gives configured 2, acknowledged 1, lost set, while
    // "silent" and "stopped" count only as configured.
    for (const QString& module : port.split('+')) {
        ++tally.configured;
        tally.acknowledged += module == "ack" ? 1 : 0;
        // lost and writeFailed are flags for the whole port, set once by any of its modules, not
        // counts of modules.
        tally.lost = tally.lost || module == "lost";
        tally.writeFailed = tally.writeFailed || module == "write failed";
    }
    return tally;
}

} // namespace

// Data-driven Qt test: QTest runs statusAndSummary once for each row that statusAndSummary_data
// adds, with the row's values fetched by column name.
class TestBenchStatus : public QObject {
    Q_OBJECT
private slots:
    void statusAndSummary_data();
    void statusAndSummary();
};

void TestBenchStatus::statusAndSummary_data()
{
    // Columns: the ports as TallyOf reads them, whether --all and --repeat were given, and the
    // expected exit status and summary line.
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("summary");

    QTest::newRow("one port acknowledged") << QStringList{"ack"} << false << false << 0
                                           << "1 ports: 1 acknowledged, 0 not acknowledged";
    QTest::newRow("one silent module") << QStringList{"silent"} << false << false << 1
                                       << "1 ports: 0 acknowledged, 1 not acknowledged";
    QTest::newRow("one run stopped") << QStringList{"stopped"} << false << false << 1
                                     << "1 ports: 0 acknowledged, 1 not acknowledged";
    QTest::newRow("one port lost") << QStringList{"lost"} << false << false << 4
                                   << "1 ports: 0 acknowledged, 1 not acknowledged (1 lost)";
    QTest::newRow("one failed write")
        << QStringList{"write failed"} << false << false << 5
        << "1 ports: 0 acknowledged, 1 not acknowledged (1 stopped by a failed write)";
    QTest::newRow("one port that cannot be opened")
        << QStringList{"cannot be opened"} << false << false << 3
        << "1 ports: 0 acknowledged, 0 not acknowledged, 1 could not be opened";
    QTest::newRow("every port acknowledged") << QStringList{"ack", "ack", "ack"} << false << false
                                             << 0 << "3 ports: 3 acknowledged, 0 not acknowledged";
    QTest::newRow("1: a silent one among acknowledged")
        << QStringList{"ack", "silent"} << false << false << 1
        << "2 ports: 1 acknowledged, 1 not acknowledged";
    // The failed write decides the status: 5 outranks the 1 that the silent module alone would
    // give.
    QTest::newRow("5 before 1: a failed write and a silent one")
        << QStringList{"ack", "silent", "write failed"} << false << false << 5
        << "3 ports: 1 acknowledged, 2 not acknowledged (1 stopped by a failed write)";
    // The order of the ports does not matter: the lost one gives 4 even though the failed write
    // comes first, and the summary gives both notes.
    QTest::newRow("4 before 5: a lost port and a failed write")
        << QStringList{"write failed", "lost"} << false << false << 4
        << "2 ports: 0 acknowledged, 2 not acknowledged (1 lost) (1 stopped by a failed write)";
    QTest::newRow("3 before 4: a port that cannot be opened and a lost one")
        << QStringList{"cannot be opened", "lost"} << false << false << 3
        << "2 ports: 0 acknowledged, 1 not acknowledged (1 lost), 1 could not be opened";
    // Without --all, a busy port named by the user counts as 3 and appears as "busy" rather than
    // as not acknowledged.
    QTest::newRow("3: a busy port given by name")
        << QStringList{"ack", "busy"} << false << false << 3
        << "2 ports: 1 acknowledged, 0 not acknowledged, 1 busy";
    QTest::newRow("--all: a busy port skipped counts for none")
        << QStringList{"ack", "busy"} << true << false << 0
        << "2 ports: 1 acknowledged, 0 not acknowledged, 1 busy (skipped)";
    QTest::newRow("--all: a busy port skipped, a silent one")
        << QStringList{"silent", "busy"} << true << false << 1
        << "2 ports: 0 acknowledged, 1 not acknowledged, 1 busy (skipped)";
    // When --all skips every port, nothing ran at all, so the status is 3 even though no port
    // failed.
    QTest::newRow("--all: no port ran at all is 3")
        << QStringList{"busy", "busy"} << true << false << 3
        << "2 ports: 0 acknowledged, 0 not acknowledged, 2 busy (skipped)";
    // With --repeat the summary counts modules, not ports: 2 + 3 = 5 configured.
    QTest::newRow("a series: every module acknowledged")
        << QStringList{"ack+ack", "ack+ack+ack"} << false << true << 0
        << "2 ports: configured 5, acknowledged 5, not acknowledged 0";
    // In a series, a lost module only makes the status 1; the note "(1 lost)" still appears in the
    // summary.
    QTest::newRow("a series: a lost port tells only that not every module acknowledged")
        << QStringList{"ack+lost", "ack"} << false << true << 1
        << "2 ports: configured 3, acknowledged 2, not acknowledged 1 (1 lost)";
    QTest::newRow("a series: a failed write too")
        << QStringList{"write failed+ack"} << false << true << 1
        << "1 ports: configured 2, acknowledged 1, not acknowledged 1 (1 stopped by a failed "
           "write)";
    // The port that cannot be opened adds no configured module (configured 1), yet it still makes
    // the status 3.
    QTest::newRow("a series: a port that cannot be opened is still 3")
        << QStringList{"ack", "cannot be opened"} << false << true << 3
        << "2 ports: configured 1, acknowledged 1, not acknowledged 0, 1 could not be opened";
}

void TestBenchStatus::statusAndSummary()
{
    QFETCH(QStringList, ports);
    QFETCH(bool, all);
    QFETCH(bool, repeat);
    QFETCH(int, status);
    QFETCH(QString, summary);
    // One Tally per port, in table order. BenchCounts::Of combines them, and both the status and
    // the summary are worked out from the same counts and flags.
    QList<Bench::Tally> tallies;
    for (const QString& port : ports)
        tallies << TallyOf(port);
    const cli::BenchCounts counts = cli::BenchCounts::Of(tallies);
    QCOMPARE(cli::BenchStatus::ExitStatus(counts, all, repeat), status);
    QCOMPARE(cli::BenchStatus::Summary(counts, all, repeat), summary);
}

QTEST_GUILESS_MAIN(TestBenchStatus)
#include "tst_benchstatus.moc"
