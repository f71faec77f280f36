#include "app/COrbexApp.h"
#include "cli/Cli.h"
#include "cli/ExitStatus.h"
#include "cli/UsageError.h"
#include "cli/WindowOptions.h"
#include "demo/DemoPort.h"
#include "ports/ConfigLocation.h"

#include <QMessageBox>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// A closed standard descriptor would be reused by the program's own next open (an eventfd as
// standard input never ends, a port as standard output): /dev/null takes its place, as daemons and
// coreutils do. Read-only for all three: output to a standard output that was closed still fails
// (EBADF), and the command line reports it as a write error instead of a success nobody saw.
void FillClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", O_RDONLY);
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
    // A file-size limit (ulimit -f) makes a write past it fail with EFBIG, which the record and
    // config.ini handle as a full disk, instead of ending the program with its lock left behind.
    std::signal(SIGXFSZ, SIG_IGN);

    // Subcommands, --help and --version need no display: they run before any window exists.
    if (cli::IsSubcommand(argc, argv))
        return cli::Run(argc, argv);

    // The window's options are checked before the application object exists, so a mistyped
    // subcommand or option is a usage error even where no display could be opened.
    cli::WindowRequest request;
    try {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        request = cli::WindowOptions::Parse(arguments);
    } catch (const cli::UsageError& error) {
        std::fprintf(stderr, "orbex-util: %s\n", qPrintable(error.Line()));
        return cli::kExitUsage;
    }
    const std::uint32_t uartRate =
        request.demoUartRate != 0 ? request.demoUartRate : SimulatedModule::kDefaultUartRate;

    COrbexApp app(argc, argv);
    if (request.scrollbackLines)
        app.SetScrollbackLines(*request.scrollbackLines);
    if (request.configInXdg) {
        const ConfigLocation::Outcome where = ConfigLocation::EnterXdgConfigDir();
        if (!where.entered)
            std::fprintf(stderr, "config.ini stays in the working directory: %s (%s)\n",
                         qPrintable(where.error), qPrintable(where.dir));
    }

    // Kept for the whole run: COM1 is the simulated module until the main window has closed.
    std::unique_ptr<DemoPort> demoPort;
    if (request.demo) {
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
