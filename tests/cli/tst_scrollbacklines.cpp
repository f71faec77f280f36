// The window's scrollback option and variable: what a value means, and a bad one ending the start
// as a usage error before any window opens.
#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "cli/UsageError.h"
#include "support/ProgramRun.h"

#include <QTest>

// Tests how the scrollback line count is read, both directly and through the built program. values
// feeds strings straight to cli::CommandLine::ScrollbackLines and expects a count back or a
// UsageError naming the option and the value. badValueIsAUsageError runs the program in a
// temporary folder with the option or the ORBEX_SCROLLBACK_LINES variable set, then checks the
// usage exit status and the quoted value on standard error.
class TestScrollbackLines : public QObject {
    Q_OBJECT
private slots:
    void values_data();
    void values();
    void badValueIsAUsageError_data();
    void badValueIsAUsageError();
};

void TestScrollbackLines::values_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("lines"); // -1: a usage error
    QTest::newRow("a number") << "20000" << qint64{20000};
    QTest::newRow("blanks around it") << " 5 " << qint64{5};
    QTest::newRow("0: no limit") << "0" << qint64{0};
    QTest::newRow("negative") << "-1" << qint64{-1};
    QTest::newRow("not a number") << "many" << qint64{-1};
    QTest::newRow("a unit") << "10k" << qint64{-1};
    QTest::newRow("empty") << "" << qint64{-1};
}

void TestScrollbackLines::values()
{
    QFETCH(QString, value);
    QFETCH(qint64, lines);
    // A good value must come back as the row's count; a bad one throws, and the row must then
    // expect -1.
    try {
        QCOMPARE(cli::CommandLine::ScrollbackLines(value, QStringLiteral("--scrollback-lines")),
                 lines);
    } catch (const cli::UsageError& error) {
        QCOMPARE(lines, qint64{-1});
        // The message quotes the raw value after the option name: the "10k" row must give
        // --scrollback-lines "10k".
        QVERIFY2(error.text.contains(QStringLiteral("--scrollback-lines \"%1\"").arg(value)),
                 qPrintable(error.text));
    }
}

void TestScrollbackLines::badValueIsAUsageError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QByteArray>("named");
    QTest::newRow("option") << QStringList{"--scrollback-lines", "lots"} << QString()
                            << QByteArray("--scrollback-lines \"lots\"");
    QTest::newRow("variable") << QStringList{} << "-3"
                              << QByteArray("ORBEX_SCROLLBACK_LINES \"-3\"");
    // Both the option value and the variable are bad here, yet --help ends the start first, so
    // nothing is named.
    QTest::newRow("a bad variable under a good option is not read")
        << QStringList{"--scrollback-lines", "x", "--help"} << "-3" << QByteArray();
}

void TestScrollbackLines::badValueIsAUsageError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, variable);
    QFETCH(QByteArray, named);
    QTemporaryDir dir;
    QVERIFY(program_run::MakeFolders(dir));
    QProcessEnvironment env = program_run::Environment(dir);
    env.insert("QT_QPA_PLATFORM", "offscreen"); // the window's start needs a platform
    // A null QString leaves the variable unset, which an empty string would not.
    if (!variable.isNull())
        env.insert("ORBEX_SCROLLBACK_LINES", variable);
    const program_run::Result result = program_run::Run(dir, arguments, env, 30000);
    if (named.isEmpty()) { // --help wins: it ends the start before any value is read
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.contains("--scrollback-lines N"));
        return;
    }
    QCOMPARE(result.exitCode, int(cli::kExitUsage));
    QVERIFY2(result.err.contains(named), result.err.constData());
}

QTEST_MAIN(TestScrollbackLines)
#include "tst_scrollbacklines.moc"
