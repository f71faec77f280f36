// A subcommand of the command line (`orbex-util NAME ...`), written once for all of them as
// KeePassXC's command line writes its commands: a name, a description, its own options and
// arguments; the base parses them with the options every subcommand shares (--help, --demo,
// --demo-uart, --config-in-xdg), turns a parser error into one usage line, gives --help, and runs.
// A subcommand adds only its own options, what it reads from them and what it does and says.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class RunClock;

namespace cli {

class Command {
public:
    // What a subcommand runs with.
    struct Context {
        RunClock& clock; // every pause waits on it
        int demoPorts;   // simulated modules, COM1 to COMn (--demo=n); 0 without --demo
    };

    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const QString& Name() const { return m_name; }
    // Parses the arguments (the program's name, then the subcommand's own; `demo`: --demo came
    // before the subcommand). False when they ask for --help (HelpText). Throws UsageError.
    bool Parse(const QStringList& arguments, bool demo);
    // Its --help: the usage line naming the subcommand, the description, every option.
    const QString& HelpText() const { return m_helpText; }
    // Runs what was parsed; returns the exit status.
    virtual int Run(const Context& context) = 0;

protected:
    // `minPositional` to `maxPositional` arguments besides the options.
    Command(QString name, QString description, int minPositional = 0, int maxPositional = 0);

    // Adds the subcommand's own options and positional arguments.
    virtual void AddOptions(QCommandLineParser& parser) const = 0;
    // Reads them after a parse; `demo`: --demo given before or after the subcommand. Throws
    // UsageError.
    virtual void Read(const QCommandLineParser& parser, bool demo) = 0;

private:
    QString m_name;
    QString m_description;
    int m_minPositional;
    int m_maxPositional;
    QString m_helpText;
};

} // namespace cli
