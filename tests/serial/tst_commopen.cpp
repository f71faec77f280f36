// The serial link on pseudo-terminal pairs, opening: the line it programs, exclusive use with its
// lock files (other programs and ended ones included), and every way an open fails, with the text
// that says why. Where a pseudo-terminal cannot show a behaviour (refused settings) a scripted
// device stands in.
#include "serial/CComm.h"
#include "serial/KernelConsole.h"
#include "serial/PosixSerialDevice.h"
#include "serial/UucpLock.h"

#include "support/ChildProgram.h"
#include "support/CommFixture.h"
#include "support/ConsoleTree.h"
#include "support/FakeSerialDevice.h"
#include "support/SerialLogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <grp.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace serial;
using Cause = OpenFailure::Cause;
// Registering both types with the meta-type system lets QTest data columns hold a failure cause or
// a whole OpenFailure, which addColumn and QFETCH need in openFails_data,
// openerFailuresReachTheCaller_data and openFailureText_data.
Q_DECLARE_METATYPE(OpenFailure::Cause)
Q_DECLARE_METATYPE(OpenFailure)

namespace {

// The test program started again as another program: it holds COM<n> through g_comm until its
// standard input closes, or locks a device with a lock file alone once told to go.
constexpr const char* kHoldComVariable = "ORBEX_TEST_HOLD_COM";
// main checks both variables before anything else. When one of them is set, the process becomes a
// helper and runs no tests: kHoldComVariable carries a COM number and kLockDeviceVariable carries
// a device path.
constexpr const char* kLockDeviceVariable = "ORBEX_TEST_LOCK_DEVICE";

// Reads standard input until it closes.
void WaitForEndOfInput()
{
    // The byte read is thrown away. Only the end of input matters here.
    char c = 0;
    for (;;) {
        // Data or an interrupted read keeps the loop going. End of file (0) or any other error
        // ends the wait, so a parent that closes the pipe always releases the helper.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        return;
    }
}

// Started from a shell in the background a program finds SIGINT ignored; run from a terminal it
// has the default action, which is what the lock file's removal is about.
void DefaultTerminationSignals()
{
    // Both signals are reset to their default action, so SIGTERM and SIGINT end the helper by the
    // signal itself. lockFileOfAnotherProcessGoesWithIt checks this with WIFSIGNALED and WTERMSIG.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

// Helper mode for kHoldComVariable. It opens COM<comNumber> through the global g_comm, prints
// "open" or "failed", and exits with 2 when the open fails. On success it keeps the port, and with
// it the lock file, until its input closes.
int HoldPortUntilEndOfInput(int comNumber)
{
    DefaultTerminationSignals();
    const LineConfig config = Config(comNumber);
    if (g_comm.OpenPort(&config) != 1) {
        std::printf("failed\n");
        return 2;
    }
    std::printf("open\n");
    // stdout is a pipe here, so stdio buffers it fully. Without the flush the parent's ReadLine
    // would wait for a line still sitting in the buffer.
    std::fflush(stdout);
    WaitForEndOfInput();
    return 0; // g_comm's destructor closes the port, as at the program's exit
}

// Helper mode for kLockDeviceVariable. It takes only a UucpLock on the device and prints "held",
// "busy" or "not held". It then keeps the lock until its input closes.
int LockOnGoUntilEndOfInput(const std::string& device)
{
    DefaultTerminationSignals();
    char go = 0;
    // The helper blocks until the parent writes one byte. This lets
    // racingProgramsNeverBothHoldTheLock release every program at nearly the same moment. If input
    // closes before any byte arrives, the helper exits with 2 and locks nothing.
    if (::read(STDIN_FILENO, &go, 1) != 1)
        return 2;
    UucpLock lock;
    const UucpLock::Outcome outcome = lock.Acquire(device);
    // Every outcome other than Held or Busy is printed as "not held", so the parent always gets
    // exactly one line.
    std::printf("%s\n", outcome == UucpLock::Outcome::Held   ? "held"
                        : outcome == UucpLock::Outcome::Busy ? "busy"
                                                             : "not held");
    std::fflush(stdout);
    WaitForEndOfInput();
    return 0;
}

// The id of a process that has ended (and been reaped).
pid_t EndedProcessId()
{
    // The child exits at once. The parent's waitpid reaps it, so the returned id names no live
    // process and no zombie.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QByteArray LockContent(pid_t pid)
{
    // The process id is right-aligned in ten characters and followed by a newline. For example,
    // pid 4321 becomes six spaces, "4321" and "\n", eleven bytes in all. lockFileDecidesTheOpen
    // compares this form byte for byte with what the link writes.
    return QString::asprintf("%10d\n", static_cast<int>(pid)).toLatin1();
}

QByteArray BinaryLockContent(pid_t pid)
{
    // The id is written as four raw bytes of a 32-bit integer, in the machine's own byte order,
    // with no text or newline.
    const std::int32_t value = pid;
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

// Runs fn on a thread whose file-system identity is an ordinary user's (nobody), so that root
// meets the permission checks a user does; false when that identity cannot be taken.
bool RunAsOrdinaryUser(const std::function<void()>& fn)
{
    // setfsuid changes only the calling thread's file-system identity on Linux. Running fn on its
    // own thread therefore leaves the rest of the test with its own identity.
    constexpr uid_t kNobody = 65534;
    bool switched = false;
    std::thread user([&] {
        ::setfsuid(kNobody);
        // setfsuid returns the previous file-system id whether or not the change succeeded. The
        // first call attempts the switch. The second call reports the id now in force, which
        // equals kNobody only if the first call took effect.
        switched = ::setfsuid(kNobody) == static_cast<int>(kNobody);
        if (switched)
            fn();
    });
    // The thread is joined before returning, so anything fn wrote, such as an open's result, is
    // complete when the caller reads it.
    user.join();
    return switched;
}

} // namespace

// Test slots for opening a port. QObject lets QTest find the slots. CommFixture supplies what the
// slots share: the link under test (m_comm), the pseudo-terminal (m_pty), the lock and ports
// folders (m_locks, m_ports) and Config. Each test function, and each data row, runs between Init
// and Cleanup.
class TestCommOpen : public QObject, public CommFixture {
    Q_OBJECT
private slots:
    // QTest calls initTestCase once before all tests, init before every test function and data
    // row, and cleanup after each one.
    void initTestCase() { InitTestCase(); }
    void init() { Init(); }
    void cleanup() { Cleanup(); }

    void openProgramsTheLine_data();
    void openProgramsTheLine();
    void openFails_data();
    void openFails();
    void secondOpenOfTheSamePortFails_data();
    void secondOpenOfTheSamePortFails();
    void lockFileDecidesTheOpen_data();
    void lockFileDecidesTheOpen();
    void lockFileNameFollowsLinks_data();
    void lockFileNameFollowsLinks();
    void lockFileGoesWithTheLink_data();
    void lockFileGoesWithTheLink();
    void lockFileOfAnotherProcessGoesWithIt_data();
    void lockFileOfAnotherProcessGoesWithIt();
    void racingProgramsNeverBothHoldTheLock();
    void lockOfAnotherUsersRunningProgramHolds();
    void lockFolderThatCannotBeWritten_data();
    void lockFolderThatCannotBeWritten();
    void refusedLineSettingsCloseThePort_data();
    void refusedLineSettingsCloseThePort();
    void whatIsNoSerialPortIsNamedSo_data();
    void whatIsNoSerialPortIsNamedSo();
    void kernelConsoleIsNeverOpened_data();
    void kernelConsoleIsNeverOpened();
    void permissionDeniedNamesDeviceAndGroup();
    void openerFailuresReachTheCaller_data();
    void openerFailuresReachTheCaller();
    void openFailureText_data();
    void openFailureText();
    void groupOfADevice_data();
    void groupOfADevice();

private:
    // The lock file the link makes for the pseudo-terminal, in the test's lock folder.
    QString LockPath(const QString& folder = {}) const
    {
        // The lock's name is "LCK..pts_" plus the last part of the slave's path. For /dev/pts/3
        // that gives LCK..pts_3 in the given folder, or in m_locks when no folder is passed.
        return QDir(folder.isEmpty() ? m_locks->path() : folder)
            .filePath(QStringLiteral("LCK..pts_") + QFileInfo(m_pty->SlavePath()).fileName());
    }
    QByteArray ReadLock() const
    {
        QFile file(LockPath());
        // A missing or unreadable lock reads as "(none)". A failed QCOMPARE then shows that word
        // instead of an empty value.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }
    bool WriteLock(const QByteArray& content, const QString& folder = {}) const
    {
        QFile file(LockPath(folder));
        // Success needs both the open and a write of every byte. A short write counts as failure.
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
};

// Each row gives a rate, a byte size and a parity code. The rows pair 0 with 8N1, 2 with even
// parity and 3 with mark parity.
void TestCommOpen::openProgramsTheLine_data()
{
    QTest::addColumn<std::uint32_t>("rate");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<int>("parity");
    QTest::newRow("115,200 bit/s 8N1") << 115200u << 8 << 0;
    // 14,400 and 56,000 bit/s have no termios constant, so these rows check that such rates still
    // read back as requested.
    QTest::newRow("14,400 bit/s, no termios constant") << 14400u << 8 << 0;
    QTest::newRow("56,000 bit/s, no termios constant") << 56000u << 8 << 0;
    QTest::newRow("1,200 bit/s") << 1200u << 8 << 0;
    // A pseudo-terminal keeps 8 bits and no parity; that is not a refusal.
    QTest::newRow("7 bits even parity on a pseudo-terminal") << 9600u << 7 << 2;
    QTest::newRow("mark parity on a pseudo-terminal") << 9600u << 8 << 3;
}

void TestCommOpen::openProgramsTheLine()
{
    QFETCH(std::uint32_t, rate);
    QFETCH(int, byteSize);
    QFETCH(int, parity);
    // KeepDevice is called on the link before the open, so that afterwards m_device is available
    // and can be inspected.
    KeepDevice(*m_comm);
    const LineConfig config =
        Config(1, rate, static_cast<std::uint8_t>(byteSize), static_cast<std::uint8_t>(parity));
    // OpenPort returns 1 for an open and 0 for a failure, here and in every other test.
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QVERIFY(m_comm->m_bOpen);
    QVERIFY(m_device && m_device->IsPseudoTerminal());
    LineAttributes actual;
    // The line is read back from the device itself rather than from the requested config, so the
    // checks below see what was actually programmed.
    QVERIFY(m_device->GetAttributes(actual));
    QCOMPARE(actual.rate, rate);
    // Raw mode is expected: no line editing, no echo and no signal characters. Bytes must reach
    // the program exactly as they arrive.
    QVERIFY(!(actual.tio.c_lflag & (ICANON | ECHO | ISIG)));
    QVERIFY(!(actual.tio.c_oflag & OPOST));
    // 0x11 and 0x13 are the ASCII XON and XOFF characters. The start and stop characters must keep
    // them for software flow control.
    QCOMPARE(actual.tio.c_cc[VSTART], cc_t(0x11));
    QCOMPARE(actual.tio.c_cc[VSTOP], cc_t(0x13));
    QVERIFY(!(actual.tio.c_iflag & (INPCK | IGNPAR | PARMRK))); // mis-framed bytes come as they are
    // A successful open leaves the last failure's cause as None.
    QCOMPARE(m_comm->LastOpenFailure().Why(), Cause::None);
}

void TestCommOpen::openFails_data()
{
    QTest::addColumn<int>("comNumber");
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("text");
    // %1 appears twice in the expected text, so one arg call fills both the first line and the
    // sentence with the same COM number.
    const QString noDevice = QStringLiteral(
        "Please check COM%1 is aleady open!!!\nNo device is connected as COM%1. COM numbers come "
        "from the kernel's device name (ttyS0 is COM1, ttyUSB0 is COM33) or from a link comN in "
        "the ports folder (see man orbex-util).");
    QTest::newRow("COM2 links to no device")
        << 2 << QStringLiteral("/nonexistent/tty") << Cause::NoDevice << noDevice.arg(2);
    // For COM254 no comN link is created. The number maps to the kernel name ttyXRUSB29, which the
    // test expects to be absent.
    QTest::newRow("COM254 has no link and no ttyXRUSB29")
        << 254 << QString() << Cause::NoDevice << noDevice.arg(254);
    // Config(0) asks for port number 0. No link or kernel name maps to it, and the expected text
    // still uses the number 0.
    QTest::newRow("byPort 0 names no port") << 0 << QString() << Cause::NoDevice << noDevice.arg(0);
    QTest::newRow("COM2 is not a terminal")
        << 2 << QStringLiteral("/dev/null") << Cause::NotASerialPort
        << QStringLiteral("Please check COM2 is aleady open!!!\n/dev/null is not a serial port.");
}

void TestCommOpen::openFails()
{
    QFETCH(int, comNumber);
    QFETCH(QString, linkTarget);
    QFETCH(Cause, cause);
    QFETCH(QString, text);
    // When ttyXRUSB29 exists, COM254 would reach a real device and the open could succeed, so the
    // row is skipped.
    if (comNumber == 254 && QFileInfo::exists(QStringLiteral("/dev/ttyXRUSB29")))
        QSKIP("this machine has a ttyXRUSB29");
    // Only rows with a target get a com2 link in the ports folder. The COM254 and port 0 rows test
    // numbers that have nothing behind them.
    if (!linkTarget.isEmpty())
        QVERIFY(QFile::link(linkTarget, QDir(m_ports->path()).filePath(QStringLiteral("com2"))));
    const LineConfig config = Config(comNumber);
    // The capture is opened before the open, so it records the debug line written while the open
    // fails.
    SerialLogCapture log;
    QCOMPARE(m_comm->OpenPort(&config), 0);
    QVERIFY(!m_comm->m_bOpen);
    QVERIFY(m_comm->WatcherFinished());
    QCOMPARE(m_comm->LastOpenFailure().Why(), cause);
    // The failure keeps the requested COM number, including 0 and 254.
    QCOMPARE(m_comm->LastOpenFailure().ComNumber(), comNumber);
    QCOMPARE(m_comm->LastOpenFailure().Text(), text);
    // The cause reaches the debug log too.
    QCOMPARE(log.Lines().size(), 1);
    QVERIFY2(log.Lines().constFirst().startsWith(
                 QStringLiteral("COM%1 cannot be opened: ").arg(comNumber)),
             qPrintable(log.Lines().constFirst()));
    // The com2 link is removed so the next row starts with an empty ports folder, apart from what
    // the fixture puts there.
    QFile::remove(QDir(m_ports->path()).filePath(QStringLiteral("com2")));
}

void TestCommOpen::secondOpenOfTheSamePortFails_data()
{
    // false: a second CComm in this process holds COM1. true: another descriptor on the same slave
    // holds an exclusive flock, standing in for another program.
    QTest::addColumn<bool>("otherProgram");
    QTest::newRow("a second copy of the link") << false;
    QTest::newRow("another program holding the lock") << true;
}

void TestCommOpen::secondOpenOfTheSamePortFails()
{
    QFETCH(bool, otherProgram);
    const LineConfig config = Config();
    CComm first;
    int foreign = -1;
    if (otherProgram) {
        // O_NOCTTY keeps the slave from becoming the test's controlling terminal. LOCK_NB makes
        // flock fail at once instead of blocking if the device is already locked.
        foreign = ::open(QFile::encodeName(m_pty->SlavePath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(foreign >= 0);
        QCOMPARE(::flock(foreign, LOCK_EX | LOCK_NB), 0);
    } else {
        QCOMPARE(first.OpenPort(&config), 1);
    }
    // m_comm fails with Busy in both rows, whether the hold comes from the lock file and exclusive
    // use of the first CComm or from a foreign flock.
    QCOMPARE(m_comm->OpenPort(&config), 0);
    QVERIFY(!m_comm->m_bOpen);
    QCOMPARE(m_comm->LastOpenFailure().Why(), Cause::Busy);
    // Only the first line is compared. A busy failure's text may stop there, as openFailureText's
    // busy row shows.
    QCOMPARE(m_comm->LastOpenFailure().Text().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Please check COM1 is aleady open!!!"));

    // Once the holder lets go, the port opens: the exclusive flag went with the holder.
    if (otherProgram)
        ::close(foreign);
    else
        first.ClosePort();
    // The same m_comm opens once the first holder is gone. The earlier Busy failure therefore left
    // nothing behind that blocks a retry.
    QCOMPARE(m_comm->OpenPort(&config), 1);
}

void TestCommOpen::lockFileDecidesTheOpen_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("opens");
    // Running processes are represented by the test runner's id.
    const pid_t running = ::getppid(); // the test runner: alive, and not this process
    // The ended process is created once, while the rows are built, and its id goes into two rows.
    const pid_t ended = EndedProcessId();
    QTest::newRow("a running program's lock, ten characters and a newline")
        << LockContent(running) << false;
    QTest::newRow("a running program's lock as QLockFile writes it (CuteCom)")
        << QByteArray::number(running) + "\ncutecom\nlocalhost\n"
        << false;
    QTest::newRow("a running program's lock, binary process id")
        << BinaryLockContent(running) << false;
    QTest::newRow("an ended program's lock") << LockContent(ended) << true;
    QTest::newRow("an ended program's lock, binary process id") << BinaryLockContent(ended) << true;
    // A lock holding this process's own id does not block the open. The link treats it as left by
    // an earlier run that had the same id.
    QTest::newRow("this process's id, left by an earlier run with the same id")
        << LockContent(::getpid()) << true;
    // An empty file, text that is not a number, 0, -1 and digits with trailing characters all
    // count as stale, so the open goes ahead.
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("garbage") << QByteArray("not a process id\n") << true;
    QTest::newRow("process id 0") << QByteArray("         0\n") << true;
    QTest::newRow("negative process id") << QByteArray("        -1\n") << true;
    QTest::newRow("digits followed by garbage") << QByteArray::number(running) + "x\n" << true;
}

void TestCommOpen::lockFileDecidesTheOpen()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, opens);
    // The lock is planted before the open, so the open has to decide on that content.
    QVERIFY(WriteLock(content));
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), opens ? 1 : 0);
    if (opens) {
        // The stale lock is gone and ours is in its place.
        QCOMPARE(ReadLock(), LockContent(::getpid()));
        // The new lock must be readable by others, so any user's program can read the owner's id
        // from it.
        QCOMPARE(QFileInfo(LockPath()).permissions() & QFile::ReadOther, QFile::ReadOther);
    } else {
        QCOMPARE(m_comm->LastOpenFailure().Why(), Cause::Busy);
        QCOMPARE(m_comm->LastOpenFailure().Text().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Please check COM1 is aleady open!!!"));
        QCOMPARE(ReadLock(), content); // untouched
    }
    // No temporary file is left beside the lock.
    QCOMPARE(QDir(m_locks->path()).entryList(QDir::Files | QDir::System),
             QStringList{QFileInfo(LockPath()).fileName()});
}

void TestCommOpen::lockFileNameFollowsLinks_data()
{
    QTest::addColumn<int>("linkLevels");
    QTest::newRow("the device itself") << 0;
    QTest::newRow("a link to it, as comN or /dev/serial/by-id") << 1;
    QTest::newRow("a link to a link") << 2;
}

void TestCommOpen::lockFileNameFollowsLinks()
{
    // linkLevels is how many symbolic links sit between the name used and the slave device.
    QFETCH(int, linkLevels);
    QTemporaryDir links;
    QString path = m_pty->SlavePath();
    // Each new link points at the previous path, so the chain ends at the slave. With two levels,
    // link1 points to link0 and link0 points to the device.
    for (int level = 0; level < linkLevels; ++level) {
        const QString link = links.filePath(QStringLiteral("link%1").arg(level));
        QVERIFY(QFile::link(path, link));
        path = link;
    }
    const QString expected = QStringLiteral("LCK..pts_") + QFileInfo(m_pty->SlavePath()).fileName();
    // LockFileName is given the last link in the chain, and must still produce the device's own
    // lock name.
    QCOMPARE(QString::fromStdString(UucpLock::LockFileName(QFile::encodeName(path).toStdString())),
             expected);

    // Through the link the link opens the device with, the lock has that name too.
    QFile::remove(QDir(m_ports->path()).filePath(QStringLiteral("com1")));
    QVERIFY(QFile::link(path, QDir(m_ports->path()).filePath(QStringLiteral("com1"))));
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
    // Exactly one file, named after the device, shows that no lock is named after a link.
    QCOMPARE(QDir(m_locks->path()).entryList(QDir::Files | QDir::System), QStringList{expected});
    QCOMPARE(ReadLock(), LockContent(::getpid()));
}

void TestCommOpen::lockFileGoesWithTheLink_data()
{
    QTest::addColumn<QString>("how");
    // "close" is a plain ClosePort. "lost" closes the master side first. "exit" destroys a
    // separate CComm.
    QTest::newRow("Disconnect (ClosePort)") << QStringLiteral("close");
    QTest::newRow("port lost, then the close that follows") << QStringLiteral("lost");
    QTest::newRow("the link destroyed, as at Exit") << QStringLiteral("exit");
}

void TestCommOpen::lockFileGoesWithTheLink()
{
    QFETCH(QString, how);
    const LineConfig config = Config();
    if (how == QLatin1String("exit")) {
        // A CComm of its own is used, so destroying it does not disturb the fixture's m_comm.
        auto link = std::make_unique<CComm>();
        QCOMPARE(link->OpenPort(&config), 1);
        QCOMPARE(ReadLock(), LockContent(::getpid()));
        // Destroying the link must remove its lock without any ClosePort call.
        link.reset();
        QVERIFY(!QFile::exists(LockPath()));
        return;
    }
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QCOMPARE(ReadLock(), LockContent(::getpid()));
    if (how == QLatin1String("lost")) {
        // Closing the master side makes the slave lose its line, and LinkLost is polled for up to
        // ten seconds.
        m_pty->CloseMaster();
        QTRY_VERIFY_WITH_TIMEOUT(m_comm->LinkLost(), 10000);
        m_comm->ClosePort();
        // The lock outlives the lost line and goes only with the ClosePort that follows.
        QVERIFY(!QFile::exists(LockPath()));
        return;
    }
    // The lock goes with the exclusive hold, before the device's close has finished, so a
    // Connect right after a Disconnect opens and locks the port again; the late close of the
    // earlier device leaves the new lock alone.
    m_comm->ClosePort();
    QVERIFY(!QFile::exists(LockPath()));
    // The reopen comes right after ClosePort, while the earlier device may still be closing.
    // ClosesFinished is waited on only afterwards.
    QCOMPARE(m_comm->OpenPort(&config), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->ClosesFinished(), 10000);
    // Once every close has finished, the lock still carries this process's id. The late close of
    // the first device did not remove the lock of the second open.
    QCOMPARE(ReadLock(), LockContent(::getpid()));
    m_comm->ClosePort();
    QTRY_VERIFY_WITH_TIMEOUT(m_comm->ClosesFinished(), 10000);
    QVERIFY(!QFile::exists(LockPath()));
}

void TestCommOpen::lockFileOfAnotherProcessGoesWithIt_data()
{
    // 0 means the helper's input is closed and it returns normally. Any other value is sent with
    // kill.
    QTest::addColumn<int>("signalNumber"); // 0: the program ends normally
    QTest::addColumn<bool>("lockRemains");
    QTest::newRow("the program exits") << 0 << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    // SIGKILL cannot be caught, so the helper gets no chance to remove its lock and the file stays
    // with an ended process's id.
    QTest::newRow("SIGKILL, as a crash: the lock stays, stale") << int(SIGKILL) << true;
}

void TestCommOpen::lockFileOfAnotherProcessGoesWithIt()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, lockRemains);
    ChildProgram holder;
    // The helper is this same test program started again with kHoldComVariable set to 1, so it
    // opens COM1 through its own g_comm.
    QVERIFY(holder.Start(kHoldComVariable, "1"));
    // The helper prints "open" only after OpenPort succeeded, so after this line its lock is in
    // place.
    QCOMPARE(holder.ReadLine(20000), QByteArray("open"));
    QCOMPARE(ReadLock(), LockContent(holder.Pid()));

    const LineConfig config = Config();
    // While the helper runs, m_comm is refused with Busy.
    QCOMPARE(m_comm->OpenPort(&config), 0);
    QCOMPARE(m_comm->LastOpenFailure().Why(), Cause::Busy);

    if (signalNumber == 0)
        holder.CloseInput();
    else
        QCOMPARE(::kill(holder.Pid(), signalNumber), 0);
    // A return of -1 means the helper did not end within 20 seconds.
    const int status = holder.WaitForEnd(20000);
    QVERIFY(status != -1);
    if (signalNumber == 0) {
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    } else {
        // Ended by the signal itself, as without a lock file.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), signalNumber);
    }
    // The lock is gone after a normal exit, SIGTERM and SIGINT. After SIGKILL it is still present.
    QCOMPARE(QFile::exists(LockPath()), lockRemains);

    // The next program to come finds the port free. (Only the lock is taken here: a killed
    // holder leaves the pseudo-terminal's exclusive flag set, which only root may pass.)
    UucpLock next;
    // Even when the SIGKILL lock stays, Acquire replaces it, because the id inside names an ended
    // process.
    QCOMPARE(next.Acquire(QFile::encodeName(m_pty->SlavePath()).toStdString()),
             UucpLock::Outcome::Held);
    QCOMPARE(ReadLock(), LockContent(::getpid()));
}

void TestCommOpen::racingProgramsNeverBothHoldTheLock()
{
    // Several programs, told to go at once, each try to lock the same free port.
    constexpr int kPrograms = 4;
    // Each program is this test started again with kLockDeviceVariable set to the slave's path. It
    // waits for a byte before locking.
    std::array<ChildProgram, kPrograms> programs;
    for (ChildProgram& program : programs)
        QVERIFY(program.Start(kLockDeviceVariable, QFile::encodeName(m_pty->SlavePath())));
    // All "go" bytes are written back to back, only after every program has started, so their
    // Acquire calls overlap.
    for (ChildProgram& program : programs)
        QVERIFY(program.Write("g"));
    QStringList outcomes;
    pid_t holderId = 0;
    for (ChildProgram& program : programs) {
        // One line is read from each program in turn. The holder's id is noted so the lock's
        // content can be checked.
        outcomes << QString::fromLatin1(program.ReadLine(20000));
        if (outcomes.constLast() == QLatin1String("held"))
            holderId = program.Pid();
    }
    // Exactly one "held" and three "busy" answers. No program may report "not held", and no two
    // may both hold the lock.
    QCOMPARE(outcomes.count(QStringLiteral("held")), 1);
    QCOMPARE(outcomes.count(QStringLiteral("busy")), kPrograms - 1);
    // The file holds the winner's id, not that of a program that lost.
    QCOMPARE(ReadLock(), LockContent(holderId));
    for (ChildProgram& program : programs) {
        // Closing each program's input lets it return. The winner's UucpLock then removes the lock
        // on the way out.
        program.CloseInput();
        QVERIFY(program.WaitForEnd(20000) != -1);
    }
    QVERIFY(!QFile::exists(LockPath()));
}

void TestCommOpen::lockOfAnotherUsersRunningProgramHolds()
{
    // An ordinary user's program meets a lock file that root's running program (this test) wrote:
    // it may not signal that process (kill says EPERM), which is alive all the same. The folder
    // lets it remove the lock, were it to take it for stale.
    if (::geteuid() != 0)
        QSKIP("starting a program as another user needs root");
    // A folder anyone may write lets the ordinary user remove the lock. A "busy" answer therefore
    // comes from the process check, not from the folder's mode.
    QVERIFY(::chmod(QFile::encodeName(m_locks->path()).constData(), 0777) == 0);
    // The guard puts the folder back to 0700 even if a check below fails.
    const auto restore =
        qScopeGuard([this] { ::chmod(QFile::encodeName(m_locks->path()).constData(), 0700); });
    QVERIFY(WriteLock(LockContent(::getpid())));
    ChildProgram user;
    // The trailing true starts the helper for DropToNobodyIfAsked in main, which runs before the
    // helper dispatch.
    QVERIFY(user.Start(kLockDeviceVariable, QFile::encodeName(m_pty->SlavePath()), true));
    QVERIFY(user.Write("g"));
    // The lock names this process, which nobody may not signal. That process is still alive, so
    // Acquire answers busy.
    QCOMPARE(user.ReadLine(20000), QByteArray("busy"));
    QCOMPARE(ReadLock(), LockContent(::getpid())); // left as it was
    user.CloseInput();
    const int status = user.WaitForEnd(20000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // 3: it could not become nobody
}

void TestCommOpen::lockFolderThatCannotBeWritten_data()
{
    // folderExists: whether the lock folder is made. runningOwner: whether a running program's
    // lock is put in it before the folder becomes read-only. opens: the expected outcome.
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<bool>("runningOwner"); // a running program's lock is in the folder
    QTest::addColumn<bool>("opens");
    QTest::newRow("no lock folder") << false << false << true;
    QTest::newRow("lock folder not writable") << true << false << true;
    QTest::newRow("lock folder not writable, a running program's lock in it")
        << true << true << false;
}

void TestCommOpen::lockFolderThatCannotBeWritten()
{
    QFETCH(bool, folderExists);
    QFETCH(bool, runningOwner);
    QFETCH(bool, opens);
    // An ordinary user in a folder it may search but not write; the device open to everyone.
    QTemporaryDir base;
    // A base of 0755 lets an ordinary user reach the lock folder through it.
    QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const QString folder = base.filePath(QStringLiteral("lock"));
    if (folderExists) {
        QVERIFY(QDir().mkdir(folder));
        if (runningOwner)
            QVERIFY(WriteLock(LockContent(::getppid()), folder));
        // 0555 lets the folder be listed and searched but not written, so no lock file can be
        // created or removed in it.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    }
    const QByteArray slave = QFile::encodeName(m_pty->SlavePath());
    // 0666 lets any user open the slave. The folder is then the only thing the open can stumble
    // on.
    QVERIFY(::chmod(slave.constData(), 0666) == 0);
    // The opener ignores the COM number and opens the slave with this row's folder as its lock
    // folder.
    m_comm->SetDeviceOpener([&](int) -> std::unique_ptr<SerialDevice> {
        return PosixSerialDevice::Open(slave.toStdString(),
                                       QFile::encodeName(folder).toStdString());
    });

    const LineConfig config = Config();
    int result = -1;
    SerialLogCapture log;
    if (::geteuid() == 0) {
        // As root, the open runs on a thread with an ordinary user's identity, because root would
        // pass the folder's write check.
        if (!RunAsOrdinaryUser([&] { result = m_comm->OpenPort(&config); }))
            QSKIP("cannot take an ordinary user's identity here");
    } else {
        result = m_comm->OpenPort(&config); // the folder's mode stops its owner too
    }
    // The log lines are taken before the mode is restored, so the assertions use what the open
    // itself wrote.
    const QStringList lines = log.Lines();
    if (folderExists)
        ::chmod(QFile::encodeName(folder).constData(), 0755);

    QCOMPARE(result, opens ? 1 : 0);
    // The planted lock is still the only file when runningOwner is set. Otherwise nothing was
    // written, and a folder that does not exist lists as empty.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::System).size(), runningOwner ? 1 : 0);
    if (opens) {
        // The debug log says the port opened without a lock file.
        const QString said = QStringLiteral("no lock file in ") + folder;
        // Any line starting with "no lock file in" and the folder's path is accepted. The rest of
        // that line is not checked.
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const QString& line) { return line.startsWith(said); }),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    } else {
        // A running program's lock that cannot be removed still blocks, even though no lock of our
        // own could be written.
        QCOMPARE(m_comm->LastOpenFailure().Why(), Cause::Busy);
    }
}

void TestCommOpen::refusedLineSettingsCloseThePort_data()
{
    // droppedCflag is the c_cflag bit the scripted device silently leaves out when the line is
    // set.
    QTest::addColumn<uint>("droppedCflag"); // what the device silently does not take
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("flow");
    QTest::addColumn<QString>("setting");
    // The parity and flow codes come from the named constants (kMarkParity, kEvenParity,
    // kFlowRtsCts). setting is the wording the failure text must end with.
    QTest::newRow("no mark parity") << uint(CMSPAR) << int(kMarkParity) << 0 << "mark parity";
    QTest::newRow("no parity at all") << uint(PARENB) << int(kEvenParity) << 0 << "even parity";
    QTest::newRow("no RTS/CTS") << uint(CRTSCTS) << int(kNoParity) << int(kFlowRtsCts)
                                << "RTS/CTS flow control";
    QTest::newRow("no 7-bit characters") << uint(CS7) << int(kNoParity) << 0 << "7 data bits";
}

void TestCommOpen::refusedLineSettingsCloseThePort()
{
    QFETCH(uint, droppedCflag);
    QFETCH(int, parity);
    QFETCH(int, flow);
    QFETCH(QString, setting);
    FakeSerialDevice::Script script;
    script.droppedCflag = droppedCflag;
    // UseFake puts a scripted device behind the link, since a pseudo-terminal does not refuse
    // these settings in a way the test can detect.
    UseFake(*m_comm, script);
    const LineConfig config =
        Config(1, 9600, setting == "7 data bits" ? 7 : 8, std::uint8_t(parity), std::uint8_t(flow));
    QCOMPARE(m_comm->OpenPort(&config), 0);
    QVERIFY(!m_comm->m_bOpen);
    QCOMPARE(m_comm->LastOpenFailure().Why(), Cause::SettingsRefused);
    // The first line as always, then the setting the device would not take.
    const QString text = m_comm->LastOpenFailure().Text();
    QVERIFY2(text.startsWith(QStringLiteral("Please check COM1 is aleady open!!!\n")),
             qPrintable(text));
    // The text must end with exactly this row's setting, so the link names the refused setting
    // instead of refusing the line as a whole.
    QVERIFY2(text.endsWith(QStringLiteral(" refused a line setting: %1.").arg(setting)),
             qPrintable(text));
    // m_log is read under its mutex. destroyed being set shows the refused device was closed and
    // dropped, not kept half open.
    std::scoped_lock lock(m_log.mutex);
    QVERIFY(m_log.destroyed);
}

// Things a comN link can name that are no serial port: the open ends at once with that cause,
// whatever they are, and a FIFO with no writer does not hold it up.
void TestCommOpen::whatIsNoSerialPortIsNamedSo_data()
{
    // kind chooses what com2 points to, or what com2 itself is.
    QTest::addColumn<QString>("kind");
    QTest::newRow("a plain file") << "file";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a loop of links") << "loop";
    QTest::newRow("/dev/null") << "null";
    // A folder claims its number too: COM2 is never the device it would have had by default.
    QTest::newRow("a link to a folder") << "folder link";
    QTest::newRow("a folder itself") << "folder";
}

void TestCommOpen::whatIsNoSerialPortIsNamedSo()
{
    QFETCH(QString, kind);
    // Any com2 the fixture made is removed first. The guard removes the new link however the test
    // ends.
    const QDir ports(m_ports->path());
    const QString link = ports.filePath(QStringLiteral("com2"));
    QTemporaryDir targets;
    QVERIFY(targets.isValid());
    QString target = QDir(targets.path()).filePath(QStringLiteral("target"));
    QFile::remove(link);
    const auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    if (kind == "file") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A regular file with some bytes in it.
        file.write("ORBEX");
    } else if (kind == "fifo") {
        // A FIFO with no writer. An ordinary blocking open of it would hang, so the test also
        // checks that the open does not wait.
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    } else if (kind == "loop") {
        // loop points back at com2, and com2 is then made to point at loop. Resolving either one
        // runs round in circles.
        target = QDir(targets.path()).filePath(QStringLiteral("loop"));
        QVERIFY(QFile::link(link, target));
    } else if (kind == "folder link") {
        QVERIFY(QDir().mkdir(target));
    } else if (kind == "folder") {
        // For "folder", com2 is itself a directory, made in the ports folder instead of a link.
        target = link;
    } else {
        target = QStringLiteral("/dev/null");
    }
    // rmdir removes com2 only when it is a directory. For the link kinds it fails and leaves
    // nothing to clean up.
    const auto removeFolder = qScopeGuard([&] { QDir().rmdir(link); });
    if (kind == "folder")
        QVERIFY(QDir().mkdir(link));
    else
        QVERIFY(QFile::link(target, link));
    const LineConfig config = Config(2);
    QCOMPARE(m_comm->OpenPort(&config), 0);
    QVERIFY(!m_comm->m_bOpen);
    const OpenFailure& failure = m_comm->LastOpenFailure();
    QCOMPARE(failure.Why(), Cause::NotASerialPort);
    // A loop has no canonical path (QFileInfo returns an empty string), so the text must name the
    // link. Every other kind is named by its resolved target.
    const QString shown = kind == "loop" ? link : QFileInfo(target).canonicalFilePath();
    // Both folder kinds expect the wording "a folder, not a serial port". The other kinds expect
    // "not a serial port".
    const bool folder = kind.startsWith(QLatin1String("folder"));
    QCOMPARE(failure.Text(), QStringLiteral("Please check COM2 is aleady open!!!\n%1 is %2.")
                                 .arg(shown, folder ? QStringLiteral("a folder, not a serial port")
                                                    : QStringLiteral("not a serial port")));
    // Nothing was locked for it.
    QCOMPARE(QDir(m_locks->path()).entryList(QDir::Files | QDir::System), QStringList());
}

// The kernel's console (here the test's pseudo-terminal, as a tree standing in for /sys/class/tty
// names it) is refused whatever leads to it, before anything touches it.
void TestCommOpen::kernelConsoleIsNeverOpened_data()
{
    // false: COM1 is opened through its link. true: the static CComm::OpenDevice is given the
    // device path and port number 0.
    QTest::addColumn<bool>("byPath"); // the device named by its path, else COM1 through its link
    QTest::newRow("COM1, a link to the console") << false;
    QTest::newRow("the console named by its path") << true;
}

void TestCommOpen::kernelConsoleIsNeverOpened()
{
    QFETCH(bool, byPath);
    QTemporaryDir tty;
    // mid(5) drops "/dev/" from the slave's path, so the tree's active list reads, for example,
    // "tty0 pts/3".
    QVERIFY(console_tree::WriteActive(tty.path(),
                                      "tty0 " + m_pty->SlavePath().mid(5).toLatin1() + '\n'));
    // From here on, KernelConsole reads the console list from the temporary tree. The guard puts
    // the default folder back however the test ends.
    KernelConsole::SetTtyClassDir(QFile::encodeName(tty.path()));
    const auto restore = qScopeGuard([] { KernelConsole::SetTtyClassDir({}); });
    termios before{};
    // The master's line settings are taken before the open, so any change to the slave's line
    // shows up as a difference afterwards.
    QCOMPARE(::tcgetattr(m_pty->Master(), &before), 0);

    const QString device = QFileInfo(m_pty->SlavePath()).canonicalFilePath();
    OpenFailure failure;
    if (byPath) {
        QVERIFY(!CComm::OpenDevice(0, m_pty->SlavePath(), failure));
    } else {
        const LineConfig config = Config();
        QCOMPARE(m_comm->OpenPort(&config), 0);
        QVERIFY(!m_comm->m_bOpen);
        failure = m_comm->LastOpenFailure();
    }
    QCOMPARE(failure.Why(), Cause::SystemConsole);
    // The failure names the canonical device, whichever way the test reached it.
    QCOMPARE(failure.DevicePath(), device);
    // Text(1) supplies COM1 for the path-only case, where OpenDevice was given port 0.
    QCOMPARE(failure.Text(1),
             QStringLiteral("Please check COM1 is aleady open!!!\n%1 is the system console: the "
                            "kernel writes its messages there, so the program never does.")
                 .arg(device));
    // Not opened at all: no lock, no line settings changed, nothing written.
    QCOMPARE(QDir(m_locks->path()).entryList(QDir::Files | QDir::System), QStringList());
    termios after{};
    QCOMPARE(::tcgetattr(m_pty->Master(), &after), 0);
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    // No bytes reached the master within the wait, so nothing was written to the console.
    QCOMPARE(m_pty->Receive(50), QByteArray());

    // Once the tree names another console, the same port opens.
    KernelConsole::SetTtyClassDir({});
    const LineConfig config = Config();
    QCOMPARE(m_comm->OpenPort(&config), 1);
}

void TestCommOpen::permissionDeniedNamesDeviceAndGroup()
{
    // A device node of group dialout that only its owner may open, reached through a comN link,
    // opened by an ordinary user: the real open fails with EACCES.
    const group* dialout = ::getgrnam("dialout");
    if (!dialout)
        QSKIP("no group dialout on this machine");
    QTemporaryDir devices;
    const QString node = devices.filePath(QStringLiteral("ttyUSB0"));
    {
        // An empty regular file stands in for the device. Only its owner, group and mode matter
        // for the open's permission check.
        QFile file(node);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Giving the file to root and group dialout needs root. Other users skip here.
    if (::chown(QFile::encodeName(node).constData(), 0, dialout->gr_gid) != 0)
        QSKIP("cannot give a file to group dialout here (not root)");
    QVERIFY(::chmod(QFile::encodeName(node).constData(), 0600) == 0);
    // Both folders are made searchable by others, so nobody reaches the node and fails on the
    // node's own mode, not on the folders.
    QVERIFY(::chmod(QFile::encodeName(devices.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(m_ports->path()).constData(), 0755) == 0);
    QVERIFY(QFile::link(node, QDir(m_ports->path()).filePath(QStringLiteral("com3"))));

    const LineConfig config = Config(3);
    int result = -1;
    // The open runs as nobody, who is neither the owner nor in dialout, and the 0600 mode then
    // refuses it with EACCES.
    const bool ran = RunAsOrdinaryUser([&] { result = m_comm->OpenPort(&config); });
    // The link and the ports folder's mode are restored before any skip or failed check can end
    // the test.
    QFile::remove(QDir(m_ports->path()).filePath(QStringLiteral("com3")));
    ::chmod(QFile::encodeName(m_ports->path()).constData(), 0700);
    if (!ran)
        QSKIP("cannot take an ordinary user's identity here");
    QCOMPARE(result, 0);
    const OpenFailure& failure = m_comm->LastOpenFailure();
    QCOMPARE(failure.Why(), Cause::PermissionDenied);
    QCOMPARE(failure.Error(), EACCES);
    // The reported path is the canonical node, not com3.
    QCOMPARE(failure.DevicePath(), QFileInfo(node).canonicalFilePath()); // the device, not the link
    // GroupOf reads the group from the node, and the advice in the text names that group.
    QCOMPARE(failure.Group(), QStringLiteral("dialout"));
    QCOMPARE(failure.Text(),
             QStringLiteral("Please check COM3 is aleady open!!!\nPermission denied on %1 (group "
                            "dialout): run `sudo usermod -aG dialout $USER`, then log out and in "
                            "again.")
                 .arg(QFileInfo(node).canonicalFilePath()));
}

void TestCommOpen::openerFailuresReachTheCaller_data()
{
    QTest::addColumn<int>("error");
    // false: the opener takes only the COM number and leaves its reason in errno. true: it fills
    // the failure passed in and leaves errno alone.
    QTest::addColumn<bool>("reporting"); // the opener fills the failure instead of setting errno
    QTest::addColumn<Cause>("cause");
    // The rows map EACCES and EPERM to PermissionDenied, EBUSY to Busy, ENXIO and ENODEV to
    // NoDevice, and any other value, or none, to Other.
    QTest::newRow("errno EACCES") << EACCES << false << Cause::PermissionDenied;
    QTest::newRow("errno EPERM") << EPERM << false << Cause::PermissionDenied;
    QTest::newRow("errno EBUSY") << EBUSY << false << Cause::Busy;
    QTest::newRow("errno ENXIO") << ENXIO << false << Cause::NoDevice;
    QTest::newRow("errno ENODEV") << ENODEV << false << Cause::NoDevice;
    QTest::newRow("errno EMFILE") << EMFILE << false << Cause::Other;
    QTest::newRow("no errno at all") << 0 << false << Cause::Other;
    QTest::newRow("reported EACCES") << EACCES << true << Cause::PermissionDenied;
    QTest::newRow("reported nothing") << 0 << true << Cause::Other;
}

void TestCommOpen::openerFailuresReachTheCaller()
{
    QFETCH(int, error);
    QFETCH(bool, reporting);
    QFETCH(Cause, cause);
    const QString device = QFileInfo(m_pty->SlavePath()).canonicalFilePath();
    if (reporting) {
        m_comm->SetDeviceOpener(
            [&](int comNumber, OpenFailure& failure) -> std::unique_ptr<SerialDevice> {
                // With a zero error the reporting opener leaves the failure untouched. It must
                // still come back as Other with error 0.
                if (error != 0)
                    failure = OpenFailure::FromErrno(comNumber, m_pty->SlavePath(), error);
                return nullptr;
            });
    } else {
        m_comm->SetDeviceOpener([&](int) -> std::unique_ptr<SerialDevice> {
            // errno is set just before returning nullptr, so the link has to read it straight
            // after the opener returns.
            errno = error;
            return nullptr;
        });
    }
    const LineConfig config = Config(1);
    QCOMPARE(m_comm->OpenPort(&config), 0);
    const OpenFailure& failure = m_comm->LastOpenFailure();
    QCOMPARE(failure.Why(), cause);
    QCOMPARE(failure.ComNumber(), 1);
    QCOMPARE(failure.Error(), error);
    if (error != 0)
        QCOMPARE(failure.DevicePath(), device); // COM1's device, through the port map
    // Only the first line is checked. The rest depends on the cause.
    QVERIFY(failure.Text().startsWith(QStringLiteral("Please check COM1 is aleady open!!!")));
}

void TestCommOpen::openFailureText_data()
{
    QTest::addColumn<OpenFailure>("failure");
    // A non-zero value is passed to Text and takes the place of the failure's own COM number in
    // the text.
    QTest::addColumn<qint64>("comNumber"); // 0: the failure's own
    QTest::addColumn<QString>("text");
    const QString first = QStringLiteral("Please check COM%1 is aleady open!!!");
    // denied builds a failure for COM33 from a path and an errno, so the cause in these rows comes
    // from FromErrno's mapping.
    auto denied = [](const QString& path, int error) {
        return OpenFailure::FromErrno(33, path, error);
    };
    QTest::newRow("busy: the first line alone")
        << OpenFailure(Cause::Busy, 5, QStringLiteral("/dev/ttyS4"), EBUSY) << qint64(0)
        << first.arg(5);
    QTest::newRow("settings refused as a whole")
        << OpenFailure::SettingsRefusedBy(5, QStringLiteral("/dev/null"), {}) << qint64(0)
        << first.arg(5) + QStringLiteral("\n/dev/null refused the line settings.");
    QTest::newRow("one setting refused, device unknown")
        << OpenFailure::SettingsRefusedBy(5, {}, QStringLiteral("a rate of 230400 bit/s"))
        << qint64(0)
        << first.arg(5) + QStringLiteral("\nCOM5 refused a line setting: a rate of 230400 bit/s.");
    QTest::newRow("not a terminal")
        << denied(QStringLiteral("/dev/null"), ENOTTY) << qint64(0)
        << first.arg(33) + QStringLiteral("\n/dev/null is not a serial port.");
    QTest::newRow("a loop of links")
        << denied(QStringLiteral("/nonexistent/com3"), ELOOP) << qint64(0)
        << first.arg(33) + QStringLiteral("\n/nonexistent/com3 is not a serial port.");
    QTest::newRow("no device behind COM40")
        << OpenFailure(Cause::NoDevice, 40) << qint64(0)
        << first.arg(40) +
               QStringLiteral("\nNo device is connected as COM40. COM numbers come from the "
                              "kernel's device name (ttyS0 is COM1, ttyUSB0 is COM33) or from a "
                              "link comN in the ports folder (see man orbex-util).");
    QTest::newRow("the caller's number beyond a byte")
        << OpenFailure(Cause::NoDevice, 0) << qint64(301)
        << first.arg(301) +
               QStringLiteral("\nNo device is connected as COM301. COM numbers come from the "
                              "kernel's device name (ttyS0 is COM1, ttyUSB0 is COM33) or from a "
                              "link comN in the ports folder (see man orbex-util).");
    // /dev/null belongs to root: joining root's group is no advice.
    QTest::newRow("permission denied, group root")
        << denied(QStringLiteral("/dev/null"), EACCES) << qint64(0)
        << first.arg(33) +
               QStringLiteral("\nPermission denied on /dev/null: your user may not read and "
                              "write it; ask the administrator for access.");
    QTest::newRow("permission denied, device unknown")
        << OpenFailure(Cause::PermissionDenied, 7, {}, EPERM) << qint64(0)
        << first.arg(7) +
               QStringLiteral("\nPermission denied on COM7: your user may not read and write "
                              "it; ask the administrator for access.");
    // Any other failing call still says why.
    QTest::newRow("out of descriptors")
        << denied(QStringLiteral("/nonexistent/ttyUSB0"), EMFILE) << qint64(0)
        << first.arg(33) +
               QStringLiteral("\n/nonexistent/ttyUSB0 could not be opened: Too many open files.");
    QTest::newRow("an ioctl's I/O error, device unknown")
        << OpenFailure(Cause::Other, 7, {}, EIO) << qint64(0)
        << first.arg(7) + QStringLiteral("\nCOM7 could not be opened: Input/output error.");
    QTest::newRow("another failure with no reason to give")
        << OpenFailure(Cause::Other, 7) << qint64(0) << first.arg(7);
    QTest::newRow("a folder") << denied(QStringLiteral("/nonexistent/com3"), EISDIR) << qint64(0)
                              << first.arg(33) +
                                     QStringLiteral("\n/nonexistent/com3 is a folder, not a "
                                                    "serial port.");
}

void TestCommOpen::openFailureText()
{
    QFETCH(OpenFailure, failure);
    QFETCH(qint64, comNumber);
    QFETCH(QString, text);
    // A comNumber of 0 calls Text() with no argument, and the failure's own number is used.
    QCOMPARE(comNumber == 0 ? failure.Text() : failure.Text(comNumber), text);
}

void TestCommOpen::groupOfADevice_data()
{
    // When group is empty and gid is -1, no file is made at all, which is the "no such file" row.
    QTest::addColumn<QString>("group"); // the group to give a fresh file; empty: none
    QTest::addColumn<int>("gid");       // or this group id, when group is empty
    QTest::addColumn<QString>("expected");
    QTest::newRow("group dialout") << QStringLiteral("dialout") << -1 << QStringLiteral("dialout");
    QTest::newRow("group tty") << QStringLiteral("tty") << -1 << QStringLiteral("tty");
    // 54321 is expected to have no group name. If the machine has one, the row is skipped.
    QTest::newRow("a group id with no name") << QString() << 54321 << QString();
    QTest::newRow("no such file") << QString() << -1 << QString();
}

void TestCommOpen::groupOfADevice()
{
    QFETCH(QString, group);
    QFETCH(int, gid);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ttyUSB0"));
    const QString link = folder.filePath(QStringLiteral("com1"));
    // com1 is made before its target exists. In the "no such file" row it stays a dangling link.
    QVERIFY(QFile::link(path, link));
    if (!group.isEmpty()) {
        // The group's id is looked up by name, and the file is given that id further down.
        const ::group* entry = ::getgrnam(QFile::encodeName(group).constData());
        if (!entry)
            QSKIP("no such group on this machine");
        gid = static_cast<int>(entry->gr_gid);
    } else if (gid >= 0 && ::getgrgid(static_cast<gid_t>(gid))) {
        QSKIP("the group id has a name on this machine");
    }
    if (gid >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A uid of -1 leaves the owner as it is and changes only the group. Without root this may
        // fail, and the row is skipped.
        if (::chown(QFile::encodeName(path).constData(), static_cast<uid_t>(-1),
                    static_cast<gid_t>(gid)) != 0)
            QSKIP("cannot change a file's group here (not root)");
    }
    // An empty expectation covers both a group id with no name and a missing file.
    QCOMPARE(OpenFailure::GroupOf(path), expected);
    QCOMPARE(OpenFailure::GroupOf(link), expected); // through a comN link
}

int main(int argc, char** argv)
{
    // The helper's switch to nobody, when asked for, comes first. Exit status 3 tells the parent
    // the switch failed.
    if (!ChildProgram::DropToNobodyIfAsked())
        return 3;
    // Started again by a test as another program that holds a port.
    if (qEnvironmentVariableIsSet(kHoldComVariable))
        return HoldPortUntilEndOfInput(qEnvironmentVariableIntValue(kHoldComVariable));
    if (qEnvironmentVariableIsSet(kLockDeviceVariable))
        return LockOnGoUntilEndOfInput(qEnvironmentVariable(kLockDeviceVariable).toStdString());

    // The application object is created only for the test run, since QTest needs it.
    QCoreApplication app(argc, argv);
    TestCommOpen test;
    // The main source path is recorded, so QTest can find files relative to this source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_commopen.moc"
