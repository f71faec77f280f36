// The orbex-util command line as a script sees it: the built program run with no display, against
// pseudo-terminals in a ports folder, a simulated module or a silent far side behind them.
#include "support/FarSide.h"
#include "support/PacingCheck.h"
#include "support/ProgramRun.h"

#include "module/ModuleCommands.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kRunTimeoutMs = 30000;

using program_run::Result;

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void init();
    void usageErrors_data();
    void usageErrors();
    void exitStatus_data();
    void exitStatus();
    void configureDefaults_sendsTheWindowsBytes();
    void hangulId_showsAsHangul();
    void configure_pausesLastTheirTime();
    void send_printsTheReply();
    void send_aRawLineGoesOutWithItsLfOrNotAtAll_data();
    void send_aRawLineGoesOutWithItsLfOrNotAtAll();
    void demo_recordsOnlyWhereRecordNamesAFile_data();
    void demo_recordsOnlyWhereRecordNamesAFile();
    void ports_listsTheLinkedPorts();
    void repeat_waitsForThePortToComeBack();
    void repeat_onlyAnEnterAfterTheResultCounts();
    void repeat_followsALinkToTheDeviceItNamesNow();
    void help_andVersion_needNoDisplay();
    void window_withoutADisplay_saysHowToRun_data();
    void window_withoutADisplay_saysHowToRun();
    void stopped_recordsOnlyTheLinesSent();
    void writeError_isAFailure_data();
    void writeError_isAFailure();
    void unwritableOutput_theRunGoesToItsEnd_data();
    void unwritableOutput_theRunGoesToItsEnd();
    void failedCall_stopsTheRunAndSaysWhy_data();
    void failedCall_stopsTheRunAndSaysWhy();
    void openFailure_namesAComNumberPastTheMap();
    void configInXdg_shortRate_andRelativeRecord();
    void fileSizeLimit_costsTheRecordLineNotTheRun();

private:
    QProcessEnvironment Environment() const;
    void Start(QProcess& process, const QStringList& arguments,
               program_run::Pauses pauses = program_run::Pauses::Short) const;
    Result RunProgram(const QStringList& arguments,
                      program_run::Pauses pauses = program_run::Pauses::Short) const;
    QByteArrayList RecordLines() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCommandLine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(program_run::MakeFolders(*m_dir));
}

QProcessEnvironment TestCommandLine::Environment() const
{
    return program_run::Environment(*m_dir);
}

void TestCommandLine::Start(QProcess& process, const QStringList& arguments,
                            program_run::Pauses pauses) const
{
    // No config.ini: the defaults.
    program_run::Start(process, *m_dir, arguments, Environment(), pauses);
}

Result TestCommandLine::RunProgram(const QStringList& arguments, program_run::Pauses pauses) const
{
    return program_run::Run(*m_dir, arguments, Environment(), kRunTimeoutMs, pauses);
}

QByteArrayList TestCommandLine::RecordLines() const
{
    return program_run::RecordLines(*m_dir);
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("named"); // what the one line must name
    QTest::newRow("unknown option")
        << QStringList{"configure", "--powr", "03"} << QByteArray("powr");
    QTest::newRow("no parameter") << QStringList{"configure", "--port", "COM5"}
                                  << QByteArray("--defaults");
    QTest::newRow("power not an item")
        << QStringList{"configure", "--power", "5dBm"} << QByteArray("--power");
    QTest::newRow("channel past the list")
        << QStringList{"configure", "--channel", "86"} << QByteArray("--channel");
    QTest::newRow("ID of three bytes")
        << QStringList{"configure", "--id", "ABC"} << QByteArray("--id");
    QTest::newRow("ID not in code page 949")
        << QStringList{"configure", "--id", "\u00e9\u00e9"} << QByteArray("--id");
    QTest::newRow("rate not in the table")
        << QStringList{"configure", "--defaults", "--baud", "12345"} << QByteArray("--baud");
    QTest::newRow("parity unknown") << QStringList{"configure", "--defaults", "--parity", "high"}
                                    << QByteArray("none|odd|even|mark|space");
    QTest::newRow("data bits") << QStringList{"configure", "--defaults", "--data-bits", "6"}
                               << QByteArray("7|8");
    QTest::newRow("stop bits") << QStringList{"configure", "--defaults", "--stop-bits", "3"}
                               << QByteArray("1|2");
    QTest::newRow("flow unknown") << QStringList{"configure", "--defaults", "--flow", "hw"}
                                  << QByteArray("none|xonxoff|rtscts|dtrdsr");
    QTest::newRow("COM0") << QStringList{"configure", "--defaults", "--port", "COM0"}
                          << QByteArray("COM1-COM254");
    QTest::newRow("COM255") << QStringList{"configure", "--defaults", "--port", "COM255"}
                            << QByteArray("COM1-COM254");
    QTest::newRow("port is a folder")
        << QStringList{"configure", "--defaults", "--port", "/tmp"} << QByteArray("folder");
    QTest::newRow("port is a regular file")
        << QStringList{"send", "show-settings", "--port", "/etc/hostname"}
        << QByteArray("regular file");
    QTest::newRow("send without a command") << QStringList{"send"} << QByteArray("COMMAND");
    QTest::newRow("raw line with a control character")
        << QStringList{"send", "ORBEX\tSS00"} << QByteArray("control");
    QTest::newRow("raw line of 100 bytes")
        << QStringList{"send", QString(100, 'A')} << QByteArray("at most 98");
    QTest::newRow("wait not a number")
        << QStringList{"send", "show-settings", "--wait", "soon"} << QByteArray("--wait");
    QTest::newRow("ports takes no argument")
        << QStringList{"ports", "extra"} << QByteArray("extra");
    QTest::newRow("mistyped subcommand") << QStringList{"confgure"} << QByteArray("\"confgure\"");
    QTest::newRow("mistyped subcommand with its options")
        << QStringList{"confgure", "--defaults"} << QByteArray("\"confgure\"");
    QTest::newRow("a word after the window's options")
        << QStringList{"--demo", "config"} << QByteArray("\"config\"");
    QTest::newRow("window option unknown") << QStringList{"--demoo"} << QByteArray("demoo");
    QTest::newRow("window's --demo-uart without --demo")
        << QStringList{"--demo-uart", "9600"} << QByteArray("--demo-uart");
    QTest::newRow("--version with a word")
        << QStringList{"--version", "extra"} << QByteArray("\"extra\"");
    QTest::newRow("--record empty")
        << QStringList{"configure", "--defaults", "--record", ""} << QByteArray("--record");
    // A value quoted in the message is shown with its control characters as escapes.
    QTest::newRow("value with a line feed and an escape")
        << QStringList{"configure", "--power", "0dBm\nMOD\x1b[2J"}
        << QByteArray("0dBm\\nMOD\\x1b[2J");
}

