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

} // namespace

class TestDiscoveryFailure : public QObject {
    Q_OBJECT

private slots:
    void init();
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
