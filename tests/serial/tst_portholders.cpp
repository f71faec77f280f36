// Ports other programs hold: a process that has the device open without any lock (found through
// /proc as fuser finds it), a terminal already in exclusive mode, a lock file naming a live
// process however its number is padded; each one busy, the holder named.
#include "serial/CComm.h"
#include "serial/PortHolders.h"
#include "serial/PosixSerialDevice.h"
#include "serial/ScopedFd.h"
#include "serial/UucpLock.h"
#include "support/PtyPair.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h> // environ, as the build defines _GNU_SOURCE

namespace {

// `sleep` holding a descriptor as its standard input, as minicom -o holds a port: no lock file, no
// advisory lock, no exclusive mode; or a pseudo-terminal's master and slave, as socat holds them.
class Holder {
public:
    // fd as its standard input, and outputFd (if not -1) as its standard output.
    explicit Holder(int fd, int outputFd = -1)
    {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fd, STDIN_FILENO);
        if (outputFd >= 0)
            ::posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        char program[] = "sleep";
        char seconds[] = "300";
        char* argv[] = {program, seconds, nullptr};
        if (::posix_spawnp(&m_pid, "sleep", &actions, nullptr, argv, environ) != 0)
            m_pid = 0;
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~Holder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
};

void MakeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestPortHolders : public QObject {
    Q_OBJECT
private slots:
    void holderFoundInProcessTree_data();
    void holderFoundInProcessTree();
    void portOpenInAnotherProgramIsBusy();
    void portInExclusiveModeIsBusy();
    void farSideOfAPseudoTerminalIsNoHolder();
    void portLeftInExclusiveModeSaysSo_data();
    void portLeftInExclusiveModeSaysSo();
    void lockOwnerIsRead_data();
    void lockOwnerIsRead();
    void lockHolderIsNamed();
};

void TestPortHolders::holderFoundInProcessTree_data()
{
    // A folder standing in for /proc: "<pid>/fd/<n>" links and "<pid>/comm".
    // "pid:fd target", "pid:comm name" or "pid:fdinfo/fd text"; INDEX is the pty's index.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("holderPid"); // 0: none
    QTest::addColumn<QString>("holderName");
    QTest::addColumn<int>("farSidePid"); // the pty master's holder; 0: none

    QTest::newRow("minicom holds it")
        << QStringList{"4321:0 /dev/null", "4321:5 DEVICE", "4321:comm minicom"} << 4321
        << "minicom" << 0;
    QTest::newRow("only other devices open")
        << QStringList{"77:0 /dev/null", "77:comm bash"} << 0 << "" << 0;
    QTest::newRow("this process itself")
        << QStringList{"SELF:3 DEVICE", "SELF:comm me"} << 0 << "" << 0;
    QTest::newRow("no name to read") << QStringList{"99:4 DEVICE"} << 99 << "" << 0;
    QTest::newRow("not a process folder")
        << QStringList{"self:3 DEVICE", "sys:3 DEVICE"} << 0 << "" << 0;
    // A pty's far side may keep its slave open: it is what the program talks to.
    const QStringList socat{"555:3 /dev/ptmx", "555:fdinfo/3 pos:\t0\ntty-index:\tINDEX\n",
                            "555:4 DEVICE", "555:comm socat"};
    QTest::newRow("socat holds the pty's master and its slave") << socat << 0 << "" << 555;
    QTest::newRow("the far side and minicom")
        << (socat + QStringList{"600:0 DEVICE", "600:comm minicom"}) << 600 << "minicom" << 555;
    QTest::newRow("another pty's master and this slave")
        << QStringList{"555:3 /dev/ptmx", "555:fdinfo/3 tty-index:\tOTHER\n", "555:4 DEVICE",
                       "555:comm socat"}
        << 555 << "socat" << 0;
}

void TestPortHolders::holderFoundInProcessTree()
{
    QFETCH(QStringList, entries);
    QFETCH(int, holderPid);
    QFETCH(QString, holderName);
    QFETCH(int, farSidePid);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    const QString index = QFileInfo(pty.SlavePath()).fileName();
    QTemporaryDir proc;
    for (QString entry : entries) {
        entry.replace(QLatin1String("SELF"), QString::number(::getpid()));
        entry.replace(QLatin1String("DEVICE"), pty.SlavePath());
        entry.replace(QLatin1String("OTHER"), QString::number(index.toInt() + 1));
        entry.replace(QLatin1String("INDEX"), index);
        const QString pid = entry.section(QLatin1Char(':'), 0, 0);
        const QString what = entry.section(QLatin1Char(':'), 1).section(QLatin1Char(' '), 0, 0);
        const QString value = entry.section(QLatin1Char(' '), 1);
        QVERIFY(QDir(proc.path()).mkpath(pid + QLatin1String("/fd")));
        QVERIFY(QDir(proc.path()).mkpath(pid + QLatin1String("/fdinfo")));
        if (what == QLatin1String("comm"))
            MakeFile(proc.filePath(pid + QLatin1String("/comm")), value.toUtf8() + '\n');
        else if (what.startsWith(QLatin1String("fdinfo/")))
            MakeFile(proc.filePath(pid + QLatin1Char('/') + what), value.toUtf8());
        else
            QVERIFY(QFile::link(value, proc.filePath(pid + QLatin1String("/fd/") + what)));
    }
    const std::optional<PortHolders::Holder> holder =
        PortHolders::FindForPath(QFile::encodeName(pty.SlavePath()).toStdString(),
                                 QFile::encodeName(proc.path()).toStdString());
    QCOMPARE(holder ? int(holder->pid) : 0, holderPid);
    if (holder)
        QCOMPARE(QString::fromStdString(holder->name), holderName);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(pty.SlavePath()).constData(), &info), 0);
    const std::optional<PortHolders::Holder> farSide =
        PortHolders::FarSide(info.st_rdev, QFile::encodeName(proc.path()).toStdString());
    QCOMPARE(farSide ? int(farSide->pid) : 0, farSidePid);
}

