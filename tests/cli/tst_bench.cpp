// orbex-util configure on many ports at once, as a production bench runs it: the built program
// against several pseudo-terminals in one command, each far side a module that answers, stays
// silent, is held by another program or goes away.
#include "support/FarSide.h"
#include "support/PacingCheck.h"
#include "support/ProgramRun.h"

#include "serial/PosixSerialDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

namespace {

constexpr int kRunTimeoutMs = 60000;
// Two commands: pauses after characters and after a command, in little more than two seconds.
const QByteArray kTwoCommands = "ORBEXPW03\nORBEXCH00\n";

using program_run::Result;

// The JSON Lines of standard output by COM number; a line that is no object fails the test.
std::map<int, QList<QJsonObject>> ParseLines(const QByteArray& out)
{
    std::map<int, QList<QJsonObject>> byPort;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            QTest::qFail(("not a JSON object: " + line).constData(), __FILE__, __LINE__);
            return {};
        }
        const QJsonObject object = document.object();
        byPort[object["com"].toInt()] << object;
    }
    return byPort;
}

QStringList Commands(const QJsonObject& object)
{
    QStringList commands;
    for (const auto& value : object["commands"].toArray())
        commands << value.toString();
    return commands;
}

} // namespace

class TestBench : public QObject {
    Q_OBJECT

private slots:
    void init();
    void manyPorts_eachItsOwnRunRecordAndPauses();
    void exitStatus_aLostPortBeforeASilentOne();
    void exitStatus_aFailedWriteAfterALostPort_data();
    void exitStatus_aFailedWriteAfterALostPort();
    void repeat_aRepluggedPortGoesOnAlone();
    void repeat_aPortThatCannotBeOpenedAgainSaysWhy();
    void demo_configuresEverySimulatedModule();
    void all_skipsABusyPort_statusByPriority_data();
    void all_skipsABusyPort_statusByPriority();
    void json_sendAndFind_data();
    void json_sendAndFind();
    void oneDeviceNamedTwice_runsOnce_data();
    void oneDeviceNamedTwice_runsOnce();
    void silentAfterTheFirstAnswer_isNotAcknowledged_data();
    void silentAfterTheFirstAnswer_isNotAcknowledged();
    void linkChangedDuringTheRun_theOpenedDeviceIsNamed_data();
    void linkChangedDuringTheRun_theOpenedDeviceIsNamed();

private:
    QDir Ports() const { return QDir(m_dir->filePath("ports")); }
    Result RunProgram(const QStringList& arguments,
                      program_run::Pauses pauses = program_run::Pauses::Short) const
    {
        return program_run::Run(*m_dir, arguments, program_run::Environment(*m_dir), kRunTimeoutMs,
                                pauses);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestBench::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(program_run::MakeFolders(*m_dir));
}

void TestBench::manyPorts_eachItsOwnRunRecordAndPauses()
{
    FarSide answering(FarSide::Mode::Module);
    FarSide silent(FarSide::Mode::Silent);
    FarSide held(FarSide::Mode::Module);
    FarSide vanishing(FarSide::Mode::HangUpAfterFirstByte);
    QVERIFY(answering.Pty().MapAs(Ports(), 5));
    QVERIFY(silent.Pty().MapAs(Ports(), 6));
    QVERIFY(held.Pty().MapAs(Ports(), 7));
    QVERIFY(vanishing.Pty().MapAs(Ports(), 8));
    // Another program has COM7.
    const std::unique_ptr<PosixSerialDevice> other =
        PosixSerialDevice::Open(QFile::encodeName(held.Pty().SlavePath()).toStdString());
    QVERIFY(other);

    // The real pauses: each port's pacing is checked.
    const Result result =
        RunProgram({"configure", "--power", "03", "--channel", "00", "--json", "--port", "COM5",
                    "--port", "COM6", "--port", "COM7", "--port", "COM8"},
                   program_run::Pauses::Real);
    // A port that could not be opened comes first.
    QCOMPARE(result.exitCode, 3);
    QVERIFY2(result.err.contains("4 ports: 1 acknowledged, 2 not acknowledged (1 lost), 1 busy"),
             result.err.constData());

    std::map<int, QList<QJsonObject>> byPort = ParseLines(result.out);
    QCOMPARE(byPort.size(), size_t(4));
    for (int com : {5, 6, 7, 8})
        QCOMPARE(byPort[com].size(), 1);
    const QJsonObject com5 = byPort[5].first();
    QCOMPARE(com5["verdict"].toString(), "acknowledged");
    QCOMPARE(com5["path"].toString(), QFileInfo(answering.Pty().SlavePath()).canonicalFilePath());
    QCOMPARE(com5["line"].toString(), "115200 8N1, no flow control");
    QCOMPARE(Commands(com5).join('\n') + '\n', QString::fromLatin1(kTwoCommands));
    QVERIFY(com5["received"].toString().startsWith("MOD OK PW03\n"));
    QCOMPARE(byPort[6].first()["verdict"].toString(), "not acknowledged");
    QCOMPARE(Commands(byPort[6].first()).size(), 2);
    QCOMPARE(byPort[7].first()["verdict"].toString(), "busy");
    QCOMPARE(byPort[8].first()["verdict"].toString(), "port lost");
    QVERIFY(Commands(byPort[8].first()).isEmpty());

    // Every port that ran has its own paced run, whatever the others did meanwhile.
    QCOMPARE(answering.Received(), kTwoCommands);
    QCOMPARE(silent.Received(), kTwoCommands);
    QTest::qWait(50);
    QVERIFY(held.Received().isEmpty());
    // Four links, their watchers and far sides share the cores: stamps are late more often.
    constexpr int kLateStampsForgiven = 6;
    for (const FarSide* far : {&answering, &silent}) {
        const QString fault = pacing_check::Fault(far->Bytes(), kLateStampsForgiven);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // One record line for each port that ran, none for the held one.
    const QByteArrayList lines = program_run::RecordLines(*m_dir);
    QCOMPARE(lines.size(), 4);
    QByteArrayList ports;
    for (const QByteArray& line : lines.mid(1))
        ports << line.mid(line.indexOf(",command line,") + 14, 2);
    std::sort(ports.begin(), ports.end());
    QCOMPARE(ports, (QByteArrayList{"5,", "6,", "8,"}));
}

void TestBench::exitStatus_aLostPortBeforeASilentOne()
{
    FarSide answering(FarSide::Mode::Module);
    FarSide silent(FarSide::Mode::Silent);
    FarSide vanishing(FarSide::Mode::HangUpAfterFirstByte);
    QVERIFY(answering.Pty().MapAs(Ports(), 5));
    QVERIFY(silent.Pty().MapAs(Ports(), 6));
    QVERIFY(vanishing.Pty().MapAs(Ports(), 8));
    const Result result = RunProgram(
        {"configure", "--power", "03", "--port", "COM5", "--port", "COM6", "--port", "COM8"});
    QCOMPARE(result.exitCode, 4);
    // One line per port as it finishes: COM number, device, verdict, first answer line.
    const QByteArray device5 = QFileInfo(answering.Pty().SlavePath()).canonicalFilePath().toUtf8();
    QVERIFY2(result.out.contains("COM5\t" + device5 + "\tacknowledged\tMOD OK PW03\n"),
             result.out.constData());
    QVERIFY2(result.out.contains("\tnot acknowledged\n") && result.out.contains("\tport lost\n"),
             result.out.constData());
    QCOMPARE(result.out.count('\n'), 3);
}

// A port whose writes fail (a call made to fail in the program, on that port alone) stops its
// own run and no other: its line says so, and the status tells it after a lost port, before a
// silent one.
void TestBench::exitStatus_aFailedWriteAfterALostPort_data()
{
    QTest::addColumn<bool>("withLostPort");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a failed write and a silent module") << false << 5;
    QTest::newRow("a lost port as well") << true << 4;
}

void TestBench::exitStatus_aFailedWriteAfterALostPort()
{
    QFETCH(bool, withLostPort);
    QFETCH(int, exitCode);
    FarSide answering(FarSide::Mode::Module);
    FarSide silent(FarSide::Mode::Silent);
    FarSide failing(FarSide::Mode::Module);
    FarSide vanishing(FarSide::Mode::HangUpAfterFirstByte);
    QVERIFY(answering.Pty().MapAs(Ports(), 5));
    QVERIFY(silent.Pty().MapAs(Ports(), 6));
    QVERIFY(failing.Pty().MapAs(Ports(), 7));
    QVERIFY(vanishing.Pty().MapAs(Ports(), 8));
    QStringList arguments{"configure", "--power", "03",     "--port", "COM5",
                          "--port",    "COM6",    "--port", "COM7"};
    if (withLostPort)
        arguments << "--port"
                  << "COM8";
    const Result result =
        program_run::Run(*m_dir, arguments,
                         program_run::FailingCall(program_run::Environment(*m_dir), "write",
                                                  failing.Pty().SlavePath(), 3, "ENOSPC"),
                         kRunTimeoutMs);
    QCOMPARE(result.exitCode, exitCode);
    const QByteArray device7 = QFileInfo(failing.Pty().SlavePath()).canonicalFilePath().toUtf8();
    QVERIFY2(result.out.contains("COM7\t" + device7 + "\twrite failed\n"), result.out.constData());
    QVERIFY2(result.out.contains("\tacknowledged\tMOD OK PW03\n") &&
                 result.out.contains("\tnot acknowledged\n"),
             result.out.constData());
    QVERIFY2(result.err.contains("COM7: write failed: No space left on device; the run stopped, 0 "
                                 "commands sent\n") &&
                 result.err.contains("(1 stopped by a failed write)"),
             result.err.constData());
    // The others got their whole run.
    QCOMPARE(answering.Received(), QByteArray("ORBEXPW03\n"));
    QCOMPARE(silent.Received(), QByteArray("ORBEXPW03\n"));
    QTRY_COMPARE(failing.Received(), QByteArray("ORB"));
}

void TestBench::repeat_aRepluggedPortGoesOnAlone()
{
    auto first = std::make_unique<FarSide>(FarSide::Mode::Module);
    FarSide second(FarSide::Mode::Module);
    QVERIFY(first->Pty().MapAs(Ports(), 5));
    QVERIFY(second.Pty().MapAs(Ports(), 6));
    QProcess process;
    program_run::Start(
        process, *m_dir,
        {"configure", "--repeat", "--json", "--power", "03", "--port", "COM5", "--port", "COM6"},
        program_run::Environment(*m_dir));
    QVERIFY(process.waitForStarted());
    QByteArray out, err;
    // Waits until port `com` has reported module `module`.
    auto waitFor = [&](int com, int module) {
        const QByteArray mark = QString("\"com\":%1,").arg(com).toUtf8();
        const QByteArray number = QString("\"module\":%1,").arg(module).toUtf8();
        return program_run::ReadUntil(
            process, out, err,
            [&] {
                for (const QByteArray& line : out.split('\n')) {
                    if (line.contains(mark) && line.contains(number))
                        return true;
                }
                return false;
            },
            kRunTimeoutMs);
    };
    QVERIFY2(waitFor(5, 1) && waitFor(6, 1), out.constData());

    // COM5's adapter is pulled with its module and another comes in its place: COM5 goes on by
    // itself, COM6 keeps waiting for Enter.
    QVERIFY(QFile::remove(Ports().filePath("com5")));
    QTest::qWait(600);
    first = std::make_unique<FarSide>(FarSide::Mode::Module);
    QVERIFY(first->Pty().MapAs(Ports(), 5));
    QVERIFY2(waitFor(5, 2), (out + err).constData());
    QCOMPARE(second.Received(), QByteArray("ORBEXPW03\n"));

    // Enter: the next module on every port that waits.
    process.write("\n");
    QVERIFY2(waitFor(6, 2) && waitFor(5, 3), (out + err).constData());

    // The end of input ends the series; the summary counts every port.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();
    QVERIFY2(err.contains("2 ports: configured 5, acknowledged 5, not acknowledged 0"),
             err.constData());
    QCOMPARE(process.exitCode(), 0);
    for (const auto& [com, objects] : ParseLines(out)) {
        for (const QJsonObject& object : objects)
            QCOMPARE(object["verdict"].toString(), "acknowledged");
    }
    QCOMPARE(program_run::RecordLines(*m_dir).size(), 6);
}

// Between two modules a port that is there but cannot be opened again (another program has taken
// it) says why, as a port of its own says it, and takes the next Enter once it is free.
void TestBench::repeat_aPortThatCannotBeOpenedAgainSaysWhy()
{
    FarSide first(FarSide::Mode::Module);
    FarSide second(FarSide::Mode::Module);
    QVERIFY(first.Pty().MapAs(Ports(), 5));
    QVERIFY(second.Pty().MapAs(Ports(), 6));
    QProcess process;
    program_run::Start(
        process, *m_dir,
        {"configure", "--repeat", "--json", "--power", "03", "--port", "COM5", "--port", "COM6"},
        program_run::Environment(*m_dir));
    QVERIFY(process.waitForStarted());
    QByteArray out, err;
    // Reads the program's output until `done` holds.
    auto waitUntil = [&](const std::function<bool()>& done) {
        return program_run::ReadUntil(process, out, err, done, kRunTimeoutMs);
    };
    auto modules = [&](int number) {
        return out.count(QString("\"module\":%1,").arg(number).toUtf8());
    };
    QVERIFY2(waitUntil([&] { return modules(1) == 2; }), out.constData());

    // Another program takes COM5 while its module is changed (once the bench has let it go: it
    // tells the result a moment before).
    std::unique_ptr<PosixSerialDevice> other;
    QTRY_VERIFY_WITH_TIMEOUT(
        (other = PosixSerialDevice::Open(QFile::encodeName(first.Pty().SlavePath()).toStdString())),
        kRunTimeoutMs);
    process.write("\n");
    QVERIFY2(waitUntil([&] { return err.contains("Please check COM5 is aleady open!!!"); }),
             err.constData());
    QVERIFY2(waitUntil([&] { return modules(2) == 1; }), out.constData());
    QCOMPARE(first.Received(), QByteArray("ORBEXPW03\n"));

    // Free again: the next Enter reaches it.
    other.reset();
    process.write("\n");
    QVERIFY2(waitUntil([&] { return modules(2) == 2 && modules(3) == 1; }), out.constData());
    QCOMPARE(first.Received(), QByteArray("ORBEXPW03\nORBEXPW03\n"));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    err += process.readAllStandardError();
    QVERIFY2(err.contains("2 ports: configured 5, acknowledged 5, not acknowledged 0"),
             err.constData());
    QCOMPARE(process.exitCode(), 0);
}

void TestBench::demo_configuresEverySimulatedModule()
{
    // A demo records only where --record names a file.
    const Result result = RunProgram({"--demo=3", "configure", "--all", "--defaults", "--record",
                                      m_dir->filePath("data/orbex-util/record.csv")});
    QCOMPARE(result.exitCode, 0);
    for (const char* com : {"COM1\t", "COM2\t", "COM3\t"}) {
        QVERIFY2(result.out.contains(com), result.out.constData());
    }
    QCOMPARE(result.out.count("\tacknowledged\tMOD OK PW03\n"), 3);
    QVERIFY2(result.err.contains("3 ports: 3 acknowledged, 0 not acknowledged"),
             result.err.constData());
    QCOMPARE(program_run::RecordLines(*m_dir).size(), 4);
}

// --all on a device tree of the test's own (an empty tty class: only the comN links are listed,
// never a port of this machine). A busy port is skipped and reported; the status is the first that
// applies of 3 (a port that could not be opened), 4 (one lost) and 1 (one silent).
void TestBench::all_skipsABusyPort_statusByPriority_data()
{
    QTest::addColumn<QStringList>("others"); // COM5 and COM6, beside the busy COM7
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("summary");
    QTest::newRow("0: the others acknowledge")
        << QStringList{"answering", "answering"} << 0
        << QByteArray("3 ports: 2 acknowledged, 0 not acknowledged, 1 busy (skipped)");
    QTest::newRow("1: one is silent")
        << QStringList{"answering", "silent"} << 1
        << QByteArray("3 ports: 1 acknowledged, 1 not acknowledged, 1 busy (skipped)");
    QTest::newRow("4: one is lost, before a silent one")
        << QStringList{"silent", "vanishing"} << 4
        << QByteArray("3 ports: 0 acknowledged, 2 not acknowledged (1 lost), 1 busy (skipped)");
    QTest::newRow("3: one cannot be opened, before a lost one")
        << QStringList{"no serial port", "vanishing"} << 3
        << QByteArray("(1 lost), 1 could not be opened, 1 busy (skipped)");
    QTest::newRow("3: the busy one is all there is")
        << QStringList{} << 3 << QByteArray("1 ports: 0 acknowledged, 0 not acknowledged, 1 busy");
}

void TestBench::all_skipsABusyPort_statusByPriority()
{
    QFETCH(QStringList, others);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, summary);
    const QDir root(m_dir->filePath("sys"));
    QVERIFY(root.mkpath("class/tty"));
    QProcessEnvironment env = program_run::Environment(*m_dir);
    env.insert("ORBEX_SYSFS_ROOT", root.path());

    FarSide held(FarSide::Mode::Module);
    QVERIFY(held.Pty().MapAs(Ports(), 7));
    const std::unique_ptr<PosixSerialDevice> other =
        PosixSerialDevice::Open(QFile::encodeName(held.Pty().SlavePath()).toStdString());
    QVERIFY(other);
    std::vector<std::unique_ptr<FarSide>> farSides;
    for (qsizetype i = 0; i < others.size(); ++i) {
        const QString& kind = others[i];
        const int number = 5 + int(i);
        if (kind == "no serial port") {
            QVERIFY(QFile::link("/dev/null", Ports().filePath(QString("com%1").arg(number))));
            continue;
        }
        const FarSide::Mode mode = kind == "answering" ? FarSide::Mode::Module
                                   : kind == "silent"  ? FarSide::Mode::Silent
                                                       : FarSide::Mode::HangUpAfterFirstByte;
        farSides.push_back(std::make_unique<FarSide>(mode));
        QVERIFY(farSides.back()->Pty().MapAs(Ports(), number));
    }

    const Result result =
        program_run::Run(*m_dir, {"configure", "--all", "--power", "03"}, env, kRunTimeoutMs);
    QVERIFY2(result.err.contains(summary), result.err.constData());
    QCOMPARE(result.exitCode, exitCode);
    // The busy port is reported and left alone.
    QVERIFY2(result.out.contains("COM7\t" + held.Pty().SlavePath().toUtf8() + "\tbusy\n"),
             result.out.constData());
    QCOMPARE(result.out.count('\n'), others.size() + 1);
    QTest::qWait(50);
    QVERIFY(held.Received().isEmpty());
}

void TestBench::json_sendAndFind_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("command");
    QTest::newRow("send") << QStringList{"--demo", "send", "show-settings", "--json", "--wait", "1"}
                          << "acknowledged"
                          << "ORBEXSS00";
    QTest::newRow("find") << QStringList{"--demo", "find", "--rates", "115200", "--json"} << "found"
                          << "ORBEXSS00";
}

