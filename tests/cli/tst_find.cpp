// orbex-util find as a script runs it: the built program, with no display, against
// pseudo-terminals in a ports folder (a simulated module at its own UART rate, a silent far side,
// a port another program holds). Every try that gets no answer costs 1.1 s (a tenth of that with
// the short pauses most tests run with), so the scans are kept to a rate or two with --rates.
#include "support/FarSide.h"
#include "support/FileContents.h"
#include "support/ProgramRun.h"

#include "serial/PosixSerialDevice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kRunTimeoutMs = 60000;
const QByteArray kShowSettings = "ORBEXSS00\n";
const QByteArray kAnswer = "MOD SS PW03 CH00 DR00 IDRF LL01 BD07";

using program_run::Result;

} // namespace

class TestFind : public QObject {
    Q_OBJECT

private slots:
    void init();
    void findsTheModuleAmongASilentAndAWrongRatePort();
    void exitStatus_data();
    void exitStatus();
    void save_writesThePortRateAndLineOfTheScan();
    void save_thatFailsSaysTrulyWhatBecameOfConfigIni();
    void busyPort_isSkippedUntouched();
    void vanishingPort_isReportedAndTheScanGoesOn();
    void ctrlC_printsWhatWasFoundSoFar();
    void windowDemoUart_usageErrors_data();
    void windowDemoUart_usageErrors();
    void help_saysHowLongAScanTakes();

private:
    QDir Ports() const { return QDir(m_dir->filePath("ports")); }
    QProcessEnvironment Environment() const;
    void Start(QProcess& process, const QStringList& arguments,
               program_run::Pauses pauses = program_run::Pauses::Short) const;
    Result RunProgram(const QStringList& arguments, const QProcessEnvironment& env) const;
    Result RunProgram(const QStringList& arguments) const
    {
        return RunProgram(arguments, Environment());
    }
    QByteArrayList RecordLines() const;
    static QByteArray Device(const FarSide& far);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFind::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(program_run::MakeFolders(*m_dir));
}

QProcessEnvironment TestFind::Environment() const
{
    return program_run::Environment(*m_dir);
}

void TestFind::Start(QProcess& process, const QStringList& arguments,
                     program_run::Pauses pauses) const
{
    program_run::Start(process, *m_dir, arguments, Environment(), pauses);
}

Result TestFind::RunProgram(const QStringList& arguments, const QProcessEnvironment& env) const
{
    return program_run::Run(*m_dir, arguments, env, kRunTimeoutMs);
}

QByteArrayList TestFind::RecordLines() const
{
    return program_run::RecordLines(*m_dir);
}

QByteArray TestFind::Device(const FarSide& far)
{
    return QFileInfo(const_cast<FarSide&>(far).Pty().SlavePath()).canonicalFilePath().toUtf8();
}

