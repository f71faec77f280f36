/*
 * Splits the program's arguments into a subcommand and the subcommand's own arguments, checks the
 * options every subcommand shares, and builds help and usage text. Before a subcommand runs,
 * TakeDemoCount rewrites --demo=N to --demo, Subcommand finds the name, SubcommandArguments drops
 * it (and a --demo before it), and DemoUartRate checks the rate. Command::Parse then passes the
 * remaining list to Parse. Every check reports by throwing UsageError. The only state kept between
 * calls is the start directory from SetStartDirectory, against which RecordPath resolves a
 * relative --record FILE.
 */
#include "cli/CommandLine.h"

#include "cli/UsageError.h"
#include "module/ParameterItems.h"
#include "record/ConfigurationRecord.h"

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace cli {
namespace {

bool IsOption(const QString& argument)
{
    // A lone "-" counts as a positional argument, not an option.
    return argument.startsWith(QLatin1Char('-')) && argument.size() > 1;
}

// An option before the subcommand whose value is the next argument, not the subcommand's name.
bool TakesValue(const QString& argument)
{
    // Only the kDemoUart option given as its own word matches; the "=RATE" form is a single
    // argument and needs no skip.
    return argument == QLatin1String("--") + QLatin1String(CommandLine::kDemoUart);
}

QString JoinRates(const QList<std::uint32_t>& rates)
{
    // For example, {2400, 9600} becomes "2400,9600", the list the usage messages show.
    QStringList names;
    for (std::uint32_t rate : rates)
        names << QString::number(rate);
    return names.join(QLatin1Char(','));
}

// Empty until SetStartDirectory is called; while it is empty, RecordPath uses the current
// directory.
QString g_startDirectory;

} // namespace

QString CommandLine::SubcommandNames()
{
    QStringList names;
    for (const char* name : kSubcommands)
        names << QLatin1String(name);
    // Names a, b and c become "a, b and c".
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

int CommandLine::TakeDemoCount(QStringList& arguments)
{
    int count = 0;
    const QString prefix = QStringLiteral("--demo=");
    // Scanning starts at 1, since index 0 is the program name, and stops at a bare "--". The
    // largest count asked for wins: --demo counts as 1 and --demo=N as N. For example, "--demo=3
    // ... --demo" gives 3.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--demo")) {
            count = std::max(count, 1);
        } else if (argument.startsWith(prefix)) {
            bool ok = false;
            const int n = argument.mid(prefix.size()).toInt(&ok);
            // A value that does not parse, such as "--demo=" with nothing after it or "--demo=x",
            // is a usage error. So are 0 and any count above kMaxDemoPorts.
            if (!ok || n < 1 || n > kMaxDemoPorts)
                throw UsageError{QStringLiteral("--demo=%1 is not a count; it takes 1 to %2 "
                                                "simulated modules")
                                     .arg(argument.mid(prefix.size()))
                                     .arg(kMaxDemoPorts)};
            count = std::max(count, n);
            // Each --demo=N is rewritten in place to a plain --demo, so the later parsers, which
            // know only the flag, accept it.
            argument = QStringLiteral("--demo");
        }
    }
    return count;
}

bool CommandLine::AsksConfigInXdg(const QStringList& arguments)
{
    const QString option = QLatin1String("--") + QLatin1String(kConfigInXdg);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // Stops at "--", so a word after it is never taken as the option.
        if (arguments[i] == QLatin1String("--"))
            return false;
        if (arguments[i] == option)
            return true;
    }
    return false;
}

void CommandLine::SetStartDirectory(const QString& directory)
{
    g_startDirectory = directory;
}

// The first word that is not an option decides. A known subcommand name is returned; any other
// word gives an empty result, meaning no subcommand. The value after the kDemoUart option is
// skipped so that a rate is not read as the name, and "--" ends the search.
QString CommandLine::Subcommand(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            return {};
        if (TakesValue(argument)) {
            ++i;
            continue;
        }
        if (IsOption(argument))
            continue;
        for (const char* name : kSubcommands) {
            if (argument == QLatin1String(name))
                return argument;
        }
        return {};
    }
    return {};
}

