// `ports` lines keep one port to a line and three fields to a port, whatever a path or name holds.
#include "cli/PortsCommand.h"

#include <QTest>

// Checks that cli::PortsCommand::Text turns a one-port list into exactly one tab-separated line of
// three fields: COM name, device path, friendly name. Each data row gives a path and a name with
// the bytes expected, and in every row a TAB, LF or CR inside a field comes out as a backslash
// escape, so the line and field counts hold.
class TestPortsListing : public QObject {
    Q_OBJECT
private slots:
    void fieldsAreEscaped_data();
    void fieldsAreEscaped();
};

void TestPortsListing::fieldsAreEscaped_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << "/dev/ttyUSB0"
                           << "FT232R (COM33)"
                           << QByteArray("COM33\t/dev/ttyUSB0\tFT232R (COM33)\n");
    QTest::newRow("TAB in the path") << "/tmp/a\tb"
                                     << "x (COM2)" << QByteArray("COM2\t/tmp/a\\tb\tx (COM2)\n");
    QTest::newRow("line ends in the path")
        << "/tmp/a\nb\rc"
        << "x (COM2)" << QByteArray("COM2\t/tmp/a\\nb\\rc\tx (COM2)\n");
    // The path holds a real backslash before t; doubling it keeps it apart from an escaped TAB, as
    // in the row above.
    QTest::newRow("backslash stays readable")
        << "/tmp/a\\tb"
        << "x (COM2)" << QByteArray("COM2\t/tmp/a\\\\tb\tx (COM2)\n");
    QTest::newRow("TAB in the name")
        << "/dev/pts/3"
        << "a\tb (COM1)" << QByteArray("COM1\t/dev/pts/3\ta\\tb (COM1)\n");
}

void TestPortsListing::fieldsAreEscaped()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QByteArray, line);
    SSerInfo port;
    port.devicePath = path;
    port.friendlyName = name;
    QCOMPARE(cli::PortsCommand::Text({port}), line);
}

QTEST_GUILESS_MAIN(TestPortsListing)
#include "tst_portslisting.moc"
