// The port directory a command shares among its ports numbers a device by path as the port map
// does, with the map's links resolved once instead of once per question.
#include "ports/PortDirectory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPortDirectory : public QObject {
    Q_OBJECT
private slots:
    void numbersADeviceAsTheMapDoes_data();
    void numbersADeviceAsTheMapDoes();
};

void TestPortDirectory::numbersADeviceAsTheMapDoes_data()
{
    QTest::addColumn<QString>("path"); // LINKS/ and DEV/ stand for the two folders
    QTest::addColumn<int>("com");
    QTest::newRow("a device a link names") << "DEV/ttyUSB0" << 3;
    QTest::newRow("the link itself") << "LINKS/com3" << 3;
    QTest::newRow("a device two links name: the lower number") << "DEV/ttyUSB2" << 7;
    QTest::newRow("the higher of those links") << "LINKS/com9" << 7;
    QTest::newRow("a device whose number a link claims") << "DEV/ttyS2" << 0;
    QTest::newRow("a device with its own number") << "DEV/ttyUSB1" << 34;
    QTest::newRow("a path to nothing, by its name") << "DEV/ttyACM0" << 65;
    QTest::newRow("a device with no number") << "DEV/pts5" << 0;
}

void TestPortDirectory::numbersADeviceAsTheMapDoes()
{
    QFETCH(QString, path);
    QFETCH(int, com);
    QTemporaryDir links, dev;
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyS2", "pts5"}) {
        QFile device(dev.filePath(QLatin1String(name)));
        QVERIFY(device.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(dev.filePath("ttyUSB0"), links.filePath("com3")));
    QVERIFY(QFile::link(dev.filePath("ttyUSB2"), links.filePath("com7")));
    QVERIFY(QFile::link(dev.filePath("ttyUSB2"), links.filePath("com9")));
    QVERIFY(QFile::link(dev.filePath("ttyUSB0"), links.filePath("com3x"))); // no COM link name
    // COM3 is claimed by a link, so the default ttyS2 has none.
    qputenv("ORBEX_PORTS_DIR", QFile::encodeName(links.path()));
    path.replace("LINKS", links.path()).replace("DEV", dev.path());

    const PortDirectory directory;
    QCOMPARE(directory.ComNumber(path), com);
    QCOMPARE(directory.ComNumber(path), PortMap().ComNumber(path));
    // Asked again after a link was added, it answers from the links it read when it was made.
    QVERIFY(QFile::link(dev.filePath("ttyUSB1"), links.filePath("com1")));
    QCOMPARE(directory.ComNumber(path), com);
}

QTEST_GUILESS_MAIN(TestPortDirectory)
#include "tst_portdirectory.moc"
