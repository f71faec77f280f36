// The top-level --help as a terminal shows it: within 80 columns, plain ASCII, and naming every
// window option and every subcommand.
#include "cli/CommandLine.h"
#include "cli/WindowOptions.h"

#include <QTest>

class TestHelpText : public QObject {
    Q_OBJECT
private slots:
    void fitsEightyColumns();
    void namesEveryOptionAndSubcommand();
};

void TestHelpText::fitsEightyColumns()
{
    // 79 at most: a line of 80 makes some terminals wrap to an empty line.
    const QStringList lines = cli::CommandLine::ProgramHelp().split(u'\n');
    QVERIFY(lines.size() > 10);
    for (const QString& line : lines) {
        QVERIFY2(line.size() <= 79,
                 qPrintable(QStringLiteral("%1: %2").arg(line.size()).arg(line)));
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() < 0x7F, qPrintable(line));
    }
}

void TestHelpText::namesEveryOptionAndSubcommand()
{
    const QString help = cli::CommandLine::ProgramHelp();
    for (const QCommandLineOption& option : cli::WindowOptions::Options())
        for (const QString& name : option.names()) {
            const QString written = (name.size() == 1 ? "-" : "--") + name;
            QVERIFY2(help.contains(written), qPrintable(written));
        }
    for (const char* subcommand : cli::CommandLine::kSubcommands)
        QVERIFY2(help.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(subcommand))),
                 subcommand);
}

QTEST_GUILESS_MAIN(TestHelpText)
#include "tst_helptext.moc"
