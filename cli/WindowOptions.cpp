/*
 * Parses the arguments of a run with no subcommand, which opens the window, into a WindowRequest.
 * FirstWord first rejects any stray word as an unknown subcommand, and only then does
 * QCommandLineParser check the options. The simulated module's UART rate is accepted only with
 * --demo. The scrollback limit comes from its option, or else from its environment variable. All
 * failures are thrown as UsageError.
 */
#include "cli/WindowOptions.h"

#include "cli/CommandLine.h"
#include "cli/UsageError.h"

#include <QCommandLineParser>

namespace cli {
namespace {

// The first argument that is neither an option nor an option's value; null when there is none.
QString FirstWord(const QStringList& arguments)
{
    // The names of the options that take a value are collected, so the value after one, such as N
    // for the scrollback option, is skipped rather than taken for a word.
    QStringList valued;
    for (const QCommandLineOption& option : WindowOptions::Options()) {
        if (!option.valueName().isEmpty())
            valued << QLatin1String("--") + option.names().constFirst();
    }
    // Starts at 1 because arguments[0] is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            return arguments.value(i + 1);
        if (valued.contains(argument)) {
            ++i;
            continue;
        }
        // A lone "-" counts as a word. An empty argument is returned as an empty, non-null string,
        // so it is reported as the word "".
        if (!argument.startsWith(QLatin1Char('-')) || argument.size() == 1)
            return argument;
    }
    return {};
}

} // namespace

QList<QCommandLineOption> WindowOptions::Options()
{
    return {
        {QStringLiteral("demo"),
         QStringLiteral("Make COM1 a simulated ORBEX module for this run (no hardware needed).")},
        {QLatin1String(CommandLine::kDemoUart),
         QStringLiteral("With --demo: the simulated module's UART rate, 2400-230400 (default "
                        "115200); it answers only a port set to that rate."),
         QStringLiteral("RATE")},
        {QLatin1String(CommandLine::kConfigInXdg),
         QStringLiteral("Keep config.ini in $XDG_CONFIG_HOME/orbex-util (the menu's start).")},
        {QLatin1String(CommandLine::kScrollbackLines),
         QStringLiteral("The Receive pane keeps its newest N lines (default 1000000; 0: no "
                        "limit)."),
         QStringLiteral("N")},
    };
}

WindowRequest WindowOptions::Parse(const QStringList& arguments)
{
    const QString see = QStringLiteral(" (see orbex-util --help)");
    // A word first: in `orbex-util confgure --defaults` the word is the mistake, not the option.
    const QString word = FirstWord(arguments);
    // The test is isNull rather than isEmpty, so that an empty argument still counts as a stray
    // word.
    if (!word.isNull())
        throw UsageError{QStringLiteral("\"%1\" is not a subcommand; they are %2")
                             .arg(word, CommandLine::SubcommandNames()) +
                         see};
    QCommandLineParser parser;
    parser.addOptions(Options());
    // parse fails on an unknown option or a value missing after a valued option. Its own error
    // text is passed on with the help hint.
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText() + see};
    WindowRequest request;
    request.demo = parser.isSet(QStringLiteral("demo"));
    request.configInXdg = parser.isSet(QLatin1String(CommandLine::kConfigInXdg));
    const QString demoUart = QLatin1String(CommandLine::kDemoUart);
    if (parser.isSet(demoUart)) {
        // The rate option only describes the simulated module, so it is refused without --demo
        // rather than ignored.
        if (!request.demo)
            throw UsageError{QStringLiteral("--%1 needs --demo: it sets the simulated module's "
                                            "UART rate")
                                 .arg(demoUart)};
        request.demoUartRate = CommandLine::ModuleUartRate(parser.value(demoUart));
    }
    const QString scrollback = QLatin1String(CommandLine::kScrollbackLines);
    const char* variable = CommandLine::kScrollbackLinesVariable;
    // The option takes precedence over the environment variable. Each error message names the
    // source that was used, the option with its dashes or the variable itself.
    if (parser.isSet(scrollback))
        request.scrollbackLines = CommandLine::ScrollbackLines(parser.value(scrollback),
                                                               QLatin1String("--") + scrollback);
    else if (qEnvironmentVariableIsSet(variable))
        request.scrollbackLines =
            CommandLine::ScrollbackLines(qEnvironmentVariable(variable), QLatin1String(variable));
    return request;
}

} // namespace cli