// Returns the program name followed by every argument except the subcommand's name and a bare
// --demo before it. That --demo is reported through demoBefore, which may be null. For example,
// [prog, --demo, configure, --all] gives [prog, --all] with demoBefore set.
QStringList CommandLine::SubcommandArguments(const QStringList& arguments, bool* demoBefore)
{
    QStringList result{arguments.value(0)};
    bool seen = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Both words go on together so the rate is not taken as the subcommand's name. If the
        // option is the last argument, it goes on alone and the subcommand's parser reports it.
        if (!seen && TakesValue(argument)) {
            // Passed on with its value: the subcommand's parser knows the option too.
            result << argument;
            if (i + 1 < arguments.size())
                result << arguments[++i];
            continue;
        }
        // The first non-option word is the name, which Subcommand has already matched against the
        // known names.
        if (!seen && !IsOption(argument)) {
            seen = true; // the subcommand's name
            continue;
        }
        // TakeDemoCount has already turned --demo=N into --demo, so this catches both forms.
        if (!seen && argument == QLatin1String("--demo")) {
            if (demoBefore)
                *demoBefore = true;
            continue;
        }
        result << argument;
    }
    return result;
}

std::uint32_t CommandLine::DemoUartRate(const QStringList& arguments, bool demo)
{
    const QString option = QLatin1String("--") + QLatin1String(kDemoUart);
    std::uint32_t rate = 0;
    // Both spellings, the two-word form and "=RATE", are read up to "--". The last one given wins,
    // and each value is checked by ModuleUartRate. A result of 0 means the option was absent, and
    // the caller then uses the default rate.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            break;
        QString value;
        if (argument == option) {
            // The option given as the last argument has no RATE to read.
            if (i + 1 >= arguments.size())
                throw UsageError{QStringLiteral("%1 needs a RATE; it takes %2")
                                     .arg(option, JoinRates(ModuleUartRates()))};
            value = arguments[++i];
        } else if (argument.startsWith(option + QLatin1Char('='))) {
            value = argument.mid(option.size() + 1);
        } else {
            continue;
        }
        rate = ModuleUartRate(value);
    }
    // A rate without --demo before or after the subcommand is a usage error, since only the
    // simulated module uses it.
    if (rate != 0 && !demo)
        throw UsageError{QStringLiteral("%1 needs --demo: it sets the simulated module's UART rate")
                             .arg(option)};
    return rate;
}

QList<std::uint32_t> CommandLine::ModuleUartRates()
{
    // The module's list as the window shows it: "  2,400 bps" ... "230,400 bps".
    QList<std::uint32_t> rates;
    for (QString item : ParameterItems::Baud())
        rates << item.remove(QLatin1Char(',')).remove(QStringLiteral("bps")).trimmed().toUInt();
    return rates;
}

std::uint32_t CommandLine::ModuleUartRate(const QString& value)
{
    bool ok = false;
    // Surrounding spaces are allowed, but the value must equal one of ModuleUartRates exactly.
    // "115200" passes if listed, while "115000" or "fast" throw an error that lists the accepted
    // rates.
    const std::uint32_t rate = value.trimmed().toUInt(&ok);
    const QList<std::uint32_t> rates = ModuleUartRates();
    if (!ok || !rates.contains(rate))
        throw UsageError{QStringLiteral("--%1 \"%2\" is not a UART rate of the module; it takes %3")
                             .arg(QLatin1String(kDemoUart), value, JoinRates(rates))};
    return rate;
}

qint64 CommandLine::ScrollbackLines(const QString& value, const QString& source)
{
    bool ok = false;
    // The message begins with source, which names the option or variable the value came from. 0 is
    // accepted and means no limit; a negative or non-numeric value throws.
    const qint64 lines = value.trimmed().toLongLong(&ok);
    if (!ok || lines < 0)
        throw UsageError{QStringLiteral("%1 \"%2\" is not a number of lines; it takes a whole "
                                        "number, 0 for no limit")
                             .arg(source, value)};
    return lines;
}

bool CommandLine::AsksHelp(const QStringList& arguments)
{
    // Unlike Subcommand, this does not stop at "--": a help spelling anywhere after the program
    // name counts.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h") ||
            a == QLatin1String("--help-all") || a == QLatin1String("-?"))
            return true;
    }
    return false;
}

bool CommandLine::AsksVersion(const QStringList& arguments)
{
    // Also reads past "--"; either spelling anywhere counts.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--version") || arguments[i] == QLatin1String("-v"))
            return true;
    }
    return false;
}

