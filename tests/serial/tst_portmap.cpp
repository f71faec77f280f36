// COM numbers for Linux devices: the fixed default rule and the comN links that override it.
#include "serial/PortMap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

// Checks the mapping both ways: COM number to device path through DevicePath, and device path to
// COM number through ComNumber, with comN links in a folder taking precedence over the default
// family blocks.
class TestPortMap : public QObject {
    Q_OBJECT
private slots:
    void defaultNumbers_data();
    void defaultNumbers();
    void defaultDevicePaths();
    void linksWinAndShadowTheDefault();
    void badLinkNamesAreIgnored();
    void folderClaimsItsNumber();
    void unreadableFolderNumbersNothing_data();
    void unreadableFolderNumbersNothing();
    void linksFolderFromTheEnvironment();
};

// The expected numbers put each device family in its own block of 32 COM numbers, plus the index;
// for example, ttyACM1 is 65 + 1 = 66, and ttyXRUSB29 is 225 + 29 = 254.
void TestPortMap::defaultNumbers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("com");
    QTest::newRow("first on-board UART") << "ttyS0" << 1;
    QTest::newRow("last on-board UART") << "ttyS31" << 32;
    QTest::newRow("ttyS past its block") << "ttyS32" << 0;
    QTest::newRow("first USB adapter") << "ttyUSB0" << 33;
    QTest::newRow("CDC-ACM") << "ttyACM1" << 66;
    QTest::newRow("AMBA UART") << "ttyAMA0" << 97;
    QTest::newRow("Bluetooth") << "rfcomm0" << 129;
    // ttySC2 must map to 195 within its own block, not be read as ttyS with trailing text, so
    // matching has to tell the longer prefix apart.
    QTest::newRow("ttySC is not ttyS") << "ttySC2" << 195;
    QTest::newRow("last XR USB") << "ttyXRUSB29" << 254;
    QTest::newRow("XR USB past 254") << "ttyXRUSB30" << 0;
    QTest::newRow("no digits") << "ttyUSB" << 0;
    QTest::newRow("sign is no digit") << "ttyUSB-1" << 0;
    QTest::newRow("trailing text") << "ttyUSB0x" << 0;
    // An index too large to be a number yields 0 rather than wrapping into some block.
    QTest::newRow("huge index") << "ttyS99999999999" << 0;
    QTest::newRow("unknown family") << "ttyGS0" << 0;
    QTest::newRow("pseudo-terminal") << "pts/3" << 0;
}

void TestPortMap::defaultNumbers()
{
    QFETCH(QString, name);
    QFETCH(int, com);
    QCOMPARE(PortMap::DefaultComNumber(name), com);
}