void TestFind::findsTheModuleAmongASilentAndAWrongRatePort()
{
    FarSide silent(FarSide::Mode::Silent);
    FarSide wrongRate(FarSide::Mode::Module, 9600);
    FarSide module(FarSide::Mode::Module, 57600);
    QVERIFY(silent.Pty().MapAs(Ports(), 5));
    QVERIFY(wrongRate.Pty().MapAs(Ports(), 6));
    QVERIFY(module.Pty().MapAs(Ports(), 7));

    const Result result = RunProgram(
        {"find", "--port", "COM5", "--port", "COM6", "--port", "COM7", "--rates", "57600,115200"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, "COM5\t" + Device(silent) + "\tnot found\n" + "COM6\t" +
                             Device(wrongRate) + "\tnot found\n" + "COM7\t" + Device(module) +
                             "\tfound\t57600\t" + kAnswer + "\n");

    // Only the show-settings command ever reached a port: one per try, two tries each (config.ini
    // has the factory rate, which goes first).
    QCOMPARE(silent.Received(), kShowSettings + kShowSettings);
    QCOMPARE(wrongRate.Received(), kShowSettings + kShowSettings);
    QCOMPARE(module.Received(), kShowSettings + kShowSettings);

    const QByteArrayList lines = RecordLines();
    QCOMPARE(lines.size(), 7);
    const char* expected[][3] = {
        {",command line,5,", "\"115200 8N1, no flow control\"", ",not acknowledged,"},
        {",command line,5,", "\"57600 8N1, no flow control\"", ",not acknowledged,"},
        {",command line,6,", "\"115200 8N1, no flow control\"", ",not acknowledged,"},
        {",command line,6,", "\"57600 8N1, no flow control\"", ",not acknowledged,"},
        {",command line,7,", "\"115200 8N1, no flow control\"", ",not acknowledged,"},
        {",command line,7,", "\"57600 8N1, no flow control\"", ",acknowledged,"},
    };
    for (int i = 0; i < 6; ++i) {
        const QByteArray& line = lines[i + 1];
        for (const char* part : expected[i])
            QVERIFY2(line.contains(part), line.constData());
        QVERIFY2(line.contains(",ORBEXSS00,"), line.constData());
    }
}

void TestFind::exitStatus_data()
{
    QTest::addColumn<int>("moduleRate"); // of the module on COM5; 0: a silent far side
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outHas");
    QTest::addColumn<QByteArray>("errHas");
    QTest::addColumn<int>("tries"); // show-settings commands COM5 receives

    QTest::newRow("0: the module answers")
        << 57600 << QStringList{"find", "--port", "COM5", "--rates", "57600"} << 0
        << QByteArray("\tfound\t57600\t" + kAnswer + "\n") << QByteArray() << 1;
    QTest::newRow("0: the demo module at the rate --demo-uart gives")
        << 0 << QStringList{"--demo", "--demo-uart", "57600", "find", "--rates", "57600"} << 0
        << QByteArray("COM1\t") << QByteArray() << 0;
    QTest::newRow("1: a silent port")
        << 0 << QStringList{"find", "--port", "COM5", "--rates", "9600"} << 1
        << QByteArray("\tnot found\n") << QByteArray("DIP switch") << 1;
    QTest::newRow("1: a module at another rate")
        << 57600 << QStringList{"find", "--port", "COM5", "--rates", "9600,19200"} << 1
        << QByteArray("\tnot found\n") << QByteArray("DIP switch") << 2;
    QTest::newRow("1: the demo module at another rate")
        << 0 << QStringList{"find", "--demo", "--demo-uart", "57600", "--rates", "115200"} << 1
        << QByteArray("COM1\t") << QByteArray() << 0;
    QTest::newRow("1: configure at the wrong rate advises find")
        << 0 << QStringList{"--demo", "--demo-uart", "57600", "configure", "--power", "03"} << 1
        << QByteArray() << QByteArray("orbex-util find") << 0;
    QTest::newRow("2: a rate not in the table")
        << 57600 << QStringList{"find", "--port", "COM5", "--rates", "57600,12345"} << 2
        << QByteArray() << QByteArray("\"12345\"") << 0;
    QTest::newRow("2: an empty rate")
        << 57600 << QStringList{"find", "--port", "COM5", "--rates", "57600,"} << 2 << QByteArray()
        << QByteArray("--rates") << 0;
    QTest::newRow("2: find sets the rate itself")
        << 57600 << QStringList{"find", "--port", "COM5", "--baud", "57600"} << 2 << QByteArray()
        << QByteArray("baud") << 0;
    QTest::newRow("2: a port out of range")
        << 57600 << QStringList{"find", "--port", "COM5", "--port", "COM255"} << 2 << QByteArray()
        << QByteArray("COM255") << 0;
    QTest::newRow("2: --demo-uart without --demo")
        << 57600 << QStringList{"--demo-uart", "57600", "find", "--port", "COM5"} << 2
        << QByteArray() << QByteArray("--demo-uart") << 0;
    QTest::newRow("2: --demo-uart not a rate of the module")
        << 57600 << QStringList{"--demo", "--demo-uart", "56000", "find"} << 2 << QByteArray()
        << QByteArray("\"56000\"") << 0;
    QTest::newRow("2: --save with --demo") << 57600 << QStringList{"--demo", "find", "--save"} << 2
                                           << QByteArray() << QByteArray("--save") << 0;
    // A number far from the machine's own serial ports (ttySC7 by default).
    QTest::newRow("3: no device is COM200")
        << 57600 << QStringList{"find", "--port", "COM200", "--rates", "57600"} << 3
        << QByteArray("\tcannot be opened\n") << QByteArray("No device is connected as COM200.")
        << 0;
}

void TestFind::exitStatus()
{
    QFETCH(int, moduleRate);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outHas);
    QFETCH(QByteArray, errHas);
    QFETCH(int, tries);
    FarSide far(moduleRate ? FarSide::Mode::Module : FarSide::Mode::Silent,
                static_cast<std::uint32_t>(moduleRate));
    QVERIFY(far.Pty().MapAs(Ports(), 5));
    const Result result = RunProgram(arguments);
    QVERIFY2(result.out.contains(outHas), result.out.constData());
    QVERIFY2(result.err.contains(errHas), result.err.constData());
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode == 2) {
        QCOMPARE(result.err.count('\n'), 1);
        QVERIFY(result.out.isEmpty());
        QVERIFY(RecordLines().isEmpty());
    }
    QTest::qWait(50);
    QByteArray sent;
    for (int i = 0; i < tries; ++i)
        sent += kShowSettings;
    QCOMPARE(far.Received(), sent);
}