void TestCommandLine::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, named);
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    const Result result = RunProgram(arguments);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.err.count('\n'), 1);
    QVERIFY2(result.err.contains(named), result.err.constData());
    QVERIFY(result.out.isEmpty());
    QTest::qWait(50);
    QVERIFY2(module.Received().isEmpty(), "nothing is sent");
    QVERIFY(RecordLines().isEmpty());
}

void TestCommandLine::exitStatus_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("verdict");  // in the record; empty: no record line
    QTest::addColumn<QByteArray>("commands"); // the record's commands column
    QTest::addColumn<QByteArray>("stderrHas");
    const QStringList power{"configure", "--power", "0dBm", "--port", "COM5"};
    QTest::newRow("0: the module acknowledges")
        << int(FarSide::Mode::Module) << power << 0 << QByteArray(",acknowledged,")
        << QByteArray("ORBEXPW03") << QByteArray("acknowledged");
    QTest::newRow("1: a silent far side")
        << int(FarSide::Mode::Silent) << power << 1 << QByteArray(",not acknowledged,")
        << QByteArray("ORBEXPW03") << QByteArray("DIP switch");
    QTest::newRow("3: no device is COM250")
        << int(FarSide::Mode::Module)
        << QStringList{"configure", "--power", "03", "--port", "COM250"} << 3 << QByteArray()
        << QByteArray()
        << QByteArray("Please check COM250 is aleady open!!!\nNo device is connected as COM250.");
    QTest::newRow("3: a device path that is not there")
        << int(FarSide::Mode::Module)
        << QStringList{"send", "show-settings", "--port", "/dev/ttyNOTHERE9"} << 3 << QByteArray()
        << QByteArray() << QByteArray("/dev/ttyNOTHERE9");
    QTest::newRow("4: the device goes away during the run")
        << int(FarSide::Mode::HangUpAfterFirstByte)
        << QStringList{"configure", "--defaults", "--port", "COM5"} << 4
        << QByteArray(",port lost,") << QByteArray() << QByteArray("port lost");
}

void TestCommandLine::exitStatus()
{
    QFETCH(int, mode);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, verdict);
    QFETCH(QByteArray, commands);
    QFETCH(QByteArray, stderrHas);
    FarSide far(static_cast<FarSide::Mode>(mode));
    QVERIFY(far.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    const Result result = RunProgram(arguments);
    QVERIFY2(result.err.contains(stderrHas), result.err.constData());
    QCOMPARE(result.exitCode, exitCode);
    const QByteArrayList lines = RecordLines();
    if (verdict.isEmpty()) {
        QVERIFY(lines.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 2);
    // Only lines whose LF went out are listed: none when the device went away at the first byte.
    QVERIFY2(lines[1].contains("flow control\"," + commands + verdict), lines[1].constData());
    QVERIFY(lines[1].contains(",command line,5,"));
}

void TestCommandLine::configureDefaults_sendsTheWindowsBytes()
{
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    const Result result = RunProgram({"configure", "--defaults", "--port", "COM5"});
    QCOMPARE(result.exitCode, 0);
    const QByteArray expected =
        "ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n";
    QCOMPARE(expected.size(), 60);
    QCOMPARE(module.Received(), expected);
    // Received text on standard output under the pane's rules: CR starts a line, LF adds nothing.
    QCOMPARE(result.out, QByteArray("MOD OK PW03\nMOD OK CH00\nMOD OK DR00\nMOD OK IDRF\n"
                                    "MOD OK LL01\nMOD OK BD07\n"));
    // Not a terminal: no progress lines, only the verdict.
    QCOMPARE(result.err, QByteArray("acknowledged\n"));

    const QByteArrayList lines = RecordLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains(",command line,5,") &&
                 lines[1].contains("\"115200 8N1, no flow control\","
                                   "ORBEXPW03|ORBEXCH00|ORBEXDR00|ORBEXIDRF|"
                                   "ORBEXLL01|ORBEXBD07,acknowledged,"),
             lines[1].constData());
}