void TestPortMap::defaultDevicePaths()
{
    // A links folder that does not exist leaves only the default rule, joined to the device folder
    // given as the second argument.
    const PortMap map(QStringLiteral("/nonexistent"), QStringLiteral("/dev"));
    QCOMPARE(map.DevicePath(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(map.DevicePath(12), QStringLiteral("/dev/ttyS11"));
    // 34 is the second number in the USB block starting at 33, so it maps to ttyUSB1.
    QCOMPARE(map.DevicePath(34), QStringLiteral("/dev/ttyUSB1"));
    QCOMPARE(map.DevicePath(254), QStringLiteral("/dev/ttyXRUSB29"));
    QVERIFY(map.DevicePath(0).isEmpty());
    QVERIFY(map.DevicePath(255).isEmpty()); // does not fit the line configuration's byte
    QVERIFY(map.DevicePath(256).isEmpty()); // never wraps to COM1
    QVERIFY(map.DevicePath(-1).isEmpty());
    QCOMPARE(map.ComNumber(QStringLiteral("/dev/ttyUSB1")), 34);
}

void TestPortMap::linksWinAndShadowTheDefault()
{
    QTemporaryDir links, dev;
    QFile device(dev.filePath(QStringLiteral("ttyUSB0")));
    QVERIFY(device.open(QIODevice::WriteOnly));
    device.close();
    // com1 points at ttyUSB0, which would be COM33 by default.
    QVERIFY(QFile::link(device.fileName(), links.filePath(QStringLiteral("com1"))));

    const PortMap map(links.path(), dev.path());
    // DevicePath gives the link's own path, not its target.
    QCOMPARE(map.DevicePath(1), links.filePath(QStringLiteral("com1")));
    QCOMPARE(map.ComNumber(device.fileName()), 1); // the link's number, not COM33
    QCOMPARE(map.ComNumber(links.filePath(QStringLiteral("com1"))), 1);
    // A link claiming a number shadows the default device for that number, so ttyS0 is left with
    // no number at all.
    QCOMPARE(map.ComNumber(dev.filePath(QStringLiteral("ttyS0"))), 0); // COM1 is taken
    QCOMPARE(map.Links().size(), std::size_t(1));
}

void TestPortMap::badLinkNamesAreIgnored()
{
    QTemporaryDir links;
    // Each of these names is rejected: uppercase, zero, 255 and above, a leading zero, no digits,
    // trailing text, or too many digits.
    for (const char* name : {"COM2", "com0", "com255", "com07", "comx", "com3 ", "com1000"})
        QVERIFY(
            QFile::link(QStringLiteral("/dev/null"), links.filePath(QString::fromLatin1(name))));
    QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyUSB9"), links.filePath("com254")));
    const PortMap map(links.path());
    // Only the name is checked, not whether the target exists, so a dangling com254 still counts.
    QCOMPARE(map.Links().size(), std::size_t(1)); // only com254, though its target is gone
    QCOMPARE(map.DevicePath(254), links.filePath("com254"));
}

void TestPortMap::folderClaimsItsNumber()
{
    // A comN that is a folder, or a link to one, is named when opened; COMN never falls back to
    // the device it would have had by default (ttyS2, ttyS3).
    QTemporaryDir links, dev, folder;
    QVERIFY(QDir(links.path()).mkdir(QStringLiteral("com3")));
    QVERIFY(QFile::link(folder.path(), links.filePath(QStringLiteral("com4"))));
    const PortMap map(links.path(), dev.path());
    QCOMPARE(map.DevicePath(3), links.filePath(QStringLiteral("com3")));
    QCOMPARE(map.DevicePath(4), links.filePath(QStringLiteral("com4")));
    // Numbers with no comN entry still get their default device.
    QCOMPARE(map.DevicePath(5), dev.filePath(QStringLiteral("ttyS4")));
}

void TestPortMap::unreadableFolderNumbersNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error"); // 0: read, or absent
    QTest::newRow("absent: the default numbers") << "absent" << 0;
    QTest::newRow("a file in its place") << "file" << int(ENOTDIR);
    QTest::newRow("a folder below a file") << "below a file" << int(ENOTDIR);
    QTest::newRow("readable") << "folder" << 0;
}

void TestPortMap::unreadableFolderNumbersNothing()
{
    // Any comN in a folder that cannot be read may claim a number: no device gets one, neither
    // by a link nor by default, until it can be read.
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir root, dev;
    QString linksDir = root.filePath(QStringLiteral("ports"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("ports")));
    } else if (kind != QLatin1String("absent")) {
        QFile file(linksDir);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("below a file"))
            linksDir += QStringLiteral("/inside");
    }
    const PortMap map(linksDir, dev.path());
    QCOMPARE(map.ReadError(), error);
    QCOMPARE(map.LinksDir(), linksDir);
    const QString ttyS4 = dev.filePath(QStringLiteral("ttyS4"));
    // An unreadable folder gives every number an empty path and every device 0, even one that has
    // no link.
    QCOMPARE(map.DevicePath(5), error ? QString() : ttyS4);
    QCOMPARE(map.ComNumber(ttyS4), error ? 0 : 5);
}

void TestPortMap::linksFolderFromTheEnvironment()
{
    // ORBEX_PORTS_DIR is used as given when it is set.
    qputenv("ORBEX_PORTS_DIR", "/somewhere/ports");
    QCOMPARE(PortMap::DefaultLinksDir(), QStringLiteral("/somewhere/ports"));
    qunsetenv("ORBEX_PORTS_DIR");
    // Without it, the folder sits under XDG_CONFIG_HOME as orbex-util/ports.
    qputenv("XDG_CONFIG_HOME", "/cfg");
    QCOMPARE(PortMap::DefaultLinksDir(), QStringLiteral("/cfg/orbex-util/ports"));
}

QTEST_APPLESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
