// The kernel's console as a folder standing in for /sys/class/tty names it, by its name or by the
// device behind any node or link: the program never writes to it.
#include "serial/KernelConsole.h"

#include "support/ConsoleTree.h"
#include "support/PtyPair.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

class TestKernelConsole : public QObject {
    Q_OBJECT
private slots:
    void isConsole_data();
    void isConsole();
    void consoleIsKnownByItsDevice();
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
    QTest::newRow("no console node") << QByteArray() << "/dev/ttyS0" << false;
    QTest::newRow("/dev/console itself") << QByteArray() << "/dev/console" << true;
    QTest::newRow("a path around the name") << QByteArray("ttyS0\n") << "/dev/../dev/ttyS0" << true;
    QTest::newRow("same name elsewhere") << QByteArray("ttyS0\n") << "/tmp/ttyS0" << false;
}

void TestKernelConsole::isConsole()
{
    QFETCH(QByteArray, active);
    QFETCH(QString, device);
    QFETCH(bool, console);
    QTemporaryDir tty;
    if (!active.isEmpty())
        QVERIFY(console_tree::WriteActive(tty.path(), active));
    QCOMPARE(KernelConsole::IsConsole(device, QFile::encodeName(tty.path())), console);
}

void TestKernelConsole::consoleIsKnownByItsDevice()
{
    // A pseudo-terminal the tree names as the console, reached through a link of another name.
    PtyPair console, other;
    QVERIFY(console.IsValid() && other.IsValid());
    QTemporaryDir tty;
    QVERIFY(console_tree::WriteActive(tty.path(),
                                      console.SlavePath().mid(5).toLatin1() + '\n')); // "pts/N"
    const QByteArray tree = QFile::encodeName(tty.path());
    const QString link = tty.filePath(QStringLiteral("com1"));
    QVERIFY(QFile::link(console.SlavePath(), link));

    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(console.SlavePath()).constData(), &info), 0);
    QVERIFY(KernelConsole::IsConsoleDevice(info.st_rdev, tree));
    QVERIFY(KernelConsole::IsConsole(link, tree));
    QCOMPARE(::stat(QFile::encodeName(other.SlavePath()).constData(), &info), 0);
    QVERIFY(!KernelConsole::IsConsoleDevice(info.st_rdev, tree));
    QVERIFY(!KernelConsole::IsConsole(other.SlavePath(), tree));
    // /dev/console always is.
    if (::stat("/dev/console", &info) == 0)
        QVERIFY(KernelConsole::IsConsoleDevice(info.st_rdev, tree));

    // The folder the link's opens look in.
    KernelConsole::SetTtyClassDir(tree);
    QCOMPARE(KernelConsole::TtyClassDir(), tree);
    QVERIFY(KernelConsole::IsConsole(link));
    KernelConsole::SetTtyClassDir({});
    QCOMPARE(KernelConsole::TtyClassDir(), QByteArray("/sys/class/tty"));
}

// ORBEX_SYSFS_ROOT stands for /sys: discovery and the console are read below it.
void TestKernelConsole::treeInPlaceOfSys_namesTheConsole()
{
    QTemporaryDir sys;
    QVERIFY(console_tree::WriteActive(sys.filePath(QStringLiteral("class/tty")), "ttyS7\n"));
    qputenv("ORBEX_SYSFS_ROOT", QFile::encodeName(sys.path()));
    const QStringList names = KernelConsole::ActiveNames();
    const bool console = KernelConsole::IsConsole(QStringLiteral("/dev/ttyS7"));
    qunsetenv("ORBEX_SYSFS_ROOT");
    QCOMPARE(names, QStringList{QStringLiteral("ttyS7")});
    QVERIFY(console);
}

QTEST_GUILESS_MAIN(TestKernelConsole)
#include "tst_kernelconsole.moc"
