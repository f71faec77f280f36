// The bash completion as bash runs it, against the built program: subcommands, each subcommand's
// options exactly as its --help lists them, the values an option takes, and the COM numbers of
// the ports the program lists (a pseudo-terminal linked as COM7 stands in for an adapter).
#include "support/PtyPair.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Bounds each wait on bash and on the program's --help, so a run that hangs cannot stall the
// suite.
constexpr int kProgramTimeoutMs = 30000;

// What the completion offers for the words typed so far, the last one being completed.
QStringList Complete(const QStringList& words, const QProcessEnvironment& environment)
{
    QProcess bash;
    bash.setProcessEnvironment(environment);
    // Sources the completion, then asks it as bash would: the words, the one being completed.
    const QString script =
        QStringLiteral("source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                       "_orbex_util; printf '%s\\n' \"${COMPREPLY[@]}\"");
    // Bash's script sees $0 as "bash" and $1 as the completion file; after the shift, "$@" is the
    // program path followed by the words, so the program is word zero. For {"send", ""},
    // COMP_WORDS is (path send "") and COMP_CWORD is 2.
    const QStringList arguments =
        QStringList{"-c", script, "bash", QStringLiteral(ORBEX_BASH_COMPLETION_PATH),
                    QStringLiteral(ORBEX_UTIL_PATH)}
        << words;
    bash.start(QStringLiteral("bash"), arguments);
    // A timeout returns one entry that no expected list holds, so the comparison fails and shows
    // why.
    if (!bash.waitForFinished(kProgramTimeoutMs))
        return {QStringLiteral("(bash did not finish)")};
    QStringList offered = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n');
    // With an empty COMPREPLY, printf still prints one newline, and split leaves empty strings;
    // dropping them turns "no candidates" into an empty list.
    offered.removeAll(QString());
    return offered;
}

// The long options a subcommand's --help lists.
QSet<QString> HelpOptions(const QString& subcommand)
{
    QProcess program;
    program.start(QStringLiteral(ORBEX_UTIL_PATH), {subcommand, QStringLiteral("--help")});
    program.waitForFinished(kProgramTimeoutMs);
    QSet<QString> options;
    // Takes lines indented by two spaces, skips any short forms such as "-p, ", and captures the
    // long option; "  -p, --port COM7" gives "--port". The capture stops at the first character
    // that is not a lowercase letter or dash.
    const QRegularExpression option(QStringLiteral("^  (?:-\\w, )*(--[a-z-]+)"),
                                    QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& match :
         option.globalMatch(QString::fromUtf8(program.readAllStandardOutput())))
        options << match.captured(1);
    return options;
}

} // namespace

class TestCompletion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void optionsAreThoseOfTheHelp_data();
    void optionsAreThoseOfTheHelp();
    void offers_data();
    void offers();
    void comNumbersOfTheListedPorts();

private:
    // Starts from the test's own environment so bash and the program keep PATH; initTestCase adds
    // the ports folder to it.
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    // Holds the comN link; it lives as long as the test object, so the link stays for every test.
    QTemporaryDir m_ports;
    PtyPair m_pty;
};

void TestCompletion::initTestCase()
{
    // Skipping here skips every test of the class.
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("bash is not installed");
    QVERIFY(m_ports.isValid() && m_pty.IsValid());
    // Links the pseudo-terminal into the folder under number 7, which comNumbersOfTheListedPorts
    // expects to see offered as COM7.
    QVERIFY(m_pty.MapAs(QDir(m_ports.path()), 7));
    // The program run by the completion reads this folder, so its port listing holds COM7.
    m_environment.insert(QStringLiteral("ORBEX_PORTS_DIR"), m_ports.path());
}

void TestCompletion::optionsAreThoseOfTheHelp_data()
{
    QTest::addColumn<QString>("subcommand");
    for (const char* subcommand : {"ports", "configure", "send", "find"})
        QTest::newRow(subcommand) << subcommand;
}