void TestPortHolders::portOpenInAnotherProgramIsBusy()
{
    PtyPair pty;
    QVERIFY(pty.IsValid());
    const QByteArray slave = QFile::encodeName(pty.SlavePath());
    std::optional<Holder> holder;
    {
        const ScopedFd fd(::open(slave.constData(), O_RDWR | O_NOCTTY));
        QVERIFY(fd.valid());
        holder.emplace(fd.get());
    }
    QVERIFY(holder->Pid() > 0);
    // The child may not have started yet: the holder shows up once it has.
    QTRY_VERIFY_WITH_TIMEOUT(PortHolders::FindForPath(slave.toStdString()).has_value(), 10000);

    // The link reports it with the holder on the message's second line.
    CComm comm;
    comm.SetDeviceOpener([&](int comNumber, serial::OpenFailure& failure) {
        return CComm::OpenDevice(comNumber, pty.SlavePath(), failure);
    });
    LineConfig config{};
    config.byPort = 5;
    config.byByteSize = 8;
    config.dwBaudRate = 115200;
    QCOMPARE(comm.OpenPort(&config), 0);
    QCOMPARE(comm.LastOpenFailure().Why(), serial::OpenFailure::Cause::Busy);
    const QStringList lines = comm.LastOpenFailure().Text().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Please check COM5 is aleady open!!!"));
    QVERIFY2(
        lines.value(1).endsWith(QStringLiteral("held by process %1 (sleep)").arg(holder->Pid())),
        qPrintable(lines.value(1)));
    // Nothing reached the line: the open itself was never made.
    QCOMPARE(pty.Receive(50), QByteArray());
}

void TestPortHolders::portInExclusiveModeIsBusy()
{
    // This process's own descriptor is not counted as a holder, so only the exclusive mode it set
    // stands in the way (root would pass it).
    PtyPair pty;
    QVERIFY(pty.IsValid());
    const QByteArray slave = QFile::encodeName(pty.SlavePath());
    const ScopedFd other(::open(slave.constData(), O_RDWR | O_NOCTTY));
    QVERIFY(other.valid());
    QVERIFY(::ioctl(other.get(), TIOCEXCL) == 0);
    errno = 0;
    QVERIFY(!PosixSerialDevice::Open(slave.toStdString()));
    QCOMPARE(errno, EBUSY);
    QVERIFY(::ioctl(other.get(), TIOCNXCL) == 0);
    QVERIFY(PosixSerialDevice::Open(slave.toStdString()));
}

void TestPortHolders::farSideOfAPseudoTerminalIsNoHolder()
{
    // A virtual pair as socat makes it: one program holds the master and keeps the slave open.
    int master = -1;
    int slave = -1;
    char name[128] = {};
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    const QByteArray path(name);
    std::optional<Holder> socat;
    {
        const ScopedFd masterFd(master), slaveFd(slave);
        socat.emplace(master, slave);
    }
    QVERIFY(socat->Pid() > 0);
    struct stat info {};
    QCOMPARE(::stat(path.constData(), &info), 0);
    QTRY_VERIFY_WITH_TIMEOUT(PortHolders::FarSide(info.st_rdev).has_value(), 10000);
    QCOMPARE(PortHolders::FarSide(info.st_rdev)->pid, socat->Pid());
    QVERIFY(!PortHolders::Find(info.st_rdev));
    // The link opens it and talks to the far side.
    serial::OpenFailure failure;
    std::unique_ptr<SerialDevice> device = CComm::OpenDevice(0, QString::fromLatin1(path), failure);
    QVERIFY2(device, qPrintable(failure.Text()));
}