void TestBench::json_sendAndFind()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, verdict);
    QFETCH(QString, command);
    const Result result = RunProgram(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.count('\n'), 1);
    const QJsonObject object = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(object["com"].toInt(), 1);
    QCOMPARE(object["verdict"].toString(), verdict);
    QCOMPARE(Commands(object), QStringList{command});
    QCOMPARE(object["line"].toString(), "115200 8N1, no flow control");
    QVERIFY(object["received"].toString().contains("MOD SS PW03"));
    QVERIFY(!object["path"].toString().isEmpty());
}

// Ports are told apart by the device behind them, not by how they are named: a COM number and the
// device's path, or two links to one device, are one port with one run.
void TestBench::oneDeviceNamedTwice_runsOnce_data()
{
    QTest::addColumn<QStringList>("arguments"); // SLAVE stands for the device's own path
    QTest::addColumn<QByteArray>("wire");       // what the module gets, once
    const QStringList configure{"configure", "--power", "03"};
    const QStringList find{"find", "--rates", "115200"};
    QTest::newRow("configure: a COM number and its device")
        << configure + QStringList{"--port", "COM5", "--port", "SLAVE"}
        << QByteArray("ORBEXPW03\n");
    QTest::newRow("configure: two links to one device")
        << configure + QStringList{"--port", "COM5", "--port", "COM6"} << QByteArray("ORBEXPW03\n");
    QTest::newRow("find: a COM number and its device")
        << find + QStringList{"--port", "SLAVE", "--port", "COM5"} << QByteArray("ORBEXSS00\n");
    QTest::newRow("find: two links to one device")
        << find + QStringList{"--port", "COM6", "--port", "COM5"} << QByteArray("ORBEXSS00\n");
}

