#include "app/COrbexApp.h"
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "cli/UsageError.h"
#include "demo/DemoPort.h"
#include "ports/ConfigLocation.h"

#include <QCommandLineParser>
#include <QMessageBox>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// A closed standard descriptor would be reused by the program's own next open (an eventfd as
// standard input never ends): /dev/null takes its place, as daemons and coreutils do.
void FillClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    FillClosedStandardDescriptors();
    // A reader that has gone (`| head -1`) makes a write fail instead of ending the program
    // half-way: the run stops and cleans up.
    std::signal(SIGPIPE, SIG_IGN);

    // Subcommands, --help and --version need no display: they run before any window exists.
    if (cli::IsSubcommand(argc, argv))
        return cli::Run(argc, argv);

    COrbexApp app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configuration utility and serial terminal for the QB-ORBEX radio module."));
    parser.addHelpOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Make COM1 a simulated ORBEX module for this run (no hardware needed)."));
    parser.addOption(demo);
    const QCommandLineOption demoUart(
        QLatin1String(cli::CommandLine::kDemoUart),
        QStringLiteral("With --demo: the simulated module's UART rate, 2400-230400 (default "
                       "115200); it answers only a port set to that rate."),
        QStringLiteral("RATE"));
    parser.addOption(demoUart);
    const QCommandLineOption configInXdg(
        QStringLiteral("config-in-xdg"),
        QStringLiteral("Keep config.ini in $XDG_CONFIG_HOME/orbex-util (the menu's start)."));
    parser.addOption(configInXdg);
    const QCommandLineOption scrollbackLines(
        QLatin1String(cli::CommandLine::kScrollbackLines),
        QStringLiteral("The Receive pane keeps its newest N lines (default 1000000; 0: no limit)."),
        QStringLiteral("N"));
    parser.addOption(scrollbackLines);
    parser.process(app);
    std::uint32_t uartRate = SimulatedModule::kDefaultUartRate;
    if (parser.isSet(demoUart)) {
        try {
            if (!parser.isSet(demo))
                throw cli::UsageError{QStringLiteral("--%1 needs --demo: it sets the simulated "
                                                     "module's UART rate")
                                          .arg(demoUart.names().constFirst())};
            uartRate = cli::CommandLine::ModuleUartRate(parser.value(demoUart));
        } catch (const cli::UsageError& error) {
            std::fprintf(stderr, "orbex-util: %s\n", qPrintable(error.text));
            return cli::kExitUsage;
        }
    }
    try {
        const char* variable = cli::CommandLine::kScrollbackLinesVariable;
        if (parser.isSet(scrollbackLines))
            app.SetScrollbackLines(cli::CommandLine::ScrollbackLines(
                parser.value(scrollbackLines), QLatin1String("--") + scrollbackLines.names()[0]));
        else if (qEnvironmentVariableIsSet(variable))
            app.SetScrollbackLines(cli::CommandLine::ScrollbackLines(qEnvironmentVariable(variable),
                                                                     QLatin1String(variable)));
    } catch (const cli::UsageError& error) {
        std::fprintf(stderr, "orbex-util: %s\n", qPrintable(error.text));
        return cli::kExitUsage;
    }
    if (parser.isSet(configInXdg)) {
        const ConfigLocation::Outcome where = ConfigLocation::EnterXdgConfigDir();
        if (!where.entered)
            std::fprintf(stderr, "config.ini stays in the working directory: %s (%s)\n",
                         qPrintable(where.error), qPrintable(where.dir));
    }

    // Kept for the whole run: COM1 is the simulated module until the main window has closed.
    std::unique_ptr<DemoPort> demoPort;
    if (parser.isSet(demo)) {
        demoPort = std::make_unique<DemoPort>(uartRate);
        if (!demoPort->IsRunning()) {
            const QString text =
                QStringLiteral("The simulated module cannot start: ") + demoPort->ErrorString();
            std::fprintf(stderr, "%s\n", qPrintable(text));
            QMessageBox::warning(nullptr, QCoreApplication::applicationName(), text);
            return 1;
        }
        std::printf("Demo: COM1 is a simulated ORBEX module on %s\n",
                    qPrintable(demoPort->SlavePath()));
        std::fflush(stdout);
        app.SetDemoComPort(DemoPort::kComNumber);
    }

    app.InitInstance();
    return 0;
}