void TestFind::save_writesThePortRateAndLineOfTheScan()
{
    // Every setting away from its default, and a line that is no setting.
    const QByteArray before = "FLOW\t1\r\nPORT\t2\r\nPARITY\t2\r\nBAUD\t3\r\nDATABIT\t0\r\n"
                              "STOPBIT\t1\r\n# bench 3\r\n";
    const QString ini = m_dir->filePath("work/config.ini");
    auto write = [&](const QByteArray& bytes) {
        QFile file(ini);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(bytes) == bytes.size();
    };
    auto read = [&] {
        QFile file(ini);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QVERIFY(write(before));
    FarSide silent(FarSide::Mode::Silent);
    FarSide module(FarSide::Mode::Module, 57600);
    QVERIFY(silent.Pty().MapAs(Ports(), 5));
    QVERIFY(module.Pty().MapAs(Ports(), 12));
    // The line the scan reached the module with is saved with its port and rate: the options
    // given, config.ini's own settings for the rest.
    const QStringList line{"--parity", "none", "--data-bits", "8", "--flow", "none"};

    // Nothing found: config.ini stays as it is, byte for byte.
    Result result =
        RunProgram(QStringList{"find", "--port", "COM5", "--rates", "57600", "--save"} + line);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(read(), before);

    result = RunProgram(
        QStringList{"find", "--port", "COM5", "--port", "COM12", "--rates", "57600", "--save"} +
        line);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains("COM12\t" + Device(module) + "\tfound\t57600\t"),
             result.out.constData());
    // As the Port Setting dialog saves: the six settings, the found port (COM12 is index 11) and
    // rate (57,600 is code 8), no parity, 8 data bits and no flow control as given, and the two
    // stop bits config.ini had.
    QCOMPARE(read(), QByteArray("PORT\t11\r\nPARITY\t0\r\nBAUD\t8\r\nDATABIT\t1\r\nSTOPBIT\t1\r\n"
                                "FLOW\t0\r\n"));
    QVERIFY2(result.err.contains("config.ini: COM12, 57600 8N2, no flow control, saved"),
             result.err.constData());

    // A save that cannot be done fails the command: config.ini a folder, or a module found on a
    // device with no COM number to save.
    QVERIFY(QFile::remove(ini) && QDir().mkdir(ini));
    result = RunProgram({"find", "--port", "COM12", "--rates", "57600", "--save"});
    QVERIFY2(result.out.contains("\tfound\t57600\t"), result.out.constData());
    QVERIFY2(result.err.contains("config.ini could not be written"), result.err.constData());
    QCOMPARE(result.exitCode, 1);
    FarSide unnumbered(FarSide::Mode::Module, 57600); // no comN link names it
    result =
        RunProgram({"find", "--port", unnumbered.Pty().SlavePath(), "--rates", "57600", "--save"});
    QVERIFY2(result.out.contains("\tfound\t57600\t"), result.out.constData());
    QVERIFY2(result.err.contains("has no COM number"), result.err.constData());
    QCOMPARE(result.exitCode, 1);
}

// config.ini with a second name is written in place; a file-size limit below the new contents
// makes that write fail part-way. The old contents stay under both names, and the message says
// so with the cause.
void TestFind::save_thatFailsSaysTrulyWhatBecameOfConfigIni()
{
    const QString ini = m_dir->filePath("work/config.ini");
    const QByteArray before = "PORT\t4\r\nBAUD\t9\r\n";
    file_contents::WriteAll(ini, before);
    const QString twin = m_dir->filePath("work/bench.ini");
    QVERIFY(::link(QFile::encodeName(ini).constData(), QFile::encodeName(twin).constData()) == 0);
    FarSide module(FarSide::Mode::Module, 57600);
    QVERIFY(module.Pty().MapAs(Ports(), 12));

    const Result result = program_run::Run(
        *m_dir, {"find", "--port", "COM12", "--rates", "57600", "--save"}, Environment(),
        kRunTimeoutMs, program_run::Pauses::Short, program_run::FileSizeLimit(rlim_t(32)));
    QVERIFY2(result.out.contains("\tfound\t57600\t"), result.out.constData());
    QVERIFY2(result.err.contains("--save: config.ini could not be written (File too large); it is "
                                 "left as it was"),
             result.err.constData());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(file_contents::ReadAll(ini), before);
    QCOMPARE(file_contents::ReadAll(twin), before);
}

