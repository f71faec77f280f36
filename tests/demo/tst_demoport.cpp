// The demo port end to end: the slave opened through the com1 link as the program opens a port,
// commands written, the simulated module's answers read back.
#include "demo/DemoPort.h"
#include "serial/CComm.h"
#include "serial/LineConfig.h"
#include "serial/PortMap.h"
#include "serial/ScopedFd.h"
#include "support/TestReceiver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>

namespace {

constexpr int kAnswerTimeoutMs = 20000; // generous: the machine may be busy

const QByteArray kWireExample =
    "ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n";

// Opens COM1 the way the program opens a port: through the port map, raw, non-blocking.
ScopedFd OpenCom1(speed_t speed = B115200)
{
    const QString path = PortMap().DevicePath(DemoPort::kComNumber);
    ScopedFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return fd;
    termios tio{};
    ::tcgetattr(fd.get(), &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, speed);
    ::tcsetattr(fd.get(), TCSANOW, &tio);
    return fd;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    QDeadlineTimer deadline(kAnswerTimeoutMs);
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    return done == bytes.size();
}

// Reads until `count` CR LF lines have arrived or the time is up; returns what was read.
QByteArray ReadLines(int fd, int count)
{
    QByteArray received;
    QDeadlineTimer deadline(kAnswerTimeoutMs);
    char buffer[4096];
    int lines = 0; // every answer line ends CR LF, so its LF counts it
    while (lines < count && !deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, n);
            lines += int(std::count(buffer, buffer + n, '\n'));
        }
    }
    return received;
}

QByteArray Ok(const char* codeAndParameter)
{
    return QByteArray("MOD OK ") + codeAndParameter + "\r\n";
}

} // namespace

class TestDemoPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void answersTheWireExample();
    void answersThroughTheProgramsLink();
    void survivesDisconnectAndReconnect();
    void garbageAndOverlongLinesThenCommands();
    void slowReaderLosesNothing();
    void portsFolderIsPrivateAndRestored_data();
    void portsFolderIsPrivateAndRestored();
    void stopsWhileThePortIsOpenWithUnreadAnswers();
    void answersOnlyAtItsOwnUartRate();

private:
    QByteArray m_savedPortsDir;
    bool m_hadPortsDir = false;
};

void TestDemoPort::init()
{
    m_hadPortsDir = qEnvironmentVariableIsSet("ORBEX_PORTS_DIR");
    m_savedPortsDir = qgetenv("ORBEX_PORTS_DIR");
}

void TestDemoPort::cleanup()
{
    if (m_hadPortsDir)
        qputenv("ORBEX_PORTS_DIR", m_savedPortsDir);
    else
        qunsetenv("ORBEX_PORTS_DIR");
}

void TestDemoPort::answersTheWireExample()
{
    DemoPort demo;
    QVERIFY2(demo.IsRunning(), qPrintable(demo.ErrorString()));
    QCOMPARE(QFileInfo(PortMap().DevicePath(1)).canonicalFilePath(), demo.SlavePath());
    const ScopedFd port = OpenCom1();
    QVERIFY(port.valid());

    // One byte per write, as the paced sender writes them.
    for (char c : kWireExample)
        QVERIFY(WriteAll(port.get(), QByteArray(1, c)));
    const QByteArray answers = ReadLines(port.get(), 6);
    QCOMPARE(answers, Ok("PW03") + Ok("CH00") + Ok("DR00") + Ok("IDRF") + Ok("LL01") + Ok("BD07"));
    QCOMPARE(answers.count("MOD"), 6);
}

void TestDemoPort::answersThroughTheProgramsLink()
{
    DemoPort demo;
    QVERIFY2(demo.IsRunning(), qPrintable(demo.ErrorString()));
    CComm comm;
    TestReceiver receiver(comm);
    comm.m_hNotifyWnd = &receiver;
    LineConfig config{};
    MakeLineConfig(PortSettings{}, &config); // the defaults of config.ini: COM1, 115,200 8N1

    // Connect, a configuration run's bytes one write each, Disconnect; then again with SS.
    QCOMPARE(comm.OpenPort(&config), 1);
    for (char c : kWireExample)
        QCOMPARE(comm.WritePort(&c, 1), 1);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Bytes().count("MOD"), 6, kAnswerTimeoutMs);
    QCOMPARE(receiver.Bytes(),
             Ok("PW03") + Ok("CH00") + Ok("DR00") + Ok("IDRF") + Ok("LL01") + Ok("BD07"));
    comm.ClosePort();

    QCOMPARE(comm.OpenPort(&config), 1);
    const QByteArray show = "ORBEXSS00\n";
    QCOMPARE(comm.WritePort(show.constData(), std::uint32_t(show.size())), 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        receiver.Bytes().endsWith("\r\n") && receiver.Bytes().count("MOD") == 7, kAnswerTimeoutMs);
    QVERIFY(receiver.Bytes().endsWith("MOD SS PW03 CH00 DR00 IDRF LL01 BD07\r\n"));
    QVERIFY(receiver.Messages().isEmpty());
    comm.DetachReceiver(&receiver);
}

