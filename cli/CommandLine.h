// The command line's top level: which subcommand argv names, the options every subcommand shares
// (--demo, --help), and turning a parser error into one usage line.
#pragma once

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace cli {

class CommandLine {
public:
    static constexpr const char* kSubcommands[] = {"ports", "configure", "send", "find"};
    // The option that gives the simulated module its UART rate, and takes a value.
    static constexpr char kDemoUart[] = "demo-uart";
    // The window's option and environment variable for the Receive pane's line limit.
    static constexpr char kScrollbackLines[] = "scrollback-lines";
    static constexpr char kScrollbackLinesVariable[] = "ORBEX_SCROLLBACK_LINES";
    // The option that keeps config.ini in the per-user configuration folder.
    static constexpr char kConfigInXdg[] = "config-in-xdg";

    // "ports, configure, send and find", for a message naming them.
    static QString SubcommandNames();
    // The most simulated modules --demo=N makes (COM1 to COMN).
    static constexpr int kMaxDemoPorts = 64;
    // How many simulated modules the arguments ask for: 0 without --demo, 1 for --demo, N for
    // --demo=N (the largest one given). Each --demo=N becomes a plain --demo in `arguments`.
    // Throws UsageError for an N that is no count from 1 to kMaxDemoPorts.
    static int TakeDemoCount(QStringList& arguments);
    // Whether the arguments (before a "--") give --config-in-xdg.
    static bool AsksConfigInXdg(const QStringList& arguments);
    // The working directory the command was started in; a relative --record path is taken from
    // it even after --config-in-xdg has moved the working directory.
    static void SetStartDirectory(const QString& directory);

    // The subcommand argv names (its first argument that is no option), or empty.
    static QString Subcommand(const QStringList& arguments);
    // The arguments for the subcommand's parser: the program name, then everything but the
    // subcommand's name and a --demo before it.
    static QStringList SubcommandArguments(const QStringList& arguments, bool* demoBefore);
    // The rate --demo-uart gives (before or after the subcommand; the last one counts), 0 when
    // none. Throws UsageError naming a value that is not one of ModuleUartRates(), or when
    // --demo-uart comes without --demo (`demo`).
    static std::uint32_t DemoUartRate(const QStringList& arguments, bool demo);
    // The UART rates a module can be set to (its BD list), in bit/s: 2,400 to 230,400.
    static QList<std::uint32_t> ModuleUartRates();
    // The rate a --demo-uart value names; throws UsageError naming it when it is none of them.
    static std::uint32_t ModuleUartRate(const QString& value);
    // The line limit a value names: a whole number from 0 (no limit) up; throws UsageError
    // naming where the value came from (`source`) when it is none.
    static qint64 ScrollbackLines(const QString& value, const QString& source);
    // Whether arguments before the subcommand ask for help or the version.
    static bool AsksHelp(const QStringList& arguments);
    static bool AsksVersion(const QStringList& arguments);

    // Parses arguments with the subcommand's parser, which has its options already; adds --help
    // --demo, --demo-uart and --config-in-xdg. Throws UsageError for an unknown option, a missing
    // value, or a wrong number of positional arguments (between minPositional and maxPositional).
    static void Parse(QCommandLineParser& parser, const QStringList& arguments,
                      const QString& subcommand, int minPositional, int maxPositional);

    // Says on standard error that the record was not written, once per cause: find's every try,
    // or a series, would repeat it line after line. Any thread.
    static void WarnRecordNotWritten(const QString& error);
    // --record FILE, shared by every subcommand that talks to a module.
    static QCommandLineOption RecordOption();
    // The record's path from the parser: FILE (absolute, from the start directory) or the
    // default; with `demo` only FILE, else empty (no record: a simulated module's runs are no
    // production runs). Throws UsageError for an empty FILE.
    static QString RecordPath(const QCommandLineParser& parser, bool demo);
    // The subcommand's help text, its usage line naming the subcommand.
    static QString SubcommandHelp(const QCommandLineParser& parser, const QString& subcommand);

    // Help of the program as a whole: the window's options, the subcommands, the variables.
    static QString ProgramHelp();
};

} // namespace cli
