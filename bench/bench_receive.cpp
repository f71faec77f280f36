// The Receive pane under a continuous stream.
//   QT_QPA_PLATFORM=offscreen bench_receive [paced MiB] [full-speed MiB]   (defaults 8 and 8;
//   0 skips that part)
// 1. Cost of one notification with the pane at 64 KiB and at 8 MiB (handler called directly).
// 2. A stream at 230,400 bit/s (23,040 bytes/s) through a pseudo-terminal and the serial link
//    until the pane holds the given size: bytes lost, how late the event loop answers a 20 ms
//    timer meanwhile (what a key press would wait), peak memory.
// 3. The same stream as fast as the link takes it: the rate until the pane holds all of it, the
//    event loop's lateness, and how long a key typed into the Send pane every 25 ms takes to
//    reach the port (from posting the key press to the byte on the master side).
#include "support/PtyPair.h"

#include "app/COrbexDlg.h"
#include "serial/CComm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputDevice>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Module-like text: numbered lines of 64 characters ending CR LF, with no token in them.
QByteArray StreamText(qsizetype bytes)
{
    QByteArray text;
    text.reserve(bytes + 80);
    for (int i = 0; text.size() < bytes; ++i)
        text += "RX " + QByteArray::number(i).rightJustified(9, '0') +
                " abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmn\r\n";
    text.truncate(bytes);
    return text;
}

double PercentileUs(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * v.size()))];
}

// Times `rounds` notifications of `chunk` bytes at the pane's present length.
std::vector<double> TimeNotifications(COrbexDlg& dialog, const QByteArray& chunk, int rounds)
{
    std::vector<double> us;
    std::memcpy(g_comm.m_rxBuffer.data(), chunk.constData(), chunk.size());
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        dialog.OnCommReceived(int(chunk.size()));
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return us;
}

void GrowPane(COrbexDlg& dialog, qsizetype bytes)
{
    const QByteArray text = StreamText(4095);
    std::memcpy(g_comm.m_rxBuffer.data(), text.constData(), text.size());
    while (dialog.m_strRecv.size() < bytes)
        dialog.OnCommReceived(int(text.size()));
}

