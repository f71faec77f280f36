// The kernel's console as a folder standing in for /sys/class/tty names it: find never writes to
// it.
#include "ports/KernelConsole.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestKernelConsole : public QObject {
    Q_OBJECT
private slots:
    void isConsole_data();
    void isConsole();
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
    if (!active.isEmpty()) {
        QVERIFY(QDir(tty.path()).mkpath(QStringLiteral("console")));
        QFile file(tty.filePath(QStringLiteral("console/active")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(active);
    }
    QCOMPARE(KernelConsole::IsConsole(device, QFile::encodeName(tty.path())), console);
}

QTEST_GUILESS_MAIN(TestKernelConsole)
#include "tst_kernelconsole.moc"