// A Hangul ID goes out as its two code-page-949 bytes and shows as Hangul again wherever the
// command line shows the command: in the JSON commands and in the progress line on a terminal.
void TestCommandLine::hangulId_showsAsHangul()
{
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    const QString id = QString::fromUtf8("가");
    const Result json = RunProgram({"configure", "--id", id, "--json", "--port", "COM5"});
    QCOMPARE(json.exitCode, 0);
    QCOMPARE(module.Received(), QByteArray("ORBEXID\xB0\xA1\n"));
    const QJsonObject object = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(object["commands"].toArray(), QJsonArray{QStringLiteral("ORBEXID") + id});

    // Standard error on a terminal gets a progress line per command.
    PtyPair terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.SlavePath());
    Start(process, {"configure", "--id", id, "--port", "COM5"});
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray shown = terminal.Receive(100);
    QVERIFY2(shown.contains("[1/1] ORBEXID" + id.toUtf8() + "\r\n"), shown.constData());
}

void TestCommandLine::configure_pausesLastTheirTime()
{
    // The real program's pauses, after characters and after a command: two commands hold both.
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    const Result result =
        RunProgram({"configure", "--power", "03", "--channel", "00", "--port", "COM5"},
                   program_run::Pauses::Real);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(module.Received(), QByteArray("ORBEXPW03\nORBEXCH00\n"));
    // Every pause lasts at least its nominal time.
    const QString fault = pacing_check::Fault(module.Bytes());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestCommandLine::send_printsTheReply()
{
    const QString record = m_dir->filePath("own.csv");
    const Result result =
        RunProgram({"send", "--demo", "show-settings", "--wait", "1", "--record", record});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray("MOD SS PW03 CH00 DR00 IDRF LL01 BD07\n"));
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains(",command line,1,"));
    QVERIFY(RecordLines().isEmpty());
}

// The module's line holds 99 bytes with its LF: a raw line of 98 goes out whole and is listed, a
// longer one is refused before anything is sent, never sent without its LF.
void TestCommandLine::send_aRawLineGoesOutWithItsLfOrNotAtAll_data()
{
    QTest::addColumn<int>("bytes"); // of the raw line, before its LF
    QTest::addColumn<int>("exitCode");
    QTest::newRow("98 bytes: sent with its LF") << 98 << 0;
    QTest::newRow("99 bytes: refused") << 99 << 2;
    QTest::newRow("100 bytes: refused") << 100 << 2;
}

void TestCommandLine::send_aRawLineGoesOutWithItsLfOrNotAtAll()
{
    QFETCH(int, bytes);
    QFETCH(int, exitCode);
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    const QByteArray line(bytes, 'A');
    const Result result =
        RunProgram({"send", QString::fromLatin1(line), "--port", "COM5", "--json"});
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode != 0) {
        QVERIFY2(result.err.contains("it takes at most 98"), result.err.constData());
        QTest::qWait(50);
        QVERIFY2(module.Received().isEmpty(), "nothing is sent");
        QVERIFY(RecordLines().isEmpty());
        return;
    }
    QCOMPARE(module.Received(), line + '\n');
    const QJsonObject object = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(object["commands"].toArray(), QJsonArray{QString::fromLatin1(line)});
    const QByteArrayList lines = RecordLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains("flow control\"," + line + ",acknowledged,"), lines[1].constData());
}

// A simulated module is no production run: the default record never gets a demo's line; --record
// still names a file for it.
void TestCommandLine::demo_recordsOnlyWhereRecordNamesAFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("lines"); // in the file --record names, header included
    QTest::newRow("configure") << QStringList{"--demo", "configure", "--power", "03"} << 2;
    QTest::newRow("send") << QStringList{"send", "--demo", "show-settings", "--wait", "0.2"} << 2;
    QTest::newRow("find") << QStringList{"--demo", "find", "--rates", "115200"} << 2;
    QTest::newRow("a bench of simulated modules")
        << QStringList{"--demo=2", "configure", "--all", "--power", "03"} << 3;
}