void CommandLine::Parse(QCommandLineParser& parser, const QStringList& arguments,
                        const QString& subcommand, int minPositional, int maxPositional)
{
    // Not addHelpOption(): its --help-all lists Qt's own options, which no subcommand takes.
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                      QStringLiteral("Show this help.")});
    // The shared options must sit on every subcommand's parser, since Cli passes --config-in-xdg
    // and the kDemoUart option through to it.
    parser.addOption({QLatin1String(kConfigInXdg),
                      QStringLiteral("Read (and with find --save, write) config.ini in "
                                     "$XDG_CONFIG_HOME/orbex-util, as the menu's start does.")});
    parser.addOption({QStringLiteral("demo"),
                      QStringLiteral("Make COM1 a simulated ORBEX module and the port of this "
                                     "command (no hardware needed).")});
    parser.addOption({QLatin1String(kDemoUart),
                      QStringLiteral("With --demo: the simulated module's UART rate (default "
                                     "115200); it answers only a port set to that rate."),
                      QStringLiteral("RATE")});
    // Every usage error ends with this pointer to the subcommand's own help.
    const QString see = QStringLiteral(" (see orbex-util %1 --help)").arg(subcommand);
    // The subcommand's options must be added before this, because parse rejects options it does
    // not know.
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText() + see};
    // --help skips the count checks, so help works even when required arguments are missing.
    if (parser.isSet(QStringLiteral("help")))
        return;
    const qsizetype count = parser.positionalArguments().size();
    // With maxPositional 1, the missing argument is called COMMAND; otherwise it is "an argument".
    // For example, "send needs COMMAND (see orbex-util send --help)".
    if (count < minPositional)
        throw UsageError{QStringLiteral("%1 needs %2")
                             .arg(subcommand, maxPositional == 1 ? QStringLiteral("COMMAND")
                                                                 : QStringLiteral("an argument")) +
                         see};
    // value(maxPositional) is the first argument past the allowed count, for example the third
    // when two are allowed.
    if (count > maxPositional)
        throw UsageError{QStringLiteral("unexpected argument \"%1\"")
                             .arg(parser.positionalArguments().value(maxPositional)) +
                         see};
}

QString CommandLine::ProgramHelp()
{
    // Kept within 80 columns, as a terminal shows it.
    return QStringLiteral(
        "Usage: orbex-util [--demo [--demo-uart RATE]] [--config-in-xdg]\n"
        "                  [--scrollback-lines N]\n"
        "       orbex-util [--demo[=N] [--demo-uart RATE]] SUBCOMMAND [OPTIONS]\n"
        "Configuration utility and serial terminal for the QB-ORBEX radio module.\n"
        "With no subcommand the window opens.\n"
        "\n"
        "Window options:\n"
        "  --demo            Make COM1 a simulated ORBEX module for this run (no\n"
        "                    hardware needed).\n"
        "  --demo-uart RATE  With --demo: the simulated module's UART rate, 2400-230400\n"
        "                    (default 115200); it answers only a port set to that rate.\n"
        "  --config-in-xdg   Keep config.ini in $XDG_CONFIG_HOME/orbex-util (as the\n"
        "                    menu's start does).\n"
        "  --scrollback-lines N\n"
        "                    The Receive pane keeps its newest N lines and at most\n"
        "                    64 MiB of text, dropping the oldest lines (default\n"
        "                    1000000; 0: no limit).\n"
        "  -h, --help        Show this help.\n"
        "  -v, --version     Show the version.\n"
        "\n"
        "Subcommands (no display needed; each has --help and takes --demo and\n"
        "--config-in-xdg, before or after the subcommand; --demo=N makes COM1 to COMN\n"
        "simulated modules, as in orbex-util --demo=8 configure --all --defaults):\n"
        "  ports [--json]    The ports Port Setting lists.\n"
        "  configure PARAMS [LINE] [--all] [--repeat] [--json] [--record FILE]\n"
        "                    Configure a module, or one after another; with --port\n"
        "                    again or --all, many ports at once.\n"
        "  send COMMAND [LINE] [--wait SECONDS] [--json] [--record FILE]\n"
        "                    factory-default, show-settings, show-commands or a raw\n"
        "                    line; prints the reply.\n"
        "  find [--port PORT]... [--rates LIST] [--save] [--json] [--record FILE]\n"
        "       [LINE]       Look for a module on each port at each rate.\n"
        "\n"
        "Exit status: 0 acknowledged, 1 not acknowledged, 2 usage error,\n"
        "3 the port could not be opened, 4 the device went away during the run,\n"
        "5 a write to the port failed or timed out (many ports: 0 when every one\n"
        "acknowledged, else 3, then 4, then 5, then 1);\n"
        "find: 0 a module answered, 1 none did (or --save failed), 3 no port could\n"
        "be opened. Output that cannot be written: orbex-util: write error: REASON,\n"
        "and 7 in place of 0 (a closed pipe: no message); the runs go on to their end\n"
        "(a closed pipe stops them).\n"
        "The window: 0 closed, 1 the demo could not start, 2 usage error, 6 no\n"
        "display (--demo needs one too) or no window installed. A signal's stop,\n"
        "window or subcommand: 128 + its number.\n"
        "\n"
        "Environment:\n"
        "  ORBEX_PORTS_DIR   Folder of comN links that name COM ports\n"
        "                    (default $XDG_CONFIG_HOME/orbex-util/ports).\n"
        "  ORBEX_SCROLLBACK_LINES\n"
        "                    As --scrollback-lines, which wins when both are given.\n"
        "  ORBEX_LOCK_DIR    Folder of the LCK.. lock files that mark a port in use\n"
        "                    (default /run/lock, else /var/lock).\n"
        "  ORBEX_SYSFS_ROOT  A folder read in place of /sys to list ports (for\n"
        "                    developers).\n"
        "  XDG_CONFIG_HOME   Base of the ports folder, and of config.ini with\n"
        "                    --config-in-xdg.\n"
        "  XDG_DATA_HOME     Base of the record, $XDG_DATA_HOME/orbex-util/record.csv\n"
        "                    (default ~/.local/share/orbex-util/record.csv; a --demo\n"
        "                    run records only with --record FILE).\n"
        "  QT_LOGGING_RULES  \"orbex.serial.debug=true\" logs the serial link on\n"
        "                    standard error.\n"
        "\n"
        "See man orbex-util for the whole story.\n");
}