void TestDemoPort::survivesDisconnectAndReconnect()
{
    DemoPort demo;
    QVERIFY2(demo.IsRunning(), qPrintable(demo.ErrorString()));
    // Connect, a setting, Disconnect, several times over; the module keeps what it was given.
    for (int channel : {42, 7, 85}) {
        const ScopedFd port = OpenCom1();
        QVERIFY(port.valid());
        const QByteArray parameter = QByteArray::number(channel).rightJustified(2, '0');
        QVERIFY(WriteAll(port.get(), "ORBEXSS00\nORBEXCH" + parameter + "\n"));
        const QByteArray answers = ReadLines(port.get(), 2);
        QVERIFY2(answers.startsWith("MOD SS PW03 CH"), answers.constData());
        QVERIFY(answers.endsWith(Ok(("CH" + parameter).constData())));
    }
    const ScopedFd port = OpenCom1();
    QVERIFY(port.valid());
    QVERIFY(WriteAll(port.get(), "ORBEXSS00\n"));
    QCOMPARE(ReadLines(port.get(), 1), "MOD SS PW03 CH85 DR00 IDRF LL01 BD07\r\n");
}

void TestDemoPort::garbageAndOverlongLinesThenCommands()
{
    DemoPort demo;
    QVERIFY2(demo.IsRunning(), qPrintable(demo.ErrorString()));
    const ScopedFd port = OpenCom1();
    QVERIFY(port.valid());

    QByteArray garbage(1024 * 1024, '\0'); // one MiB of NULs and noise, no LF
    for (qsizetype i = 0; i < garbage.size(); i += 3)
        garbage[i] = char(0x80 | (i & 0x7f));
    QVERIFY(WriteAll(port.get(), garbage));
    QVERIFY(WriteAll(port.get(), "\nORBEXDR01\nORBEXSS00\n"));
    QCOMPARE(ReadLines(port.get(), 3),
             "MOD ERR LONG LINE\r\n" + Ok("DR01") + "MOD SS PW03 CH00 DR01 IDRF LL01 BD07\r\n");
}

