// The command line's top level: which subcommand argv names, the options every subcommand shares
// (--demo, --help), and turning a parser error into one usage line.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace cli {

class CommandLine {
public:
    static constexpr const char* kSubcommands[] = {"ports", "configure", "send"};

    // The subcommand argv names (its first argument that is no option), or empty.
    static QString Subcommand(const QStringList& arguments);
    // The arguments for the subcommand's parser: the program name, then everything but the
    // subcommand's name and a --demo before it.
    static QStringList SubcommandArguments(const QStringList& arguments, bool* demoBefore);
    // Whether arguments before the subcommand ask for help or the version.
    static bool AsksHelp(const QStringList& arguments);
    static bool AsksVersion(const QStringList& arguments);

    // Parses arguments with the subcommand's parser, which has its options already; adds --help
    // and --demo. Throws UsageError for an unknown option, a missing value, or a wrong number of
    // positional arguments (between minPositional and maxPositional).
    static void Parse(QCommandLineParser& parser, const QStringList& arguments,
                      const QString& subcommand, int minPositional, int maxPositional);

    // Help of the program as a whole: the window's options, the subcommands, the variables.
    static QString ProgramHelp();
};

} // namespace cli
