// The built program stopped from outside: by a signal (Ctrl+C, SIGTERM, a hang-up, SIGQUIT), by a
// reader that has gone (`| head`), or started with standard input closed. Each run ends, writes
// its record line, and leaves no lock file and no demo folder behind; the window, stopped by
// SIGTERM or SIGHUP, removes its demo folder too and exits as a stopped run does. Another program
// keeping the record's lock holds up the end of a run only briefly, and a signal meanwhile still
// stops it cleanly. A process out of threads or descriptors cleans up all the same.
#include "support/HeldLock.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

struct Sandbox {
    QTemporaryDir dir;
    QProcessEnvironment env;

    Sandbox()
    {
        if (!program_run::MakeFolders(dir) || !QDir(dir.path()).mkpath("locks") ||
            !QDir(dir.path()).mkpath("tmp"))
            return;
        env = program_run::Environment(dir);
        env.insert("ORBEX_LOCK_DIR", dir.filePath("locks"));
        env.insert("TMPDIR", dir.filePath("tmp")); // where the demo folder is made
    }
    // The record the checks read, where the default one would be.
    QString RecordPath() const { return dir.filePath("data/orbex-util/record.csv"); }
    QStringList Left(const QString& folder, const QString& pattern = QStringLiteral("*")) const
    {
        return QDir(dir.filePath(folder))
            .entryList({pattern},
                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

} // namespace

class TestCleanStop : public QObject {
    Q_OBJECT
private slots:
    void signalStopsTheRun_data();
    void signalStopsTheRun();
    void goneReaderStopsTheRun();
    void closedStandardInputEndsTheSeries();
    void heldRecordLockHoldsUpTheEndBriefly();
    void signalWhileTheRecordIsLockedStopsCleanly();
    void windowRemovesItsDemoFolder_data();
    void windowRemovesItsDemoFolder();
    void threadThatCannotStart_failsCleanly_data();
    void threadThatCannotStart_failsCleanly();
    void descriptorLimit_leavesNothingBehind_data();
    void descriptorLimit_leavesNothingBehind();
};

void TestCleanStop::signalStopsTheRun_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("hang-up") << int(SIGHUP);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
}

void TestCleanStop::signalStopsTheRun()
{
    QFETCH(int, signalNumber);
    Sandbox box;
    QVERIFY(box.dir.isValid());
    QProcess process;
    // The real pauses: the signal must come while the run is still under way.
    // A demo records only where --record names a file.
    program_run::Start(process, box.dir,
                       {"--demo", "configure", "--defaults", "--record", box.RecordPath()}, box.env,
                       program_run::Pauses::Real);
    QVERIFY(process.waitForStarted(30000));
    // The first answer shows the run under way, its port locked.
    QTRY_VERIFY_WITH_TIMEOUT((process.waitForReadyRead(100), process.bytesAvailable() > 0), 30000);
    QVERIFY(!box.Left("locks").isEmpty());
    ::kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signalNumber);
    const QByteArrayList lines = program_run::RecordLines(box.dir);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains(",stopped,"), lines[1].constData());
    QCOMPARE(box.Left("locks"), QStringList());
    QCOMPARE(box.Left("tmp"), QStringList());
}

void TestCleanStop::goneReaderStopsTheRun()
{
    Sandbox box;
    QVERIFY(box.dir.isValid());
    QProcess process;
    process.setProcessEnvironment(box.env);
    process.setWorkingDirectory(box.dir.filePath("work"));
    // head takes the first byte and goes; the program's next write finds no reader.
    process.start("bash", {"-c",
                           "\"$0\" --demo configure --defaults --record \"$1\" | head -c 1 "
                           ">/dev/null; echo \"status ${PIPESTATUS[0]}\"",
                           program_run::ProgramPath(program_run::Pauses::Real), box.RecordPath()});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput().trimmed();
    QCOMPARE(out, QByteArray("status 1")); // stopped, not killed by SIGPIPE (141)
    const QByteArrayList lines = program_run::RecordLines(box.dir);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains(",stopped,"), lines[1].constData());
    QCOMPARE(box.Left("locks"), QStringList());
    QCOMPARE(box.Left("tmp"), QStringList());
}

void TestCleanStop::closedStandardInputEndsTheSeries()
{
    Sandbox box;
    QVERIFY(box.dir.isValid());
    QProcess process;
    process.setProcessEnvironment(box.env);
    process.setWorkingDirectory(box.dir.filePath("work"));
    process.start("bash", {"-c", "exec \"$0\" --demo configure --defaults --repeat <&-",
                           program_run::ProgramPath(program_run::Pauses::Short)});
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    QVERIFY2(ended, "the series waited for a standard input that never ends");
    QVERIFY2(process.readAllStandardError().contains("configured 1"), "no summary line");
    QCOMPARE(box.Left("locks"), QStringList());
    QCOMPARE(box.Left("tmp"), QStringList());
}

void TestCleanStop::heldRecordLockHoldsUpTheEndBriefly()
{
    Sandbox box;
    QVERIFY(box.dir.isValid());
    const HeldLock record(box.dir.filePath("held.csv"));
    QVERIFY(record.Held());
    const program_run::Result result = program_run::Run(
        box.dir, {"--demo", "configure", "--defaults", "--record", record.path}, box.env, 60000);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.contains("another program holds the lock on " + record.path.toUtf8()),
             result.err.constData());
    QCOMPARE(result.err.count("lock on"), 1); // one warning
    QCOMPARE(QFileInfo(record.path).size(), 0);
    QCOMPARE(box.Left("locks"), QStringList());
    QCOMPARE(box.Left("tmp"), QStringList());
}