void TestCommandLine::demo_recordsOnlyWhereRecordNamesAFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, lines);
    const Result unnamed = RunProgram(arguments);
    QVERIFY2(unnamed.exitCode == 0, unnamed.err.constData());
    QVERIFY2(!QFile::exists(m_dir->filePath("data/orbex-util/record.csv")),
             RecordLines().join('\n').constData());
    QVERIFY(!unnamed.err.contains("record"));

    const QString named = m_dir->filePath("demo.csv");
    const Result recorded = RunProgram(arguments + QStringList{"--record", named});
    QCOMPARE(recorded.exitCode, 0);
    QFile file(named);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QCOMPARE(text.count("\r\n"), lines);
    QVERIFY2(text.contains(",command line,1,"), text.constData());
    QVERIFY(!QFile::exists(m_dir->filePath("data/orbex-util/record.csv")));
}

void TestCommandLine::ports_listsTheLinkedPorts()
{
    PtyPair first, second;
    QVERIFY(first.MapAs(QDir(m_dir->filePath("ports")), 5));
    QVERIFY(second.MapAs(QDir(m_dir->filePath("ports")), 12));
    const Result text = RunProgram({"ports"});
    QCOMPARE(text.exitCode, 0);
    const QByteArray line5 = "COM5\t" + first.SlavePath().toUtf8() + "\t";
    const QByteArray line12 = "COM12\t" + second.SlavePath().toUtf8() + "\t";
    QVERIFY2(text.out.contains(line5) && text.out.contains(line12), text.out.constData());
    QVERIFY(text.out.contains("(COM5)\n"));

    const Result json = RunProgram({"ports", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonArray array = QJsonDocument::fromJson(json.out).array();
    QSet<int> numbers;
    for (const auto& value : array) {
        const QJsonObject port = value.toObject();
        if (port["com"].toInt() == 12) {
            QCOMPARE(port["path"].toString(), second.SlavePath());
            QVERIFY(port["name"].toString().endsWith("(COM12)"));
        }
        numbers << port["com"].toInt();
    }
    QVERIFY(numbers.contains(5) && numbers.contains(12));
}

void TestCommandLine::repeat_waitsForThePortToComeBack()
{
    const QDir ports(m_dir->filePath("ports"));
    auto module = std::make_unique<FarSide>(FarSide::Mode::Module);
    QVERIFY(module->Pty().MapAs(ports, 5));
    QStringList devices{module->Pty().SlavePath()}; // each module's, in order
    // Only the comN links are listed, under the names the record gives them.
    QVERIFY(QDir(m_dir->path()).mkpath("sys/class/tty"));
    QProcessEnvironment env = Environment();
    env.insert("ORBEX_SYSFS_ROOT", m_dir->filePath("sys"));
    QProcess process;
    program_run::Start(process, *m_dir,
                       {"configure", "--repeat", "--power", "03", "--port", "COM5"}, env);
    QVERIFY(process.waitForStarted());
    QByteArray out, err;
    auto waitFor = [&](const QByteArray& text) {
        return program_run::ReadUntil(
            process, out, err, [&] { return err.contains(text); }, kRunTimeoutMs);
    };
    for (int module_ = 1; module_ <= 3; ++module_) {
        QVERIFY2(waitFor(QString("module %1: acknowledged").arg(module_).toUtf8()),
                 err.constData());
        if (module_ == 3)
            break;
        // The adapter is pulled with its module, and another one comes in its place.
        QVERIFY(QFile::remove(ports.filePath("com5")));
        QVERIFY2(waitFor("went away"), err.constData());
        err.clear();
        module = std::make_unique<FarSide>(FarSide::Mode::Module);
        QVERIFY(module->Pty().MapAs(ports, 5));
        devices << module->Pty().SlavePath();
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    err += process.readAllStandardError();
    QVERIFY2(err.contains("configured 3, acknowledged 3, not acknowledged 0"), err.constData());
    QCOMPARE(process.exitCode(), 0);
    const QByteArrayList record = RecordLines();
    QCOMPARE(record.size(), 4);
    // Each module's line names its own device, by its path and by its name.
    for (int i = 0; i < 3; ++i) {
        const QByteArray device = QFile::encodeName(devices[i]);
        QVERIFY2(record[i + 1].contains(",5," + device + "," + device + " (COM5),"),
                 record[i + 1].constData());
    }
}

void TestCommandLine::repeat_onlyAnEnterAfterTheResultCounts()
{
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    const QStringList arguments{"configure", "--repeat", "--power", "03", "--port", "COM5"};

    // An Enter already there while the first module runs, then the end of input: the Enter was
    // given before that module's result, so no second module is configured.
    QProcess early;
    early.setProcessEnvironment(Environment());
    early.setWorkingDirectory(m_dir->filePath("work"));
    early.start("bash", QStringList{"-c", "printf '\\n' | exec \"$0\" \"$@\"",
                                    program_run::ProgramPath(program_run::Pauses::Short)} +
                            arguments);
    QVERIFY(early.waitForFinished(kRunTimeoutMs));
    const QByteArray earlyErr = early.readAllStandardError();
    QVERIFY2(earlyErr.contains("configured 1, acknowledged 1"), earlyErr.constData());
    QCOMPARE(module.Received(), QByteArray("ORBEXPW03\n"));

    // An Enter after the result brings the next module.
    QProcess process;
    Start(process, arguments);
    QVERIFY(process.waitForStarted());
    QByteArray out, err;
    auto waitFor = [&](const QByteArray& text) {
        return program_run::ReadUntil(
            process, out, err, [&] { return err.contains(text); }, kRunTimeoutMs);
    };
    QVERIFY2(waitFor("module 1: acknowledged"), err.constData());
    process.write("\n");
    QVERIFY2(waitFor("module 2: acknowledged"), err.constData());
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    err += process.readAllStandardError();
    QVERIFY2(err.contains("configured 2, acknowledged 2"), err.constData());
    QCOMPARE(module.Received(), QByteArray("ORBEXPW03\nORBEXPW03\nORBEXPW03\n"));
}

void TestCommandLine::repeat_followsALinkToTheDeviceItNamesNow()
{
    // udev's /dev/serial/by-id link of an adapter that comes back under another ttyUSB number:
    // the link names another device, which has a COM number of its own.
    const QDir ports(m_dir->filePath("ports"));
    FarSide first(FarSide::Mode::Module), second(FarSide::Mode::Module);
    QVERIFY(first.Pty().MapAs(ports, 5));
    QVERIFY(second.Pty().MapAs(ports, 6));
    const QString link = m_dir->filePath("adapter");
    QVERIFY(QFile::link(first.Pty().SlavePath(), link));
    QProcess process;
    Start(process, {"configure", "--repeat", "--power", "03", "--port", link});
    QVERIFY(process.waitForStarted());
    QByteArray out, err;
    auto waitFor = [&](const QByteArray& text) {
        return program_run::ReadUntil(
            process, out, err, [&] { return err.contains(text); }, kRunTimeoutMs);
    };
    QVERIFY2(waitFor("module 1: acknowledged"), err.constData());
    QVERIFY(QFile::remove(link));
    QVERIFY2(waitFor("went away"), err.constData());
    QVERIFY(QFile::link(second.Pty().SlavePath(), link));
    QVERIFY2(waitFor("module 2: acknowledged"), err.constData());
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    QCOMPARE(first.Received(), QByteArray("ORBEXPW03\n"));
    QCOMPARE(second.Received(), QByteArray("ORBEXPW03\n"));
    const QByteArrayList record = RecordLines();
    QCOMPARE(record.size(), 3);
    QVERIFY2(record[2].contains(",6," + QFile::encodeName(second.Pty().SlavePath()) + ","),
             record[2].constData());
}

void TestCommandLine::help_andVersion_needNoDisplay()
{
    const Result help = RunProgram({"--help"});
    QCOMPARE(help.exitCode, 0);
    for (const char* text : {"configure", "send", "ports", "ORBEX_PORTS_DIR", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "QT_LOGGING_RULES", "orbex.serial"})
        QVERIFY2(help.out.contains(text), text);
    QVERIFY(help.out.contains("man orbex-util"));
    for (const char* sub : {"configure", "send", "ports", "find"}) {
        const Result subHelp = RunProgram({sub, "--help"});
        QCOMPARE(subHelp.exitCode, 0);
        QVERIFY(subHelp.out.contains("--demo"));
        QVERIFY(subHelp.out.contains("--config-in-xdg"));
        // Named as a user types it, with no option that none of them takes.
        QVERIFY2(subHelp.out.startsWith("Usage: orbex-util " + QByteArray(sub) + " [options]"),
                 subHelp.out.constData());
        QVERIFY(!subHelp.out.contains("--help-all"));
    }
    const Result version = RunProgram({"--version"});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("orbex-util "));
}

// The window, with no display or one that cannot be reached: one line naming it and saying how to
// run, and the window's own status, never Qt's abort and its core dump.
void TestCommandLine::window_withoutADisplay_saysHowToRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("variable"); // set to `value`; none set when empty
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("named"); // what the line names
    QTest::newRow("no display") << QStringList{} << QString() << QString()
                                << QByteArray("DISPLAY nor WAYLAND_DISPLAY");
    QTest::newRow("the demo, no display") << QStringList{"--demo"} << QString() << QString()
                                          << QByteArray("DISPLAY nor WAYLAND_DISPLAY");
    // A display number no X server of a test machine has.
    QTest::newRow("a display that is not there") << QStringList{} << "DISPLAY"
                                                 << ":64999" << QByteArray("\":64999\"");
    QTest::newRow("X asked for, no display") << QStringList{"--demo"} << "QT_QPA_PLATFORM"
                                             << "xcb" << QByteArray("DISPLAY");
}

void TestCommandLine::window_withoutADisplay_saysHowToRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QByteArray, named);
    QProcessEnvironment env = Environment();
    env.insert("TMPDIR", m_dir->filePath("work")); // where a demo folder would be made
    if (!variable.isEmpty())
        env.insert(variable, value);
    QProcess process;
    program_run::Start(process, *m_dir, arguments, env);
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 6);
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("orbex-util: ") && err.contains(named), err.constData());
    QVERIFY2(err.contains("--demo") && err.contains("orbex-util --help"), err.constData());
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QCOMPARE(QDir(m_dir->filePath("work")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

void TestCommandLine::stopped_recordsOnlyTheLinesSent()
{
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    QProcess process;
    // The real pauses: the stop must come while the run is still under way.
    Start(process, {"configure", "--defaults", "--port", "COM5"}, program_run::Pauses::Real);
    QVERIFY(process.waitForStarted());
    // Ctrl+C in the middle of the second command: "ORBEXPW03\nORB" has gone out.
    QElapsedTimer timer;
    timer.start();
    while (module.Received().size() < 13 && timer.elapsed() < kRunTimeoutMs)
        QTest::qWait(1);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    // The record lists exactly the lines the module got whole; a loaded machine may let the
    // stop come a few characters later, never before the second command began.
    const QByteArray received = module.Received();
    QVERIFY(received.startsWith("ORBEXPW03\nORB"));
    QByteArrayList whole = received.split('\n');
    whole.removeLast(); // the part of a line the stop cut, or nothing after an LF
    QVERIFY2(whole.size() < 6, received.constData());
    const QByteArrayList lines = RecordLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains("flow control\"," + whole.join('|') + ",stopped,"),
             lines[1].constData());
}

void TestCommandLine::writeError_isAFailure_data()
{
    QTest::addColumn<QString>("redirect"); // of the shell that runs the program
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("ports --json to a full disk")
        << ">/dev/full" << QStringList{"ports", "--json"} << QByteArray("No space left on device");
    QTest::newRow("ports with standard output closed")
        << ">&-" << QStringList{"ports"} << QByteArray("Bad file descriptor");
    QTest::newRow("find to a full disk")
        << ">/dev/full" << QStringList{"--demo", "find"} << QByteArray("No space left on device");
    QTest::newRow("send's reply with standard output closed")
        << ">&-" << QStringList{"--demo", "send", "show-settings", "--wait", "1"}
        << QByteArray("Bad file descriptor");
}

void TestCommandLine::writeError_isAFailure()
{
    QFETCH(QString, redirect);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reason);
    PtyPair port; // something for ports to list
    QVERIFY(port.MapAs(QDir(m_dir->filePath("ports")), 5));
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.setWorkingDirectory(m_dir->filePath("work"));
    process.start("/bin/sh", QStringList{"-c", "exec \"$0\" \"$@\" " + redirect,
                                         program_run::ProgramPath(program_run::Pauses::Short)} +
                                 arguments);
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains("orbex-util: write error: " + reason + "\n"), err.constData());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 7);
}