void TestDemoPort::slowReaderLosesNothing()
{
    DemoPort demo;
    QVERIFY2(demo.IsRunning(), qPrintable(demo.ErrorString()));
    const ScopedFd port = OpenCom1();
    QVERIFY(port.valid());

    // Far more answers than the pseudo-terminal and the module's own queue hold together, so
    // the module has to stop reading until the program takes its answers.
    constexpr int kCommands = 100000;
    QByteArray commands;
    for (int i = 0; i < kCommands; ++i)
        commands += "ORBEXCH" + QByteArray::number(i % 86).rightJustified(2, '0') + "\n";
    std::atomic<qsizetype> written{0};
    std::thread writer([&] {
        QDeadlineTimer deadline(kAnswerTimeoutMs * 3);
        while (written < commands.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(port.get(), commands.constData() + written,
                                      std::min<qsizetype>(512, commands.size() - written));
            if (n > 0) {
                written += n;
            } else {
                pollfd p{port.get(), POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    });
    // Nothing is read until the writes have come to a stop: the module must not take in
    // commands whose answers have nowhere to go.
    qsizetype last = -1;
    while (written != last) {
        last = written;
        QTest::qWait(300);
    }
    QVERIFY2(written < commands.size(), "the module read on without bound");

    QByteArray expected;
    for (int i = 0; i < kCommands; ++i)
        expected += Ok(("CH" + QByteArray::number(i % 86).rightJustified(2, '0')).constData());
    const QByteArray answers = ReadLines(port.get(), kCommands);
    writer.join();
    QCOMPARE(qsizetype(written), commands.size());
    QCOMPARE(answers.size(), expected.size());
    QVERIFY(answers == expected);
}

void TestDemoPort::portsFolderIsPrivateAndRestored_data()
{
    QTest::addColumn<bool>("userFolderSet");
    QTest::newRow("ORBEX_PORTS_DIR unset before") << false;
    QTest::newRow("ORBEX_PORTS_DIR set before") << true;
}

void TestDemoPort::portsFolderIsPrivateAndRestored()
{
    QFETCH(bool, userFolderSet);
    // The user's own ports folder, with its own COM1.
    QTemporaryDir user;
    QVERIFY(user.isValid());
    const QString userLink = QDir(user.path()).filePath("com1");
    QVERIFY(QFile::link("/dev/null", userLink));
    if (userFolderSet)
        qputenv("ORBEX_PORTS_DIR", QFile::encodeName(user.path()));
    else
        qunsetenv("ORBEX_PORTS_DIR");

    QString linksDir;
    {
        DemoPort demo;
        QVERIFY2(demo.IsRunning(), qPrintable(demo.ErrorString()));
        linksDir = demo.LinksDir();
        QVERIFY(linksDir != user.path());
        QCOMPARE(qgetenv("ORBEX_PORTS_DIR"), QFile::encodeName(linksDir));
        QCOMPARE(QDir(linksDir).entryList(QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"com1"});
        QCOMPARE(PortMap().DevicePath(1), QDir(linksDir).filePath("com1"));
    }
    // Gone with the demo: the private folder, and the variable back as it was.
    QVERIFY(!QFileInfo::exists(linksDir));
    QCOMPARE(qEnvironmentVariableIsSet("ORBEX_PORTS_DIR"), userFolderSet);
    if (userFolderSet)
        QCOMPARE(qgetenv("ORBEX_PORTS_DIR"), QFile::encodeName(user.path()));
    QCOMPARE(QFileInfo(userLink).symLinkTarget(), QStringLiteral("/dev/null"));
    QCOMPARE(QDir(user.path()).entryList(QDir::System | QDir::NoDotAndDotDot), QStringList{"com1"});
}

void TestDemoPort::stopsWhileThePortIsOpenWithUnreadAnswers()
{
    ScopedFd port;
    {
        DemoPort demo;
        QVERIFY2(demo.IsRunning(), qPrintable(demo.ErrorString()));
        port = OpenCom1();
        QVERIFY(port.valid());
        QByteArray many;
        for (int i = 0; i < 2000; ++i)
            many += "ORBEXHH00\n"; // long answers, none read
        [[maybe_unused]] const ssize_t n = ::write(port.get(), many.constData(), many.size());
        const QByteArray first = ReadLines(port.get(), 1);
        QVERIFY(first.startsWith("MOD HH00"));
    } // the destructor must return although answers are pending and the port is open
    // The program's side stays a valid descriptor; writing now reaches no module.
    QVERIFY(port.valid());
}

void TestDemoPort::answersOnlyAtItsOwnUartRate()
{
    DemoPort demo(57600);
    QVERIFY2(demo.IsRunning(), qPrintable(demo.ErrorString()));
    {
        // At 115,200 bit/s the module hears noise and answers a little noise, never "MOD".
        ScopedFd port = OpenCom1(B115200);
        QVERIFY(port);
        QVERIFY(WriteAll(port.get(), "ORBEXSS00\n"));
        QByteArray noise;
        QDeadlineTimer deadline(kAnswerTimeoutMs);
        char buffer[256];
        while (noise.isEmpty() && !deadline.hasExpired()) {
            pollfd p{port.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(port.get(), buffer, sizeof buffer);
                if (n > 0)
                    noise.append(buffer, n);
            }
        }
        QVERIFY(!noise.isEmpty());
        QVERIFY(!noise.contains("MOD"));
    }
    // At its own rate it answers as usual.
    ScopedFd port = OpenCom1(B57600);
    QVERIFY(port);
    QVERIFY(WriteAll(port.get(), "ORBEXSS00\n"));
    QVERIFY(ReadLines(port.get(), 1).contains("MOD SS PW03"));
}

QTEST_GUILESS_MAIN(TestDemoPort)
#include "tst_demoport.moc"