void TestBench::oneDeviceNamedTwice_runsOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, wire);
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(Ports(), 5));
    QVERIFY(module.Pty().MapAs(Ports(), 6));
    arguments.replaceInStrings(QStringLiteral("SLAVE"), module.Pty().SlavePath());
    const Result result = RunProgram(arguments);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(module.Received(), wire);
    QCOMPARE(program_run::RecordLines(*m_dir).size(), 2); // the header and the one run
    QVERIFY2(!result.err.contains("busy"), result.err.constData());
}

// A module that answers the first command and then falls silent has not answered the last one: a
// reply counts only when it came after the last command began, on one port, in a series and on a
// bench alike.
void TestBench::silentAfterTheFirstAnswer_isNotAcknowledged_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("stderrHas");
    const QStringList configure{"configure", "--power", "03", "--channel", "00", "--port", "COM5"};
    QTest::newRow("one port") << configure << QByteArray("not acknowledged\nThe module did not");
    QTest::newRow("a series (standard input ends after the first module)")
        << configure + QStringList{"--repeat"}
        << QByteArray("configured 1, acknowledged 0, not acknowledged 1");
    QTest::newRow("a bench") << configure + QStringList{"--port", "COM6"}
                             << QByteArray("2 ports: 0 acknowledged, 2 not acknowledged");
}