// Standard output that cannot be written costs the exit status, never the run: every module gets
// every command and the record lists them, then standard error names the failure and a status of
// 0 becomes 7, for one port, --json, a series and a bench alike. Only a reader that has gone (a
// closed pipe) stops the run, at its next pause, as Ctrl+C would.
void TestCommandLine::unwritableOutput_theRunGoesToItsEnd_data()
{
    // "full": /dev/full; "hung up": a terminal whose far side has closed; "closed pipe": a pipe
    // nobody reads.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("reason"); // after "write error: "; empty: not looked at
    QTest::addColumn<QByteArray>("wire");   // what each module gets; empty: the run stopped
    const QStringList configure{"configure", "--defaults", "--port", "COM5"};
    const QByteArray defaults =
        "ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n";
    const QByteArray full = "No space left on device";
    const QByteArray hungUp = "Input/output error";
    QTest::newRow("configure to a full disk") << "full" << configure << 7 << full << defaults;
    QTest::newRow("configure to a terminal that hung up")
        << "hung up" << configure << 7 << hungUp << defaults;
    QTest::newRow("configure --json to a full disk")
        << "full" << configure + QStringList{"--json"} << 7 << full << defaults;
    QTest::newRow("a series to a terminal that hung up")
        << "hung up" << configure + QStringList{"--repeat"} << 7 << hungUp << defaults;
    QTest::newRow("a bench to a full disk")
        << "full" << configure + QStringList{"--port", "COM6"} << 7 << full << defaults;
    QTest::newRow("send to a terminal that hung up")
        << "hung up" << QStringList{"send", "show-settings", "--port", "COM5"} << 7 << hungUp
        << QByteArray("ORBEXSS00\n");
    QTest::newRow("configure into a closed pipe stops")
        << "closed pipe" << configure << 1 << QByteArray() << QByteArray();
}