void TestCompletion::optionsAreThoseOfTheHelp()
{
    QFETCH(QString, subcommand);
    const QSet<QString> help = HelpOptions(subcommand);
    // An empty or failed --help would give an empty set that an empty completion also equals;
    // requiring more than two options rules that match out.
    QVERIFY(help.size() > 2);
    const QStringList offered = Complete({subcommand, QStringLiteral("--")}, m_environment);
    // Compared as sets: order and duplicates do not matter, but no option may be missing or extra.
    QCOMPARE(QSet<QString>(offered.begin(), offered.end()), help);
}

void TestCompletion::offers_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("offered");

    // Words exclude the program itself, so {""} completes the first argument after it.
    QTest::newRow("subcommands") << QStringList{""}
                                 << QStringList{"ports", "configure", "send", "find"};
    QTest::newRow("a subcommand begun") << QStringList{"con"} << QStringList{"configure"};
    QTest::newRow("the window's options")
        << QStringList{"--"}
        << QStringList{"--demo", "--demo-uart", "--config-in-xdg", "--scrollback-lines",
                       "--help", "--version"};
    QTest::newRow("after the window's options")
        << QStringList{"--demo", "--config-in-xdg", "f"} << QStringList{"find"};
    QTest::newRow("the fixed commands")
        << QStringList{"send", ""}
        << QStringList{"factory-default", "show-settings", "show-commands"};
    QTest::newRow("parity") << QStringList{"configure", "--parity", ""}
                            << QStringList{"none", "odd", "even", "mark", "space"};
    // Bash splits "--flow=rt" into "--flow", "=" and "rt", so the row gives the words that way.
    QTest::newRow("a value after =")
        << QStringList{"configure", "--flow", "=", "rt"} << QStringList{"rtscts"};
    QTest::newRow("power") << QStringList{"configure", "--power", "-"}
                           << QStringList{"-20dBm", "-10dBm", "-5dBm"};
    // Only values starting with the typed prefix are offered: "8" leaves channels 80 to 85.
    QTest::newRow("channel") << QStringList{"configure", "--channel", "8"}
                             << QStringList{"80", "81", "82", "83", "84", "85"};
    QTest::newRow("data length") << QStringList{"configure", "--length", "2"}
                                 << QStringList{"20", "21", "22", "23", "24", "25", "26"};
    QTest::newRow("the module's UART rate")
        << QStringList{"configure", "--uart", "1"} << QStringList{"14400", "19200", "115200"};
    QTest::newRow("the line's rate, which has 56000 too")
        << QStringList{"send", "--baud", "5"} << QStringList{"56000", "57600"};
    // Only the item after the last comma is completed; the earlier items stay in the candidate as
    // typed.
    QTest::newRow("the next rate of a list")
        << QStringList{"find", "--rates", "57600,11"} << QStringList{"57600,115200"};
    QTest::newRow("the simulated module's rate")
        << QStringList{"--demo", "--demo-uart", "23"} << QStringList{"230400"};
}

void TestCompletion::offers()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    // Compares lists, so here the order of the candidates counts too.
    QCOMPARE(Complete(words, m_environment), offered);
}

void TestCompletion::comNumbersOfTheListedPorts()
{
    // The program's own listing: the linked pseudo-terminal is COM7.
    QVERIFY(Complete({"send", "--port", ""}, m_environment).contains(QStringLiteral("COM7")));
    // A complete COM number is offered alone, not with others sharing its prefix.
    QCOMPARE(Complete({"configure", "--port", "COM7"}, m_environment), QStringList{"COM7"});
    // A device path completes as a file name.
    const QString slave = m_pty.SlavePath();
    // Dropping the last character leaves a prefix of the slave's path; the full path must be among
    // the file names offered.
    QVERIFY(Complete({"find", "--port", slave.chopped(1)}, m_environment).contains(slave));
    // So does the record's file.
    QTemporaryDir records;
    QFile file(records.filePath(QStringLiteral("record.csv")));
    // The folder is new and empty, so only record.csv starts with "rec" and the list is exactly
    // its path.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(
        Complete({"configure", "--record", records.filePath(QStringLiteral("rec"))}, m_environment),
        QStringList{file.fileName()});
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_completion.moc"
