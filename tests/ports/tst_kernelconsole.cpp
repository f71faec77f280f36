// The kernel's console as a folder standing in for /sys/class/tty (or for /sys, named by
// ORBEX_SYSFS_ROOT) names it: find never writes to it.
#include "ports/KernelConsole.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Runs IsConsole against a made-up tty folder for each data row, and against a whole tree put in
// place of /sys through ORBEX_SYSFS_ROOT.
class TestKernelConsole : public QObject {
    Q_OBJECT
private slots:
    void isConsole_data();
    void isConsole();
    void treeInPlaceOfSys_namesTheConsole();
};

void TestKernelConsole::isConsole_data()
{
    QTest::addColumn<QByteArray>("active"); // console/active; empty: no such node
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("console");

    QTest::newRow("the console's UART") << QByteArray("ttyS0\n") << "/dev/ttyS0" << true;
    QTest::newRow("another UART") << QByteArray("ttyS0\n") << "/dev/ttyS1" << false;
    QTest::newRow("second of two consoles") << QByteArray("tty0 ttyS2\n") << "/dev/ttyS2" << true;
    QTest::newRow("a USB adapter") << QByteArray("tty0 ttyS0\n") << "/dev/ttyUSB0" << false;
    // With no console/active node, a UART is not the console, while /dev/console itself still is,
    // as the next row shows.
    QTest::newRow("no console node") << QByteArray() << "/dev/ttyS0" << false;
    QTest::newRow("/dev/console itself") << QByteArray() << "/dev/console" << true;
    // The expected true shows the path is resolved to a folder and a name: /dev/../dev/ttyS0 names
    // ttyS0 under /dev. The next row's /tmp/ttyS0 has the right name in another folder, so it is
    // not the console.
    QTest::newRow("a path around the name") << QByteArray("ttyS0\n") << "/dev/../dev/ttyS0" << true;
    QTest::newRow("same name elsewhere") << QByteArray("ttyS0\n") << "/tmp/ttyS0" << false;
}

void TestKernelConsole::isConsole()
{
    QFETCH(QByteArray, active);
    QFETCH(QString, device);
    QFETCH(bool, console);
    QTemporaryDir tty;
    // The console folder and its active file are made only for a row with text, so an empty row
    // leaves the tty folder empty.
    if (!active.isEmpty()) {
        QVERIFY(QDir(tty.path()).mkpath(QStringLiteral("console")));
        QFile file(tty.filePath(QStringLiteral("console/active")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(active);
    }
    // The second argument points IsConsole at this temporary folder instead of the system's tty
    // folder.
    QCOMPARE(KernelConsole::IsConsole(device, QFile::encodeName(tty.path())), console);
}

// ORBEX_SYSFS_ROOT stands for /sys: discovery and the console are read below it.
void TestKernelConsole::treeInPlaceOfSys_namesTheConsole()
{
    QTemporaryDir sys;
    QVERIFY(QDir(sys.path()).mkpath(QStringLiteral("class/tty/console")));
    QFile file(sys.filePath(QStringLiteral("class/tty/console/active")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ttyS7\n");
    file.close();
    // Both answers are taken while the variable is set, and it is cleared before either check: a
    // failed QCOMPARE returns at once and would leave the variable set for the tests that follow.
    qputenv("ORBEX_SYSFS_ROOT", QFile::encodeName(sys.path()));
    const QStringList names = KernelConsole::ActiveNames();
    const bool console = KernelConsole::IsConsole(QStringLiteral("/dev/ttyS7"));
    qunsetenv("ORBEX_SYSFS_ROOT");
    QCOMPARE(names, QStringList{QStringLiteral("ttyS7")});
    QVERIFY(console);
}

QTEST_GUILESS_MAIN(TestKernelConsole)
#include "tst_kernelconsole.moc"