void TestCommandLine::unwritableOutput_theRunGoesToItsEnd()
{
    QFETCH(QString, output);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, wire);
    FarSide first(FarSide::Mode::Module);
    FarSide second(FarSide::Mode::Module);
    QVERIFY(first.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    QVERIFY(second.Pty().MapAs(QDir(m_dir->filePath("ports")), 6));

    int fd = -1;
    if (output == "full") {
        fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else if (output == "hung up") {
        PtyPair terminal;
        fd = ::open(QFile::encodeName(terminal.SlavePath()).constData(),
                    O_WRONLY | O_NOCTTY | O_CLOEXEC);
        terminal.CloseMaster(); // writes to the terminal now fail with EIO
    } else {
        int ends[2] = {-1, -1};
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        fd = ends[1];
    }
    QVERIFY(fd >= 0);
    const auto closeOutput = qScopeGuard([fd] { ::close(fd); });
    // A stop must land in a run still under way: the real pauses for the closed pipe.
    const Result result =
        program_run::Run(*m_dir, arguments, Environment(), kRunTimeoutMs,
                         wire.isEmpty() ? program_run::Pauses::Real : program_run::Pauses::Short,
                         [fd] { ::dup2(fd, STDOUT_FILENO); });
    QCOMPARE(result.exitCode, exitCode);
    if (!reason.isEmpty())
        QVERIFY2(result.err.contains("orbex-util: write error: " + reason + "\n"),
                 result.err.constData());
    if (wire.isEmpty()) {
        // The first answer could not be printed: the run stopped before its last command.
        QVERIFY2(result.err.contains("stopped"), result.err.constData());
        QVERIFY(first.Received().startsWith("ORBEXPW03\n"));
        QVERIFY2(!first.Received().contains("ORBEXBD07"), first.Received().constData());
        return;
    }
    QCOMPARE(first.Received(), wire);
    if (arguments.count("--port") > 1)
        QCOMPARE(second.Received(), wire);
    const QByteArrayList lines = RecordLines();
    QVERIFY(lines.size() >= 2);
    for (const QByteArray& line : lines.mid(1))
        QVERIFY2(line.contains(",acknowledged,"), line.constData());
}

// A write to the port that fails (a call made to fail in the program) or never ends (a far side
// holding XOFF), or a pause that cannot wait, stops the run at once: the line it cut is not
// listed, and the status, the record, the JSON and standard error name what happened.
void TestCommandLine::failedCall_stopsTheRunAndSaysWhy_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("function"); // the call made to fail; empty: none
    QTest::addColumn<int>("failAfter");    // such calls that go through first
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("verdict");
    QTest::addColumn<QByteArray>("commands"); // the record's commands column
    QTest::addColumn<QByteArray>("stderrHas");
    QTest::addColumn<QString>("jsonError");
    QTest::addColumn<QByteArray>("received"); // what the module got

    const QStringList defaults{"configure", "--defaults", "--port", "COM5", "--json"};
    const QByteArray wire = "ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n";
    QTest::newRow("configure, every write fails")
        << int(FarSide::Mode::Module) << defaults << "write" << 0 << "ENOSPC" << 5
        << QByteArray("write failed") << QByteArray()
        << QByteArray("COM5: write failed: No space left on device; the run "
                      "stopped, 0 commands sent")
        << "write failed: No space left on device" << QByteArray();
    QTest::newRow("configure, the last command's LF fails")
        << int(FarSide::Mode::Module) << defaults << "write" << 59 << "ENOSPC" << 5
        << QByteArray("write failed")
        << QByteArray("ORBEXPW03|ORBEXCH00|ORBEXDR00|ORBEXIDRF|ORBEXLL01")
        << QByteArray("the run stopped, 5 commands sent") << "write failed: No space left on device"
        << wire.chopped(1);
    QTest::newRow("configure, the device gone in the third command")
        << int(FarSide::Mode::Module) << defaults << "write" << 22 << "EIO" << 4
        << QByteArray("port lost") << QByteArray("ORBEXPW03|ORBEXCH00")
        << QByteArray("port lost: COM5 went away") << "" << wire.left(22);
    QTest::newRow("configure, the far side holds XOFF")
        << int(FarSide::Mode::HoldsXoff) << (defaults + QStringList{"--flow", "xonxoff"}) << "" << 0
        << "" << 5 << QByteArray("write failed") << QByteArray()
        << QByteArray("COM5: write timed out after 1 s; the run stopped, 0 commands sent")
        << "write timed out after 1 s" << QByteArray();
    // A port that never sent its command was never asked: no silent module, but a write failure.
    QTest::newRow("find, the far side holds XOFF")
        << int(FarSide::Mode::HoldsXoff)
        << QStringList{"find", "--port", "COM5", "--rates", "9600", "--flow", "xonxoff", "--json"}
        << "" << 0 << "" << 5 << QByteArray("write failed") << QByteArray()
        << QByteArray(": write timed out after 1 s") << "write timed out after 1 s" << QByteArray();
    QTest::newRow("send, the write fails")
        << int(FarSide::Mode::Module)
        << QStringList{"send", "show-settings", "--port", "COM5", "--json"} << "write" << 3
        << "ENOSPC" << 5 << QByteArray("write failed") << QByteArray()
        << QByteArray("COM5: write failed: No space left on device; the command was not sent whole")
        << "write failed: No space left on device" << QByteArray("ORB");
    QTest::newRow("send, the pause after the first character cannot wait")
        << int(FarSide::Mode::Module)
        << QStringList{"send", "show-settings", "--port", "COM5", "--json"} << "ppoll" << 0
        << "ENOMEM" << 1 << QByteArray("stopped") << QByteArray()
        << QByteArray("stopped: waiting failed: Cannot allocate memory")
        << "waiting failed: Cannot allocate memory" << QByteArray("O");
}

