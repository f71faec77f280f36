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
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h> // environ, as the build defines _GNU_SOURCE

namespace {

// `sleep` holding a descriptor as its standard input, as minicom -o holds a port: no lock file, no
// advisory lock, no exclusive mode.
class Holder {
public:
    explicit Holder(int fd)
    {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fd, STDIN_FILENO);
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
    void lockOwnerIsRead_data();
    void lockOwnerIsRead();
    void lockHolderIsNamed();
};

void TestPortHolders::holderFoundInProcessTree_data()
{
    // A folder standing in for /proc: "<pid>/fd/<n>" links and "<pid>/comm".
    QTest::addColumn<QStringList>("entries"); // "pid:fd target" or "pid:comm name"
    QTest::addColumn<int>("holderPid");       // 0: none
    QTest::addColumn<QString>("holderName");

    QTest::newRow("minicom holds it")
        << QStringList{"4321:0 /dev/null", "4321:5 DEVICE", "4321:comm minicom"} << 4321
        << "minicom";
    QTest::newRow("only other devices open")
        << QStringList{"77:0 /dev/null", "77:comm bash"} << 0 << "";
    QTest::newRow("this process itself") << QStringList{"SELF:3 DEVICE", "SELF:comm me"} << 0 << "";
    QTest::newRow("no name to read") << QStringList{"99:4 DEVICE"} << 99 << "";
    QTest::newRow("not a process folder")
        << QStringList{"self:3 DEVICE", "sys:3 DEVICE"} << 0 << "";
}

void TestPortHolders::holderFoundInProcessTree()
{
    QFETCH(QStringList, entries);
    QFETCH(int, holderPid);
    QFETCH(QString, holderName);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    QTemporaryDir proc;
    for (QString entry : entries) {
        entry.replace(QLatin1String("SELF"), QString::number(::getpid()));
        entry.replace(QLatin1String("DEVICE"), pty.SlavePath());
        const QString pid = entry.section(QLatin1Char(':'), 0, 0);
        const QString what = entry.section(QLatin1Char(':'), 1).section(QLatin1Char(' '), 0, 0);
        const QString value = entry.section(QLatin1Char(' '), 1);
        QVERIFY(QDir(proc.path()).mkpath(pid + QLatin1String("/fd")));
        if (what == QLatin1String("comm"))
            MakeFile(proc.filePath(pid + QLatin1String("/comm")), value.toUtf8() + '\n');
        else
            QVERIFY(QFile::link(value, proc.filePath(pid + QLatin1String("/fd/") + what)));
    }
    const std::optional<PortHolders::Holder> holder =
        PortHolders::FindForPath(QFile::encodeName(pty.SlavePath()).toStdString(),
                                 QFile::encodeName(proc.path()).toStdString());
    QCOMPARE(holder ? int(holder->pid) : 0, holderPid);
    if (holder)
        QCOMPARE(QString::fromStdString(holder->name), holderName);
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
        std::optional<PortHolders::Holder> found;
        std::unique_ptr<PosixSerialDevice> device =
            PosixSerialDevice::Open(slave.toStdString(), UucpLock::DefaultLockDir(), &found);
        if (!device) {
            failure = serial::OpenFailure::FromErrno(comNumber, pty.SlavePath(), errno);
            if (found)
                failure.SetHolder(found->pid, QString::fromStdString(found->name));
        }
        return std::unique_ptr<SerialDevice>(std::move(device));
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
    std::optional<PortHolders::Holder> found;
    errno = 0;
    QVERIFY(!PosixSerialDevice::Open(slave, QFile::encodeName(locks.path()).toStdString(), &found));
    QCOMPARE(errno, EBUSY);
    QVERIFY(found);
    QCOMPARE(found->pid, holder.Pid());
    QCOMPARE(found->name, std::string("sleep"));
}

QTEST_GUILESS_MAIN(TestPortHolders)
#include "tst_portholders.moc"
