// The window's program (orbex-util-window), which `orbex-util` with no subcommand becomes: the
// application object, the demo's simulated module and the main window.
#include "app/COrbexApp.h"
#include "app/DisplayCheck.h"
#include "cli/Cli.h"
#include "cli/ExitStatus.h"
#include "cli/StopSignal.h"
#include "demo/DemoPort.h"
#include "ports/ConfigLocation.h"

#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <optional>

int main(int argc, char** argv)
{
    // Started by `orbex-util`, which has already checked the options, or by hand.
    cli::PrepareProcess();
    // The options are checked before the application object exists, so a bad one is a usage
    // error even where no display could be opened.
    const std::optional<cli::WindowRequest> parsed = cli::WindowRequestIn(argc, argv);
    if (!parsed)
        return cli::kExitUsage;
    const cli::WindowRequest& request = *parsed;
    const std::uint32_t uartRate =
        request.demoUartRate != 0 ? request.demoUartRate : SimulatedModule::kDefaultUartRate;

    // The window needs a display, and says so in one line when it has none.
    const QString noDisplay = DisplayCheck::MissingLine();
    if (!noDisplay.isEmpty()) {
        std::fprintf(stderr, "orbex-util: %s\n", qPrintable(noDisplay));
        return cli::kExitNoWindow;
    }

    // SIGTERM, Ctrl+C, a hang-up or SIGQUIT close the window as a stopped command-line run ends:
    // the run under way recorded as stopped, the port and its lock file let go, the demo folder
    // removed, then 128 + the signal's number. Taken before anything holds a lock or a folder; a
    // signal ignored at start (nohup) stays ignored.
    cli::StopSignal::Install(true);

    auto displayCheck = std::make_unique<DisplayCheck>(cli::kExitNoWindow);
    COrbexApp app(argc, argv);
    displayCheck.reset();
    app.SetStopDescriptor(cli::StopSignal::Descriptor());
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
    // The demo folder goes before the status tells a signal's stop.
    demoPort.reset();
    const int signalNumber = cli::StopSignal::SignalNumber();
    return signalNumber > 0 ? 128 + signalNumber : 0;
}
