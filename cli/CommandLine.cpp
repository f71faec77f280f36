#include "cli/CommandLine.h"

#include "cli/UsageError.h"

namespace cli {
namespace {

bool IsOption(const QString& argument)
{
    return argument.startsWith(QLatin1Char('-')) && argument.size() > 1;
}

} // namespace

QString CommandLine::Subcommand(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            return {};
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

QStringList CommandLine::SubcommandArguments(const QStringList& arguments, bool* demoBefore)
{
    QStringList result{arguments.value(0)};
    bool seen = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!seen && !IsOption(argument)) {
            seen = true; // the subcommand's name
            continue;
        }
        if (!seen && argument == QLatin1String("--demo")) {
            if (demoBefore)
                *demoBefore = true;
            continue;
        }
        result << argument;
    }
    return result;
}

bool CommandLine::AsksHelp(const QStringList& arguments)
{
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
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--version") || arguments[i] == QLatin1String("-v"))
            return true;
    }
    return false;
}

void CommandLine::Parse(QCommandLineParser& parser, const QStringList& arguments,
                        const QString& subcommand, int minPositional, int maxPositional)
{
    parser.addHelpOption();
    parser.addOption({QStringLiteral("demo"),
                      QStringLiteral("Make COM1 a simulated ORBEX module and the port of this "
                                     "command (no hardware needed).")});
    const QString see = QStringLiteral(" (see orbex-util %1 --help)").arg(subcommand);
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText() + see};
    if (parser.isSet(QStringLiteral("help")))
        return;
    const qsizetype count = parser.positionalArguments().size();
    if (count < minPositional)
        throw UsageError{QStringLiteral("%1 needs %2")
                             .arg(subcommand, maxPositional == 1 ? QStringLiteral("COMMAND")
                                                                 : QStringLiteral("an argument")) +
                         see};
    if (count > maxPositional)
        throw UsageError{QStringLiteral("unexpected argument \"%1\"")
                             .arg(parser.positionalArguments().value(maxPositional)) +
                         see};
}

QString CommandLine::ProgramHelp()
{
    return QStringLiteral(
        "Usage: orbex-util [--demo] [--config-in-xdg]\n"
        "       orbex-util [--demo] SUBCOMMAND [OPTIONS]\n"
        "Configuration utility and serial terminal for the QB-ORBEX radio module.\n"
        "With no subcommand the window opens.\n"
        "\n"
        "Window options:\n"
        "  --demo            Make COM1 a simulated ORBEX module for this run (no hardware "
        "needed).\n"
        "  --config-in-xdg   Keep config.ini in $XDG_CONFIG_HOME/orbex-util (the menu's start).\n"
        "  -h, --help        Show this help.\n"
        "  -v, --version     Show the version.\n"
        "\n"
        "Subcommands (no display needed; each has --help and takes --demo):\n"
        "  ports [--json]                      The ports Port Setting lists.\n"
        "  configure PARAMS [LINE] [--repeat] [--record FILE]\n"
        "                                      Configure a module, or one after another.\n"
        "  send COMMAND [LINE] [--wait SECONDS]\n"
        "                                      factory-default, show-settings, show-commands or a\n"
        "                                      raw line; prints the reply.\n"
        "\n"
        "Exit status: 0 acknowledged, 1 not acknowledged, 2 usage error,\n"
        "3 the port could not be opened, 4 the device went away during the run.\n"
        "\n"
        "Environment:\n"
        "  ORBEX_PORTS_DIR   Folder of comN links that name COM ports\n"
        "                    (default $XDG_CONFIG_HOME/orbex-util/ports).\n"
        "  XDG_CONFIG_HOME   Base of the ports folder and of config.ini with --config-in-xdg.\n"
        "  XDG_DATA_HOME     Base of the record, $XDG_DATA_HOME/orbex-util/record.csv\n"
        "                    (default ~/.local/share/orbex-util/record.csv).\n"
        "  QT_LOGGING_RULES  \"orbex.serial.debug=true\" logs the serial link on standard "
        "error.\n");
}

} // namespace cli
