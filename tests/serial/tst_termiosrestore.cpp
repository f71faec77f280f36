// A port is left as it was found: the line settings the open found (rate, cooked mode, echo, flow
// control) are back once the program lets the port go, whether the link closes it or the device
// alone is dropped.
#include "serial/CComm.h"
#include "serial/PosixSerialDevice.h"
#include "support/PtyPair.h"

#include <QFile>
#include <QTest>
#include <termios.h>

class TestTermiosRestore : public QObject {
    Q_OBJECT
private slots:
    void lineSettingsComeBack_data();
    void lineSettingsComeBack();
};

void TestTermiosRestore::lineSettingsComeBack_data()
{
    QTest::addColumn<bool>("throughLink"); // CComm's open and close, else the device alone
    QTest::addColumn<int>("rate");         // the rate the program sets
    QTest::newRow("link, another rate") << true << 115200;
    QTest::newRow("link, an arbitrary rate") << true << 14400;
    QTest::newRow("device alone") << false << 57600;
}

void TestTermiosRestore::lineSettingsComeBack()
{
    QFETCH(bool, throughLink);
    QFETCH(int, rate);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    // As a login or another terminal program left it: 9,600 bit/s, cooked, echoing. Termios
    // requests on the master reach the slave.
    termios before{};
    QVERIFY(::tcgetattr(pty.Master(), &before) == 0);
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_oflag |= OPOST | ONLCR;
    before.c_iflag |= ICRNL | IXON;
    ::cfsetispeed(&before, B9600);
    ::cfsetospeed(&before, B9600);
    QVERIFY(::tcsetattr(pty.Master(), TCSANOW, &before) == 0);
    QVERIFY(::tcgetattr(pty.Master(), &before) == 0);

    const std::string slave = QFile::encodeName(pty.SlavePath()).toStdString();
    if (throughLink) {
        CComm comm;
        comm.SetDeviceOpener(
            [&](int) -> std::unique_ptr<SerialDevice> { return PosixSerialDevice::Open(slave); });
        LineConfig config{};
        config.byPort = 1;
        config.byByteSize = 8;
        config.dwBaudRate = std::uint32_t(rate);
        QCOMPARE(comm.OpenPort(&config), 1);
        termios during{};
        QVERIFY(::tcgetattr(pty.Master(), &during) == 0);
        QVERIFY(!(during.c_lflag & ICANON)); // the program's raw line was in force
        comm.ClosePort();
        QTRY_VERIFY_WITH_TIMEOUT(comm.ClosesFinished(), 10000);
    } else {
        std::unique_ptr<PosixSerialDevice> device = PosixSerialDevice::Open(slave);
        QVERIFY(device);
        LineAttributes raw;
        QVERIFY(device->GetAttributes(raw));
        ::cfmakeraw(&raw.tio);
        raw.rate = std::uint32_t(rate);
        QVERIFY(device->SetAttributes(raw));
    }

    termios after{};
    QVERIFY(::tcgetattr(pty.Master(), &after) == 0);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_oflag, before.c_oflag);
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(::cfgetospeed(&after), speed_t(B9600));
}

QTEST_GUILESS_MAIN(TestTermiosRestore)
#include "tst_termiosrestore.moc"