void TestBench::silentAfterTheFirstAnswer_isNotAcknowledged()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, stderrHas);
    FarSide first(FarSide::Mode::AnswersFirstLineOnly);
    FarSide second(FarSide::Mode::AnswersFirstLineOnly);
    QVERIFY(first.Pty().MapAs(Ports(), 5));
    QVERIFY(second.Pty().MapAs(Ports(), 6));
    const Result result = RunProgram(arguments);
    QVERIFY2(result.err.contains(stderrHas), result.err.constData());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(first.Received(), QByteArray("ORBEXPW03\nORBEXCH00\n"));
    QVERIFY2(result.out.contains("MOD OK PW03"), result.out.constData());
    const QByteArrayList lines = program_run::RecordLines(*m_dir);
    QVERIFY(lines.size() >= 2);
    for (const QByteArray& line : lines.mid(1))
        QVERIFY2(line.contains(",ORBEXPW03|ORBEXCH00,not acknowledged,"), line.constData());
}

// A comN link that is changed while its port runs: the output and the record name the device that
// was opened, never the one the link names afterwards.
void TestBench::linkChangedDuringTheRun_theOpenedDeviceIsNamed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("json");
    QTest::newRow("configure --json")
        << QStringList{"configure", "--power", "03", "--json", "--port", "COM5"} << true;
    QTest::newRow("a bench's line")
        << QStringList{"configure", "--power", "03", "--port", "COM5", "--port", "COM6"} << false;
    QTest::newRow("a bench's JSON")
        << QStringList{"configure", "--power", "03", "--json", "--port", "COM5", "--port", "COM6"}
        << true;
    QTest::newRow("find --json") << QStringList{"find",   "--rates", "115200",
                                                "--json", "--port",  "COM5"}
                                 << true;
}