void TestPortHolders::portLeftInExclusiveModeSaysSo_data()
{
    QTest::addColumn<bool>("farSideKnown"); // another process holds the master, else this one
    QTest::newRow("the far side is another program") << true;
    QTest::newRow("the far side is this program") << false;
}

void TestPortHolders::portLeftInExclusiveModeSaysSo()
{
    QFETCH(bool, farSideKnown);
    int master = -1;
    int slave = -1;
    char name[128] = {};
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    const QString path = QString::fromLatin1(name);
    ScopedFd masterFd(master);
    std::optional<Holder> farSide;
    {
        // A program sets exclusive mode and ends without clearing it, as one killed does: the
        // flag stays with the pseudo-terminal as long as its master is open.
        const ScopedFd slaveFd(slave);
        QCOMPARE(::ioctl(slave, TIOCEXCL), 0);
    }
    struct stat info {};
    QCOMPARE(::stat(name, &info), 0);
    if (farSideKnown) {
        farSide.emplace(master);
        masterFd.Reset();
        QTRY_VERIFY_WITH_TIMEOUT(PortHolders::FarSide(info.st_rdev).has_value(), 10000);
    }

    serial::OpenFailure failure;
    QVERIFY(!CComm::OpenDevice(5, path, failure));
    QCOMPARE(failure.Why(), serial::OpenFailure::Cause::Busy);
    QVERIFY(failure.LeftExclusive());
    QString expected = QStringLiteral("Please check COM5 is aleady open!!!\n%1 is in exclusive "
                                      "mode, yet no program this user can see has it open: one "
                                      "that ended or was killed left it so.")
                           .arg(path);
    expected += farSideKnown ? QStringLiteral(" Restarting the program on its other side, process "
                                              "%1 (sleep), clears it.")
                                   .arg(farSide->Pid())
                             : QStringLiteral(" Closing the program that made it, or unplugging "
                                              "it, clears it.");
    QCOMPARE(failure.Text(), expected);
}

void TestPortHolders::lockOwnerIsRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("owner"); // 0: no valid lock
    QTest::newRow("ten characters, blank padded") << QByteArray("      1234\n") << 1234;
    QTest::newRow("zero padded to eleven") << QByteArray("00000001234\n") << 1234;
    QTest::newRow("zeros beyond eleven") << QByteArray("0000000000000000001234\n") << 1234;
    QTest::newRow("blanks beyond eleven") << QByteArray("                  1234\n") << 1234;
    QTest::newRow("zeros and blanks") << QByteArray("   00001234  \n") << 1234;
    QTest::newRow("beyond the pid range") << QByteArray("99999999999999\n") << 0;
    QTest::newRow("only zeros") << QByteArray("0000000000\n") << 0;
}

void TestPortHolders::lockOwnerIsRead()
{
    QFETCH(QByteArray, content);
    QFETCH(int, owner);
    const std::optional<pid_t> parsed = UucpLock::ParseOwner(content.toStdString());
    QCOMPARE(parsed ? int(*parsed) : 0, owner);
}

void TestPortHolders::lockHolderIsNamed()
{
    // A lock file naming a live program, its number zero-padded beyond the usual width.
    PtyPair pty;
    QVERIFY(pty.IsValid());
    const ScopedFd nothing(::open("/dev/null", O_RDONLY));
    Holder holder(nothing.get());
    QVERIFY(holder.Pid() > 0);
    QTemporaryDir locks;
    const std::string slave = QFile::encodeName(pty.SlavePath()).toStdString();
    MakeFile(QDir(locks.path()).filePath(QString::fromStdString(UucpLock::LockFileName(slave))),
             QByteArray("0000000000") + QByteArray::number(holder.Pid()) + '\n');
    QTRY_COMPARE_WITH_TIMEOUT(PortHolders::ProcessName(holder.Pid()), std::string("sleep"), 10000);
    PosixSerialDevice::BusyReason found;
    errno = 0;
    QVERIFY(!PosixSerialDevice::Open(slave, QFile::encodeName(locks.path()).toStdString(), &found));
    QCOMPARE(errno, EBUSY);
    QVERIFY(found.holder);
    QCOMPARE(found.holder->pid, holder.Pid());
    QCOMPARE(found.holder->name, std::string("sleep"));
}

QTEST_GUILESS_MAIN(TestPortHolders)
#include "tst_portholders.moc"
