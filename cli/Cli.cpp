#include "cli/Cli.h"

#include "cli/Command.h"
#include "cli/CommandLine.h"
#include "cli/ConfigureCommand.h"
#include "cli/ExitStatus.h"
#include "cli/FindCommand.h"
#include "cli/PortsCommand.h"
#include "cli/SendCommand.h"
#include "cli/StandardDescriptors.h"
#include "cli/StandardOutput.h"
#include "cli/StopSignal.h"
#include "cli/UsageError.h"
#include "cli/WindowOptions.h"
#include "cli/WindowProgram.h"
#include "demo/DemoPort.h"
#include "orbex/Version.h"
#include "ports/ConfigLocation.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <memory>

namespace cli {
namespace {

// The subcommand called `name` (one of CommandLine::kSubcommands); null for another word.
std::unique_ptr<Command> CommandNamed(const QString& name)
{
    if (name == QLatin1String("ports"))
        return std::make_unique<PortsCommand>();
    if (name == QLatin1String("configure"))
        return std::make_unique<ConfigureCommand>();
    if (name == QLatin1String("send"))
        return std::make_unique<SendCommand>();
    if (name == QLatin1String("find"))
        return std::make_unique<FindCommand>();
    return nullptr;
}

QStringList Arguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int Usage(const QString& text)
{
    std::fprintf(stderr, "orbex-util: %s\n", qPrintable(text));
    return kExitUsage;
}

int PrintHelp(const QString& text)
{
    StandardOutput::Write(text.toUtf8());
    return kExitAcknowledged;
}

int RunCommand(QStringList arguments, RunClock& clock)
{
    const QString subcommand = CommandLine::Subcommand(arguments);
    try {
        if (subcommand.isEmpty()) {
            if (CommandLine::AsksHelp(arguments))
                return PrintHelp(CommandLine::ProgramHelp());
            for (qsizetype i = 1; i < arguments.size(); ++i) {
                if (arguments[i] != QLatin1String("--version") &&
                    arguments[i] != QLatin1String("-v"))
                    throw UsageError{
                        QStringLiteral("--version takes no other argument; \"%1\" is one")
                            .arg(arguments[i])};
            }
            StandardOutput::Write(QByteArray("orbex-util ") + orbex::kVersion + '\n');
            return kExitAcknowledged;
        }

        if (CommandLine::AsksConfigInXdg(arguments) && !CommandLine::AsksHelp(arguments)) {
            CommandLine::SetStartDirectory(QDir::currentPath());
            const ConfigLocation::Outcome where = ConfigLocation::EnterXdgConfigDir();
            if (!where.entered)
                std::fprintf(stderr, "config.ini stays in the working directory: %s (%s)\n",
                             qPrintable(where.error), qPrintable(where.dir));
        }

        const int demoCount = CommandLine::TakeDemoCount(arguments);
        bool demoBefore = false;
        const QStringList subArguments = CommandLine::SubcommandArguments(arguments, &demoBefore);
        const bool demo = demoBefore || subArguments.contains(QStringLiteral("--demo"));
        StopSignal::Install();
        // Parsed before the demo port starts, so a usage error leaves nothing behind.
        const std::uint32_t demoUart = CommandLine::DemoUartRate(arguments, demo);
        const std::unique_ptr<Command> command = CommandNamed(subcommand);
        if (!command->Parse(subArguments, demoBefore))
            return PrintHelp(command->HelpText());

        // COM1 is the simulated module for as long as the command runs.
        std::unique_ptr<DemoPort> demoPort;
        if (demo) {
            demoPort = std::make_unique<DemoPort>(
                demoUart != 0 ? demoUart : SimulatedModule::kDefaultUartRate, demoCount);
            if (!demoPort->IsRunning()) {
                std::fprintf(stderr, "orbex-util: the simulated module cannot start: %s\n",
                             qPrintable(demoPort->ErrorString()));
                return kExitCannotOpen;
            }
        }
        const int status = command->Run({clock, demoCount});
        // The demo folder goes before the status tells a signal's stop.
        demoPort.reset();
        return StopSignal::ExitStatus(status);
    } catch (const UsageError& error) {
        return Usage(error.Line());
    }
}

} // namespace

bool IsSubcommand(int argc, char** argv)
{
    const QStringList arguments = Arguments(argc, argv);
    return !CommandLine::Subcommand(arguments).isEmpty() || CommandLine::AsksHelp(arguments) ||
           CommandLine::AsksVersion(arguments);
}

int Run(int argc, char** argv, RunClock& clock)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbex-util"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(orbex::kVersion));
    return StandardOutput::Finish(RunCommand(Arguments(argc, argv), clock));
}

void PrepareProcess()
{
    StandardDescriptors::FillClosed();
    // A reader that has gone (`| head -1`) makes a write fail instead of ending the program
    // half-way: the run stops and cleans up.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) makes a write past it fail with EFBIG, which the record and
    // config.ini handle as a full disk, instead of ending the program with its lock left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

std::optional<WindowRequest> WindowRequestIn(int argc, char** argv)
{
    try {
        return WindowOptions::Parse(Arguments(argc, argv));
    } catch (const UsageError& error) {
        Usage(error.Line());
        return std::nullopt;
    }
}

int Main(int argc, char** argv, RunClock& clock)
{
    PrepareProcess();
    if (IsSubcommand(argc, argv))
        return Run(argc, argv, clock);
    if (!WindowRequestIn(argc, argv))
        return kExitUsage;
    return WindowProgram::Exec(argv);
}

} // namespace cli