void TestBench::linkChangedDuringTheRun_theOpenedDeviceIsNamed()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, json);
    FarSide opened(FarSide::Mode::Module);
    FarSide other(FarSide::Mode::Module);
    PtyPair elsewhere; // what com5 names once the run is under way
    QVERIFY(opened.Pty().MapAs(Ports(), 5));
    QVERIFY(other.Pty().MapAs(Ports(), 6));
    QProcess process;
    program_run::Start(process, *m_dir, arguments, program_run::Environment(*m_dir));
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!opened.Received().isEmpty(), kRunTimeoutMs);
    QVERIFY(elsewhere.MapAs(Ports(), 5));
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    const QByteArray out = process.readAllStandardOutput();
    QCOMPARE(process.exitCode(), 0);

    const QString device = QFileInfo(opened.Pty().SlavePath()).canonicalFilePath();
    if (json) {
        const QList<QJsonObject> com5 = ParseLines(out)[5];
        QCOMPARE(com5.size(), 1);
        QCOMPARE(com5.first()["path"].toString(), device);
    } else {
        QVERIFY2(out.contains("COM5\t" + device.toUtf8() + "\tacknowledged"), out.constData());
    }
    QVERIFY(!out.contains(elsewhere.SlavePath().toUtf8()));
    bool recorded = false;
    for (const QByteArray& line : program_run::RecordLines(*m_dir)) {
        if (line.contains(",command line,5,")) {
            QVERIFY2(line.contains(",5," + device.toUtf8() + ","), line.constData());
            recorded = true;
        }
    }
    QVERIFY(recorded);
}

QTEST_GUILESS_MAIN(TestBench)
#include "tst_bench.moc"
