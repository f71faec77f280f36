// The pacing of a configuration run as the module sees it: the time between the bytes at the far
// side of a pseudo-terminal, and when the acknowledgement check is armed after the run started.
//   QT_QPA_PLATFORM=offscreen bench_pacing [runs]
#include "support/PtyPair.h"

#include "app/COrbexDlg.h"
#include "res/ResourceIds.h"
#include "serial/CComm.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// One byte read from the master side, with the time of the read that brought it, so all bytes of
// one read share a time stamp.
struct Arrival {
    char byte;
    Clock::time_point at;
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes a copy and sorts it; with an even count it returns the upper of the two middle values,
// e.g. {1, 2, 3, 4} gives 3, and an empty vector gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A run count that is not a number gives 0 from atoi and is raised to 1; with no argument
    // there are 3 runs.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // COM1 is a pseudo-terminal whose master side the bench holds.
    PtyPair pty;
    QTemporaryDir links;
    if (!pty.IsValid() || !pty.MapAs(QDir(links.path()), 1))
        return 1;
    // Set before the dialog is made and connects, so that COM1 resolves to the pseudo-terminal's
    // link in the temporary folder.
    qputenv("ORBEX_PORTS_DIR", QFile::encodeName(links.path()));

    COrbexDlg dialog;
    dialog.SetErrorHelpFunction([] {});
    dialog.show();
    dialog.OnConnectToggle();
    // The toggle above opens the port; success is read from the link's own flag.
    if (!g_comm.m_bOpen) {
        std::fprintf(stderr, "cannot open COM1\n");
        return 1;
    }
    dialog.OnFillDefaults();

    std::printf("run  bytes  gap-after-char min/median/max (ms)  gap-after-LF median (ms)  "
                "timer armed after (s)  error\n");
    std::vector<double> allCharGaps;
    for (int run = 0; run < runs; ++run) {
        std::vector<Arrival> arrivals;
        std::atomic<bool> stop{false};
        // Only this thread appends to arrivals until the join below, so the main thread reads the
        // vector without a lock.
        std::thread reader([&] {
            pollfd fd{pty.Master(), POLLIN, 0};
            while (!stop) {
                // The 20 ms timeout bounds how long the thread takes to notice stop.
                if (::poll(&fd, 1, 20) > 0 && (fd.revents & POLLIN)) {
                    char buffer[64];
                    const ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
                    const Clock::time_point now = Clock::now();
                    for (ssize_t i = 0; i < n; ++i)
                        arrivals.push_back({buffer[i], now});
                }
            }
        });

        const Clock::time_point start = Clock::now();
        // The zero time point marks that the acknowledgement check has not yet been seen armed.
        Clock::time_point armed{};
        dialog.OnApplySetting();
        QEventLoop loop; // quitting the application would close the window and the port
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        // With interval 0 this runs on every pass of the loop; it records the first pass that
        // finds the check armed, then quits once the dialog is no longer busy.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (armed == Clock::time_point{} && dialog.AckTimerActive())
                armed = Clock::now();
            if (armed != Clock::time_point{} && !dialog.m_bBusy)
                loop.quit();
        });
        poll.start(0);
        loop.exec();
        poll.stop();
        dialog.OnTimer(1001); // the check itself is not measured
        stop = true;
        reader.join();

        std::vector<double> charGaps, lfGaps;
        // Each gap is filed under the byte before it, so the pause after a line feed is kept
        // apart; bytes from one read give gaps of 0.
        for (std::size_t i = 0; i + 1 < arrivals.size(); ++i) {
            const double gap = Ms(arrivals[i + 1].at - arrivals[i].at);
            (arrivals[i].byte == '\n' ? lfGaps : charGaps).push_back(gap);
        }
        allCharGaps.insert(allCharGaps.end(), charGaps.begin(), charGaps.end());
        // Seconds from the start of the run; the error column compares it with 3.6 s, e.g. 3.69 s
        // prints +2.50 %.
        const double armedAfter = Ms(armed - start) / 1000.0;
        std::printf("%3d  %5zu  %6.2f / %6.2f / %6.2f               %7.2f                 %6.3f"
                    "              %+5.2f %%\n",
                    run + 1, arrivals.size(),
                    charGaps.empty() ? 0 : *std::min_element(charGaps.begin(), charGaps.end()),
                    Median(charGaps),
                    charGaps.empty() ? 0 : *std::max_element(charGaps.begin(), charGaps.end()),
                    Median(lfGaps), armedAfter, (armedAfter - 3.6) / 3.6 * 100);
    }
    std::printf("all runs: %zu gaps after a character, min %.2f ms, median %.2f ms\n",
                allCharGaps.size(), *std::min_element(allCharGaps.begin(), allCharGaps.end()),
                Median(allCharGaps));
    // The second toggle closes the port opened at the start.
    dialog.OnConnectToggle();
    return 0;
}
