// The kernel's console: given as a port, find reports it skipped and every other command refuses
// it, never opening it, so nothing reaches the boot console (or its login). This machine's own
// console is only ever looked at by find; the others meet a pseudo-terminal that a tree standing
// in for /sys (ORBEX_SYSFS_ROOT) names as the console.
#include "support/ConsoleTree.h"
#include "support/FarSide.h"
#include "support/ProgramRun.h"

#include "serial/KernelConsole.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestFindConsole : public QObject {
    Q_OBJECT
private slots:
    void consoleIsSkipped();
    void everyCommandRefusesTheConsole_data();
    void everyCommandRefusesTheConsole();
    void linkRepointedForTheOpen_namesTheConsoleOpened();
};

void TestFindConsole::consoleIsSkipped()
{
    const QStringList names = KernelConsole::ActiveNames();
    QString device;
    for (const QString& name : names)
        if (QFileInfo::exists(QStringLiteral("/dev/") + name))
            device = QStringLiteral("/dev/") + name;
    if (device.isEmpty())
        QSKIP("this machine names no console device");
    QTemporaryDir dir;
    QVERIFY(program_run::MakeFolders(dir));
    const program_run::Result result = program_run::Run(
        dir, {"find", "--port", device, "--rates", "115200"}, program_run::Environment(dir), 60000);
    QCOMPARE(result.out.count('\n'), 1);
    QVERIFY2(result.out.endsWith("\t" + device.toUtf8() + "\tskipped\n"), result.out.constData());
    QCOMPARE(result.exitCode, 3);                     // no port could be opened
    QVERIFY(program_run::RecordLines(dir).isEmpty()); // not a single try
}

void TestFindConsole::everyCommandRefusesTheConsole_data()
{
    QTest::addColumn<QStringList>("arguments"); // PTY: the console's device path
    QTest::addColumn<QByteArray>("out");        // standard output, PTY for the device
    QTest::newRow("configure COM5, a link to it")
        << QStringList{"configure", "--defaults", "--port", "COM5"} << QByteArray();
    QTest::newRow("send to it by its path")
        << QStringList{"send", "show-settings", "--port", "PTY"} << QByteArray();
    QTest::newRow("find on COM5") << QStringList{"find", "--port", "COM5", "--rates", "115200"}
                                  << QByteArray("COM5\tPTY\tskipped\n");
}

void TestFindConsole::everyCommandRefusesTheConsole()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, out);
    QTemporaryDir dir;
    QVERIFY(program_run::MakeFolders(dir));
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(QDir(dir.filePath("ports")), 5));
    const QString device = QFileInfo(module.Pty().SlavePath()).canonicalFilePath();
    QVERIFY(console_tree::WriteActive(dir.filePath("sys/class/tty"),
                                      "tty0 " + device.mid(5).toLatin1() + '\n')); // "pts/N"
    QProcessEnvironment env = program_run::Environment(dir);
    env.insert("ORBEX_SYSFS_ROOT", dir.filePath("sys"));
    arguments.replaceInStrings("PTY", device);

    const program_run::Result result = program_run::Run(dir, arguments, env, 60000);
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.out, out.replace("PTY", device.toUtf8()));
    if (out.isEmpty())
        QVERIFY2(result.err.contains(device.toUtf8() + " is the system console"),
                 result.err.constData());
    QVERIFY(program_run::RecordLines(dir).isEmpty()); // not a single try
    QTest::qWait(50);
    QCOMPARE(module.Received(), QByteArray());
}

// COM5's link names a harmless device when it is looked at, and the console for the moment of the
// open (the preloaded library opens the console in its place): the refusal names the console that
// was opened, not the device the link leads to before and after.
void TestFindConsole::linkRepointedForTheOpen_namesTheConsoleOpened()
{
    QTemporaryDir dir;
    QVERIFY(program_run::MakeFolders(dir));
    FarSide harmless(FarSide::Mode::Module);
    FarSide console(FarSide::Mode::Module);
    QVERIFY(harmless.Pty().MapAs(QDir(dir.filePath("ports")), 5));
    const QString consoleDevice = QFileInfo(console.Pty().SlavePath()).canonicalFilePath();
    const QString harmlessDevice = QFileInfo(harmless.Pty().SlavePath()).canonicalFilePath();
    QVERIFY(console_tree::WriteActive(dir.filePath("sys/class/tty"),
                                      "tty0 " + consoleDevice.mid(5).toLatin1() + '\n'));
    QProcessEnvironment env =
        program_run::FailingCall(program_run::Environment(dir), "open", "ports/com5", 0, "EIO", 1);
    env.insert("FAILSHIM_REDIRECT", consoleDevice);
    env.insert("ORBEX_SYSFS_ROOT", dir.filePath("sys"));

    const program_run::Result result =
        program_run::Run(dir, {"send", "show-settings", "--port", "COM5"}, env, 60000);
    QCOMPARE(result.exitCode, 3);
    QVERIFY2(result.err.contains(consoleDevice.toUtf8() + " is the system console"),
             result.err.constData());
    QVERIFY2(!result.err.contains(harmlessDevice.toUtf8()), result.err.constData());
    QTest::qWait(50);
    QCOMPARE(console.Received(), QByteArray());
    QCOMPARE(harmless.Received(), QByteArray());
}

QTEST_GUILESS_MAIN(TestFindConsole)
#include "tst_findconsole.moc"
