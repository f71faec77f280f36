// What the command line says when the ports of the machine cannot all be told: a ports folder (the
// comN links) or a tty class that is there but cannot be read, and a port index in config.ini past
// every COM number. The built program, with no display, against a device tree of the test's own
// with no port of the machine in it, and pseudo-terminals as the comN links. Failures that root
// never meets (no permission) or that are hard to aim (no descriptor left) come from the failing
// C call library.
#include "support/FarSide.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kRunTimeoutMs = 60000;
// Its default device, /dev/ttyXRUSB29, is on no test machine: a fallback to it opens nothing.
constexpr int kFarCom = 254;

using program_run::Result;

enum class Folder { Missing, NoPermission, NoDescriptor, NotAFolder, Readable };

} // namespace

Q_DECLARE_METATYPE(Folder)

class TestDiscoveryFailure : public QObject {
    Q_OBJECT

private slots:
    void init();
    void portsFolder_data();
    void portsFolder();
    void ttyClass_data();
    void ttyClass();
    void ttyClass_findAndAllGoOnWithTheLinks();
    void portIndexPastTheMap_data();
    void portIndexPastTheMap();

private:
    QString Path(const QString& relative) const { return m_dir->filePath(relative); }
    QDir Ports() const { return QDir(Path("ports")); }
    // The sandbox's environment, with a device tree that has an empty tty class.
    QProcessEnvironment Environment() const;
    Result RunProgram(const QStringList& arguments, const QProcessEnvironment& env) const
    {
        return program_run::Run(*m_dir, arguments, env, kRunTimeoutMs);
    }
    static QByteArray Device(FarSide& far)
    {
        return QFileInfo(far.Pty().SlavePath()).canonicalFilePath().toUtf8();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDiscoveryFailure::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(program_run::MakeFolders(*m_dir));
    QVERIFY(QDir(Path(".")).mkpath("sys/class/tty"));
}

QProcessEnvironment TestDiscoveryFailure::Environment() const
{
    QProcessEnvironment env = program_run::Environment(*m_dir);
    env.insert("ORBEX_SYSFS_ROOT", Path("sys"));
    return env;
}

void TestDiscoveryFailure::portsFolder_data()
{
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<QByteArray>("reason"); // empty: the folder is no failure
    QTest::newRow("missing: no links, numbers by kernel name") << Folder::Missing << QByteArray();
    QTest::newRow("no permission") << Folder::NoPermission << QByteArray("Permission denied");
    QTest::newRow("out of descriptors")
        << Folder::NoDescriptor << QByteArray("Too many open files");
    QTest::newRow("not a folder") << Folder::NotAFolder << QByteArray("Not a directory");
    QTest::newRow("readable") << Folder::Readable << QByteArray();
}

// A ports folder that is there but cannot be read is said, with its reason, by `ports` and by an
// open of COMn, which never falls back to the number's kernel device: a comN in the folder may
// name another one.
void TestDiscoveryFailure::portsFolder()
{
    QFETCH(Folder, folder);
    QFETCH(QByteArray, reason);
    if (QFileInfo::exists(QStringLiteral("/dev/ttyXRUSB29")))
        QSKIP("this machine has a device of COM254's kernel name");
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(Ports(), kFarCom));
    QProcessEnvironment env = Environment();
    QString folderPath = Ports().path();
    if (folder == Folder::Missing) {
        folderPath = Path("absent");
    } else if (folder == Folder::NotAFolder) {
        folderPath = Path("a-file");
        QFile file(folderPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (folder != Folder::Readable) {
        env = program_run::FailingCall(env, "opendir", folderPath, 0,
                                       folder == Folder::NoPermission ? "EACCES" : "EMFILE");
    }
    env.insert("ORBEX_PORTS_DIR", folderPath);

    const Result listing = RunProgram({"ports"}, env);
    const Result open =
        RunProgram({"configure", "--defaults", "--port", QString("COM%1").arg(kFarCom)}, env);

    const QByteArray openFailed = QByteArray("Please check COM254 is aleady open!!!\n");
    if (reason.isEmpty()) {
        QCOMPARE(listing.err, QByteArray());
        QCOMPARE(listing.exitCode, 0);
        if (folder == Folder::Readable) {
            QVERIFY2(listing.out.startsWith("COM254\t" + Device(module) + '\t'),
                     listing.out.constData());
            QCOMPARE(open.exitCode, 0);
            QVERIFY(!module.Received().isEmpty());
        } else {
            QCOMPARE(listing.out, QByteArray());
            QCOMPARE(open.exitCode, 3);
            QVERIFY2(open.err.startsWith(openFailed + "No device is connected as COM254."),
                     open.err.constData());
        }
        return;
    }
    const QByteArray path = QFile::encodeName(folderPath);
    QCOMPARE(listing.out, QByteArray());
    QCOMPARE(listing.err, "The ports folder " + path + " cannot be read: " + reason + ".\n");
    QCOMPARE(listing.exitCode, 3);
    QCOMPARE(open.err, openFailed + "The ports folder " + path + " cannot be read (" + reason +
                           "), so the device of COM254 cannot be told; no other device is "
                           "opened in its place.\n");
    QCOMPARE(open.exitCode, 3);
    QVERIFY(module.Received().isEmpty());
}

void TestDiscoveryFailure::ttyClass_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QByteArray>("failure"); // the window's text, then the cause; empty: none
    QTest::newRow("no permission")
        << "no permission"
        << QByteArray("SetupDiGetClassDevs failed. (err=d)\nTREE cannot be read: Permission "
                      "denied. Only the comN links of the ports folder are listed.\n");
    QTest::newRow("not a folder")
        << "not a folder"
        << QByteArray("SetupDiGetClassDevs failed. (err=14)\nTREE cannot be read: Not a "
                      "directory. Only the comN links of the ports folder are listed.\n");
    QTest::newRow("missing") << "missing"
                             << QByteArray("SetupDiGetClassDevs failed. (err=2)\nTREE cannot be "
                                           "read: No such file or directory. Only the comN links "
                                           "of the ports folder are listed.\n");
    QTest::newRow("readable") << "readable" << QByteArray();
}

// A tty class that cannot be read is named as the Port Setting dialog names it, with its cause;
// the comN links are still listed, and the status says the listing is not whole.
void TestDiscoveryFailure::ttyClass()
{
    QFETCH(QString, state);
    QFETCH(QByteArray, failure);
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(Ports(), 5));
    const QString classDir = Path("sys/class/tty");
    QProcessEnvironment env = Environment();
    if (state == "no permission") {
        env = program_run::FailingCall(env, "opendir", classDir, 0, "EACCES");
    } else if (state != "readable") {
        QVERIFY(QDir(classDir).removeRecursively());
        if (state == "not a folder") {
            QFile file(classDir);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    failure.replace("TREE", QFile::encodeName(classDir));

    const Result result = RunProgram({"ports"}, env);
    QVERIFY2(result.out.startsWith("COM5\t" + Device(module) + '\t'), result.out.constData());
    QCOMPARE(result.out.count('\n'), 1);
    QCOMPARE(result.err, failure);
    QCOMPARE(result.exitCode, failure.isEmpty() ? 0 : 3);
}

// find and configure --all say the failure, then go on with the comN links; --all, which cannot
// have reached every port, ends with status 3, and find's answer stands.
void TestDiscoveryFailure::ttyClass_findAndAllGoOnWithTheLinks()
{
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(Ports(), 5));
    const QString classDir = Path("sys/class/tty");
    const QProcessEnvironment env =
        program_run::FailingCall(Environment(), "opendir", classDir, 0, "EACCES");
    const QByteArray failure = "SetupDiGetClassDevs failed. (err=d)\n" +
                               QFile::encodeName(classDir) +
                               " cannot be read: Permission denied. Only the comN links of the "
                               "ports folder are listed.\n";

    const Result found = RunProgram({"find", "--rates", "115200"}, env);
    QVERIFY2(found.err.startsWith(failure), found.err.constData());
    QVERIFY2(found.out.startsWith("COM5\t" + Device(module) + "\tfound\t115200\t"),
             found.out.constData());
    QCOMPARE(found.exitCode, 0);

    const Result all = RunProgram({"configure", "--all", "--power", "03"}, env);
    QVERIFY2(all.err.startsWith(failure), all.err.constData());
    QVERIFY2(all.out.startsWith("COM5\t" + Device(module) + "\tacknowledged"), all.out.constData());
    QVERIFY(module.Received().endsWith("ORBEXPW03\n"));
    QCOMPARE(all.exitCode, 3);
}

void TestDiscoveryFailure::portIndexPastTheMap_data()
{
    QTest::addColumn<QByteArray>("value"); // config.ini's PORT
    QTest::addColumn<qint64>("com");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("253: COM254, the last") << QByteArray("253") << qint64(254) << 0;
    QTest::newRow("254: COM255, past the map") << QByteArray("254") << qint64(255) << 3;
    QTest::newRow("255") << QByteArray("255") << qint64(256) << 3;
    QTest::newRow("the largest int: one past it")
        << QByteArray("2147483647") << qint64(2147483648) << 3;
    QTest::newRow("past the int range: saturates")
        << QByteArray("99999999999") << qint64(2147483648) << 3;
    QTest::newRow("negative: the default, COM1") << QByteArray("-1") << qint64(1) << 0;
    QTest::newRow("no number: atoi's 0, COM1") << QByteArray("junk") << qint64(1) << 0;
}

// The port config.ini names is the COM number one past its index, however large: in the JSON and
// the message, never one wrapped around the int range; past COM254 no port opens (and none is
// recorded).
void TestDiscoveryFailure::portIndexPastTheMap()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, com);
    QFETCH(int, exitCode);
    FarSide first(FarSide::Mode::Module);
    FarSide last(FarSide::Mode::Module);
    QVERIFY(first.Pty().MapAs(Ports(), 1)); // COM1 is never the machine's ttyS0 here
    QVERIFY(last.Pty().MapAs(Ports(), kFarCom));
    QFile ini(Path("work/config.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("PORT\t" + value + "\r\n");
    ini.close();

    const Result result = RunProgram({"configure", "--defaults", "--json"}, Environment());
    QCOMPARE(result.exitCode, exitCode);
    const QJsonObject object = QJsonDocument::fromJson(result.out.trimmed()).object();
    QCOMPARE(object.value("com").toInteger(), com);
    if (exitCode == 0) {
        const QByteArrayList lines = program_run::RecordLines(*m_dir);
        QCOMPARE(lines.size(), 2); // the heading and this run
        QCOMPARE(lines[1].split(',').value(2), QByteArray::number(com));
    } else {
        QVERIFY2(result.err.startsWith(
                     QStringLiteral("Please check COM%1 is aleady open!!!\n").arg(com).toUtf8()),
                 result.err.constData());
    }
    // Only the port asked for is reached.
    const bool firstAsked = com == 1;
    const bool lastAsked = com == kFarCom;
    QCOMPARE(first.Received().isEmpty(), !firstAsked);
    QCOMPARE(last.Received().isEmpty(), !lastAsked);
}

QTEST_GUILESS_MAIN(TestDiscoveryFailure)
#include "tst_discoveryfailure.moc"