void TestCommandLine::failedCall_stopsTheRunAndSaysWhy()
{
    QFETCH(int, mode);
    QFETCH(QStringList, arguments);
    QFETCH(QString, function);
    QFETCH(int, failAfter);
    QFETCH(QString, error);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, verdict);
    QFETCH(QByteArray, commands);
    QFETCH(QByteArray, stderrHas);
    QFETCH(QString, jsonError);
    QFETCH(QByteArray, received);
    FarSide far(static_cast<FarSide::Mode>(mode));
    QVERIFY(far.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    QProcessEnvironment env = Environment();
    if (!function.isEmpty())
        env = program_run::FailingCall(env, function,
                                       function == "write" ? far.Pty().SlavePath() : QString(),
                                       failAfter, error);
    // A run held by XOFF keeps its real pauses, so the XOFF is in place before the first line
    // could have gone out whole, on a loaded machine too.
    const Result result = program_run::Run(*m_dir, arguments, env, kRunTimeoutMs,
                                           function.isEmpty() ? program_run::Pauses::Real
                                                              : program_run::Pauses::Short);
    QVERIFY2(result.err.contains(stderrHas), result.err.constData());
    QCOMPARE(result.exitCode, exitCode);

    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("verdict").toString(), QString::fromLatin1(verdict));
    QCOMPARE(json.value("error").toString(), jsonError);
    QStringList listed;
    for (const auto& command : json.value("commands").toArray())
        listed << command.toString();
    QCOMPARE(listed.join('|').toLatin1(), commands);

    const QByteArrayList lines = RecordLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains("control\"," + commands + ',' + verdict + ','),
             lines[1].constData());
    // The module got what was written before the failure, nothing after it. Closing the port
    // discards what the line has not taken yet, so the character written just before the stop
    // may be gone (a pseudo-terminal's far side loses it when it has not read it by then).
    if (mode != int(FarSide::Mode::HoldsXoff)) {
        // The check below also takes the last byte missing, so the wait's own outcome is unused.
        static_cast<void>(QTest::qWaitFor([&] { return far.Received() == received; }, 2000));
        const QByteArray got = far.Received();
        QVERIFY2(got == received || (!received.isEmpty() && got == received.chopped(1)),
                 got.constData());
    } else {
        QVERIFY(!far.Received().contains('\n'));
    }
}