void TestFind::busyPort_isSkippedUntouched()
{
    FarSide held(FarSide::Mode::Module);
    FarSide module(FarSide::Mode::Module);
    QVERIFY(held.Pty().MapAs(Ports(), 5));
    QVERIFY(module.Pty().MapAs(Ports(), 6));
    // Another program has COM5: opened exclusively, with its lock file.
    const std::unique_ptr<PosixSerialDevice> other =
        PosixSerialDevice::Open(QFile::encodeName(held.Pty().SlavePath()).toStdString());
    QVERIFY(other);

    Result result =
        RunProgram({"find", "--port", "COM5", "--port", "COM6", "--rates", "115200,57600"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, "COM5\t" + Device(held) + "\tbusy\n" + "COM6\t" + Device(module) +
                             "\tfound\t115200\t" + kAnswer + "\n");
    // Its only port held: nothing could be opened.
    result = RunProgram({"find", "--port", "COM5", "--rates", "115200"});
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.out, "COM5\t" + Device(held) + "\tbusy\n");

    QTest::qWait(50);
    QVERIFY(held.Received().isEmpty());
    QCOMPARE(module.Received(), kShowSettings);
    // No try on the held port, so no record line for it.
    const QByteArrayList lines = RecordLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[1].contains(",command line,6,"));
}

void TestFind::vanishingPort_isReportedAndTheScanGoesOn()
{
    FarSide pulled(FarSide::Mode::HangUpAfterFirstByte);
    FarSide module(FarSide::Mode::Module, 57600);
    QVERIFY(pulled.Pty().MapAs(Ports(), 5));
    QVERIFY(module.Pty().MapAs(Ports(), 6));
    const QByteArray pulledDevice = Device(pulled);
    const Result result =
        RunProgram({"find", "--port", "COM5", "--port", "COM6", "--rates", "57600,9600"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, "COM5\t" + pulledDevice + "\tport lost\n" + "COM6\t" + Device(module) +
                             "\tfound\t57600\t" + kAnswer + "\n");
    QCOMPARE(pulled.Received(), QByteArray("O"));
    const QByteArrayList lines = RecordLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[1].contains(",command line,5,") && lines[1].contains(",port lost,"),
             lines[1].constData());
}

void TestFind::ctrlC_printsWhatWasFoundSoFar()
{
    FarSide module(FarSide::Mode::Module, 57600);
    FarSide silent(FarSide::Mode::Silent);
    QVERIFY(module.Pty().MapAs(Ports(), 5));
    QVERIFY(silent.Pty().MapAs(Ports(), 6));
    QProcess process;
    // The real pauses: the stop must come within a try that is still under way.
    Start(process, {"find", "--port", "COM5", "--port", "COM6", "--rates", "57600,9600,4800"},
          program_run::Pauses::Real);
    QVERIFY(process.waitForStarted());
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!out.contains("COM5") && timer.elapsed() < kRunTimeoutMs) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    // Well into COM6's scan: its first command has started going out.
    while (silent.Received().isEmpty() && timer.elapsed() < kRunTimeoutMs)
        QTest::qWait(10);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    out += process.readAllStandardOutput();
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(out, "COM5\t" + Device(module) + "\tfound\t57600\t" + kAnswer + "\n" + "COM6\t" +
                      Device(silent) + "\tstopped\n");
    // The scan stopped within COM6's first try: what it got is the start of one command.
    QVERIFY(kShowSettings.startsWith(silent.Received()));
    const QByteArrayList lines = RecordLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[2].contains(",command line,6,") && lines[2].contains(",stopped,"),
             lines[2].constData());
}

void TestFind::windowDemoUart_usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("named");
    QTest::newRow("without --demo")
        << QStringList{"--demo-uart", "57600"} << QByteArray("--demo-uart");
    QTest::newRow("not a rate of the module")
        << QStringList{"--demo", "--demo-uart", "1200"} << QByteArray("\"1200\"");
}

void TestFind::windowDemoUart_usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, named);
    QProcessEnvironment env = Environment();
    env.insert("QT_QPA_PLATFORM", "offscreen"); // the window's start
    const Result result = RunProgram(arguments, env);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(named), result.err.constData());
}

void TestFind::help_saysHowLongAScanTakes()
{
    const Result help = RunProgram({"find", "--help"});
    QCOMPARE(help.exitCode, 0);
    for (const char* text : {"11 x 1.1 s", "--rates", "--save", "--port", "--demo"})
        QVERIFY2(help.out.contains(text), text);
    QVERIFY(!help.out.contains("--baud"));
    const Result program = RunProgram({"--help"});
    QCOMPARE(program.exitCode, 0);
    QVERIFY(program.out.contains("find") && program.out.contains("--demo-uart"));
}

QTEST_GUILESS_MAIN(TestFind)
#include "tst_find.moc"