QCommandLineOption CommandLine::RecordOption()
{
    // The --record option, whose help text names the default record path.
    return {QStringLiteral("record"),
            QStringLiteral("Append the record to FILE (default %1; with --demo none).")
                .arg(ConfigurationRecord::DefaultPath()),
            QStringLiteral("FILE")};
}

void CommandLine::WarnRecordNotWritten(const QString& error)
{
    // The static mutex and list are shared by all callers. The mutex lets several threads warn at
    // once, and warned keeps each distinct error to a single line on standard error, however often
    // it recurs.
    static std::mutex mutex;
    static QStringList warned;
    std::scoped_lock lock(mutex);
    if (warned.contains(error))
        return;
    warned << error;
    std::fprintf(stderr, "orbex-util: warning: the record was not written: %s\n",
                 qPrintable(error));
}

QString CommandLine::RecordPath(const QCommandLineParser& parser, bool demo)
{
    const QString option = QStringLiteral("record");
    // Without --record, a demo run gets an empty path (no record) and any other run gets the
    // default path.
    if (!parser.isSet(option))
        return demo ? QString() : ConfigurationRecord::DefaultPath();
    const QString path = parser.value(option);
    if (path.isEmpty())
        throw UsageError{QStringLiteral("--record needs a FILE; without it the record goes to %1")
                             .arg(ConfigurationRecord::DefaultPath())};
    // A relative FILE resolves against the start directory, so it still names the file where the
    // user typed it after --config-in-xdg changes the working directory. For example, start
    // "/work" and "r.csv" give "/work/r.csv".
    return QDir(g_startDirectory.isEmpty() ? QDir::currentPath() : g_startDirectory)
        .absoluteFilePath(path);
}

QString CommandLine::SubcommandHelp(const QCommandLineParser& parser, const QString& subcommand)
{
    // The usage line names the program as a user types it, not the path it was started by.
    QString text = parser.helpText();
    // Only a " [options]" marker on the first line counts. If the marker is absent or on a later
    // line, the text stays as Qt wrote it.
    const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (options >= 0 && (lineEnd < 0 || options < lineEnd))
        text.replace(0, options, QStringLiteral("Usage: orbex-util ") + subcommand);
    return text;
}

} // namespace cli