void TestCommandLine::openFailure_namesAComNumberPastTheMap()
{
    // config.ini may name a COM number the map has no place for; the message names it, as the
    // window's does, and no other port is opened in its place.
    QFile ini(m_dir->filePath("work/config.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("PORT\t300\r\n");
    ini.close();
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(QDir(m_dir->filePath("ports")), 45)); // 301 cut to a byte
    const Result result = RunProgram({"configure", "--defaults"});
    QCOMPARE(result.exitCode, 3);
    QVERIFY2(result.err.startsWith("Please check COM301 is aleady open!!!\n"),
             result.err.constData());
    QVERIFY(module.Received().isEmpty());
}

void TestCommandLine::configInXdg_shortRate_andRelativeRecord()
{
    // config.ini in the per-user folder names COM5; a relative --record stays in the folder the
    // command was started in, and --rate takes the rate without its code.
    const QDir config(m_dir->filePath("config"));
    QVERIFY(config.mkpath("orbex-util"));
    QFile ini(config.filePath("orbex-util/config.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("PORT\t4\r\n");
    ini.close();
    FarSide module(FarSide::Mode::Module);
    QVERIFY(module.Pty().MapAs(QDir(m_dir->filePath("ports")), 5));
    const Result result =
        RunProgram({"--config-in-xdg", "configure", "--rate", "1Mbps", "--record", "here.csv"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(module.Received(), QByteArray("ORBEXDR01\n"));
    QVERIFY(QFile::exists(m_dir->filePath("work/here.csv")));
    const Result after = RunProgram({"send", "show-settings", "--config-in-xdg", "--wait", "1"});
    QCOMPARE(after.exitCode, 0);
    QVERIFY(module.Received().endsWith("ORBEXSS00\n"));
}

// Under a file-size limit (ulimit -f) the record's append fails like one on a full disk: the run
// ends as it would, with a warning naming the cause, and the record is cut back to its lines.
void TestCommandLine::fileSizeLimit_costsTheRecordLineNotTheRun()
{
    const QString record = m_dir->filePath("limited.csv");
    const QStringList arguments{"--demo", "configure", "--defaults", "--record", record};
    QCOMPARE(RunProgram(arguments).exitCode, 0);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Room for part of the next line only.
    const Result result = program_run::Run(*m_dir, arguments, Environment(), kRunTimeoutMs,
                                           program_run::Pauses::Short,
                                           program_run::FileSizeLimit(rlim_t(before.size() + 40)));
    QCOMPARE(result.exitCode, 0); // not ended by SIGXFSZ
    QVERIFY2(result.err.contains("File too large"), result.err.constData());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