void TestCleanStop::signalWhileTheRecordIsLockedStopsCleanly()
{
    Sandbox box;
    QVERIFY(box.dir.isValid());
    const HeldLock record(box.dir.filePath("held.csv"));
    QVERIFY(record.Held());
    QProcess process;
    // The real pauses: once the last answer is in, the check and the wait for the lock take
    // seconds, and the signal comes within them.
    program_run::Start(process, box.dir,
                       {"--demo", "configure", "--defaults", "--record", record.path}, box.env,
                       program_run::Pauses::Real);
    QVERIFY(process.waitForStarted(30000));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((process.waitForReadyRead(100), out += process.readAllStandardOutput(),
                              out.count("MOD") >= 6),
                             30000);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + SIGTERM);
    QCOMPARE(QFileInfo(record.path).size(), 0);
    QCOMPARE(box.Left("locks"), QStringList());
    QCOMPARE(box.Left("tmp"), QStringList());
}

void TestCleanStop::windowRemovesItsDemoFolder_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("hang-up") << int(SIGHUP);
}

void TestCleanStop::windowRemovesItsDemoFolder()
{
    QFETCH(int, signalNumber);
    Sandbox box;
    QVERIFY(box.dir.isValid());
    QProcessEnvironment env = box.env;
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    program_run::Start(process, box.dir, {"--demo"}, env);
    QVERIFY(process.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT((process.waitForReadyRead(100), process.canReadLine()), 30000);
    QVERIFY(process.readLine().startsWith("Demo: COM1"));
    // Qt's runtime folder may be there too: only the demo's own folder counts.
    QCOMPARE(box.Left("tmp", "orbex-demo-*").size(), 1);
    ::kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(box.Left("tmp", "orbex-demo-*"), QStringList());
    // The window closed as the command line stops: cleaned up, then 128 + the signal's number.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signalNumber);
}

// A thread that cannot be started (the Nth of the program's, failing with EAGAIN as when it is out
// of threads or memory): the simulated modules do not start at all; a port's run or its watcher
// that cannot start is that port's failure, said as any other port that cannot be opened, and the
// other port goes on. Never an abort, and nothing left behind.
void TestCleanStop::threadThatCannotStart_failsCleanly_data()
{
    QTest::addColumn<int>("after");        // threads started first: the two modules, then a
                                           // run per port, then each run's watcher
    QTest::addColumn<int>("times");        // threads that fail then (-1: every later one)
    QTest::addColumn<int>("cannotOpen");   // ports said to be out of threads
    QTest::addColumn<int>("acknowledged"); // ports that ran
    QTest::newRow("a simulated module") << 1 << 1 << 0 << 0;
    QTest::newRow("the first port's run") << 2 << 1 << 1 << 1;
    QTest::newRow("every port's run") << 2 << -1 << 2 << 0;
    QTest::newRow("a port's watcher") << 4 << 1 << 1 << 1;
}

void TestCleanStop::threadThatCannotStart_failsCleanly()
{
    QFETCH(int, after);
    QFETCH(int, times);
    QFETCH(int, cannotOpen);
    QFETCH(int, acknowledged);
    Sandbox box;
    QVERIFY(box.dir.isValid());
    const QProcessEnvironment env =
        program_run::FailingCall(box.env, "pthread_create", {}, after, "EAGAIN", times);
    const program_run::Result result =
        program_run::Run(box.dir, {"--demo=2", "configure", "--all", "--defaults"}, env, 60000);
    QCOMPARE(result.exitCode, 3);
    if (cannotOpen + acknowledged == 0)
        QVERIFY2(result.err.contains("the simulated module cannot start: cannot start the module "
                                     "of COM2: Resource temporarily unavailable"),
                 result.err.constData());
    QCOMPARE(result.err.count("could not be opened: Resource temporarily unavailable."),
             cannotOpen);
    QCOMPARE(result.out.count("\tcannot be opened\n"), cannotOpen);
    QCOMPARE(result.out.count("\tacknowledged\t"), acknowledged);
    QCOMPARE(box.Left("locks"), QStringList());
    QCOMPARE(box.Left("tmp", "orbex-demo-*"), QStringList());
}

// Run at a limit of open descriptors from too few to start the simulated modules to enough for
// every port: whatever could be done is done, and no lock file or demo folder stays.
void TestCleanStop::descriptorLimit_leavesNothingBehind_data()
{
    QTest::addColumn<int>("modules");
    QTest::addColumn<int>("limit");
    for (const int limit : {9, 14, 15})
        QTest::addRow("one module, %d descriptors", limit) << 1 << limit;
    for (const int limit : {20, 24, 28})
        QTest::addRow("eight modules, %d descriptors", limit) << 8 << limit;
}

void TestCleanStop::descriptorLimit_leavesNothingBehind()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers need descriptors of their own: UBSan's type check opens a pipe to test
    // memory, and without one it reports a false "invalid vptr" and halts before the clean-up.
    QSKIP("a descriptor limit here tests the sanitizer runtime, not the program");
#endif
    QFETCH(int, modules);
    QFETCH(int, limit);
    Sandbox box;
    QVERIFY(box.dir.isValid());
    const QStringList arguments = modules > 1
                                      ? QStringList{QStringLiteral("--demo=%1").arg(modules),
                                                    "configure", "--all", "--defaults"}
                                      : QStringList{"--demo", "configure", "--defaults"};
    const program_run::Result result =
        program_run::Run(box.dir, arguments, box.env, 60000, program_run::Pauses::Short,
                         program_run::DescriptorLimit(rlim_t(limit)));
    QVERIFY2(result.exitCode >= 0, result.err.constData()); // ended, not killed
    QCOMPARE(box.Left("locks"), QStringList());
    QCOMPARE(box.Left("tmp", "orbex-demo-*"), QStringList());
}

QTEST_GUILESS_MAIN(TestCleanStop)
#include "tst_cleanstop.moc"