long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Streams `mib` of module-like text into the open link, at `bytesPerSecond` or, with 0, as fast
// as the link takes it; optionally types a key into the Send pane every 25 ms meanwhile.
// Returns whether the pane then holds exactly the stream under the pane's rules.
bool Stream(COrbexDlg& dialog, const PtyPair& pty, double mib, double bytesPerSecond, bool typeKeys)
{
    dialog.OnClearRecv();
    const QByteArray stream = StreamText(qsizetype(mib * 1024 * 1024));
    const qsizetype expectedLength = stream.size() - stream.count('\n');
    std::atomic<bool> written{false};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const Clock::time_point start = Clock::now();
        qsizetype sent = 0;
        while (sent < stream.size()) {
            qsizetype due = std::min<qsizetype>(stream.size(), sent + 4096);
            if (bytesPerSecond > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                due = std::min<qsizetype>(stream.size(), qsizetype(seconds * bytesPerSecond));
            }
            while (sent < due) {
                const ssize_t n = ::write(pty.Master(), stream.constData() + sent, due - sent);
                if (n <= 0)
                    break;
                sent += n;
            }
        }
        written = true;
    });

    // Keys: posted to the Send pane as a user's would be queued; the master side stamps each
    // byte that comes back out of the port.
    std::mutex keysMutex;
    std::vector<Clock::time_point> typedAt;
    std::vector<double> keyMs;
    std::thread typist;
    std::thread keyReader;
    if (typeKeys) {
        QInputDevice::primaryKeyboard(); // made here, on the thread that owns the application
        typist = std::thread([&] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                {
                    const std::lock_guard lock(keysMutex);
                    typedAt.push_back(Clock::now());
                }
                QCoreApplication::postEvent(dialog.m_editSend,
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_K,
                                                          Qt::NoModifier, QStringLiteral("k")));
            }
        });
        keyReader = std::thread([&] {
            std::size_t seen = 0;
            while (!done) {
                pollfd fd{pty.Master(), POLLIN, 0};
                if (::poll(&fd, 1, 50) <= 0)
                    continue;
                char bytes[256];
                const ssize_t n = ::read(pty.Master(), bytes, sizeof bytes);
                const Clock::time_point now = Clock::now();
                const std::lock_guard lock(keysMutex);
                for (ssize_t i = 0; i < n; ++i)
                    if (bytes[i] == 'k' && seen < typedAt.size())
                        keyMs.push_back(Ms(now - typedAt[seen++]));
            }
        });
    }

    QEventLoop loop; // quitting the application would close the window and the port
    std::vector<double> lateMs;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        lateMs.push_back(std::max<qint64>(0, sinceTick.elapsed() - 20));
        sinceTick.restart();
        if (written && dialog.m_editRecv->document()->characterCount() - 1 >= expectedLength)
            loop.quit();
    });
    probe.start(20);
    const Clock::time_point streamStart = Clock::now();
    loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - streamStart).count();
    done = true;
    writer.join();
    if (typeKeys) {
        typist.join();
        keyReader.join();
    }

    // The pane's rules: CR starts a line, LF adds nothing; the typed keys went to the other pane.
    QByteArray expected = stream;
    expected.replace("\n", "").replace('\r', '\n');
    const QByteArray shown = dialog.m_editRecv->toPlainText().toLatin1();
    const bool exact = shown == expected && dialog.m_strRecv.toLatin1() == expected;
    std::printf("\nstream: %.2f MiB in %.2f s (%.0f bytes/s); pane %s the stream (%lld bytes)\n",
                stream.size() / 1048576.0, seconds, stream.size() / seconds,
                exact ? "holds exactly" : "DIFFERS FROM", (long long)shown.size());
    std::printf("event loop lateness over %zu ticks of 20 ms: median %.0f ms, p99 %.0f ms, max "
                "%.0f ms\n",
                lateMs.size(), PercentileUs(lateMs, 0.5), PercentileUs(lateMs, 0.99),
                PercentileUs(lateMs, 1.0));
    if (typeKeys)
        std::printf("typed key to the port, %zu keys: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                    keyMs.size(), PercentileUs(keyMs, 0.5), PercentileUs(keyMs, 0.99),
                    PercentileUs(keyMs, 1.0));
    std::printf("peak RSS: %.1f MiB\n", PeakRssKiB() / 1024.0);
    return exact;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const double pacedMiB = argc > 1 ? std::atof(argv[1]) : 8.0;
    const double fullMiB = argc > 2 ? std::atof(argv[2]) : 8.0;
    // COM1 is a pseudo-terminal whose master side the bench holds.
    PtyPair pty;
    QTemporaryDir links;
    if (!pty.IsValid() || !pty.MapAs(QDir(links.path()), 1))
        return 1;
    qputenv("ORBEX_PORTS_DIR", QFile::encodeName(links.path()));
    COrbexDlg dialog;
    dialog.SetErrorHelpFunction([] {});
    dialog.show();

    // 1. Cost of one notification against the pane's length; the link is closed meanwhile.
    const QByteArray tick = StreamText(230); // what 10 ms of the stream brings
    const QByteArray full = StreamText(4095);
    std::printf("pane length   chunk   median (us)   p99 (us)\n");
    for (const qsizetype length : {qsizetype(64) * 1024, qsizetype(8) * 1024 * 1024}) {
        dialog.OnClearRecv();
        GrowPane(dialog, length);
        for (const QByteArray* chunk : {&tick, &full}) {
            const long long before = dialog.m_strRecv.size() / 1024;
            const std::vector<double> us = TimeNotifications(dialog, *chunk, 100);
            std::printf("%8lld KiB  %5lld   %10.1f  %9.1f\n", before, (long long)chunk->size(),
                        PercentileUs(us, 0.5), PercentileUs(us, 0.99));
        }
    }

    dialog.OnConnectToggle(); // empties both panes
    if (!g_comm.m_bOpen) {
        std::fprintf(stderr, "cannot open COM1\n");
        return 1;
    }
    bool exact = true;
    // 2. At 230,400 bit/s.
    if (pacedMiB > 0)
        exact = Stream(dialog, pty, pacedMiB, 23040, false) && exact;
    // 3. As fast as the link takes it, with keys typed meanwhile.
    if (fullMiB > 0)
        exact = Stream(dialog, pty, fullMiB, 0, true) && exact;
    dialog.OnConnectToggle();
    return exact ? 0 : 1;
}
