// Long runs of the real main window (offscreen) on a pseudo-terminal mapped as COM1:
//   QT_QPA_PLATFORM=offscreen bench_soak cycles [N]      N Connect/Disconnect cycles (10,000)
//   QT_QPA_PLATFORM=offscreen bench_soak feed [MINUTES]  the Receive pane fed at 23,040 bytes/s
//   (30) QT_QPA_PLATFORM=offscreen bench_soak unplug [N]      the device pulled and plugged back
//   (1,000)
// Each mode prints a table of open descriptors, threads and resident memory (or, for feed, memory
// against the pane's size and the event loop's lateness) and exits 1 when it saw a fault: growth,
// a lost byte, a missing or repeated link-lost report, a window left in the wrong state.
// The ports folder, the lock folder, the working folder (config.ini) and XDG_DATA_HOME (the record)
// are temporary folders of the run.
#include "support/PtyPair.h"

#include "app/COrbexDlg.h"
#include "res/ResourceIds.h"
#include "serial/CComm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

struct ProcessFigures {
    int descriptors = 0;
    int threads = 0;
    long rssKiB = 0;
    QString threadNames; // so that a change shows whose thread came or went
    QString descriptorTargets;
};

int CountEntries(const char* folder)
{
    return int(QDir(QString::fromLatin1(folder))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

long VmRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The names of the entries' contents: thread names, or where descriptors lead.
QString Describe(const char* folder, bool threads)
{
    QStringList names;
    const QDir dir(QString::fromLatin1(folder));
    for (const QString& entry :
         dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (threads) {
            QFile comm(dir.filePath(entry) + QStringLiteral("/comm"));
            names << (comm.open(QIODevice::ReadOnly)
                          ? QString::fromLocal8Bit(comm.readAll().trimmed())
                          : entry);
        } else {
            char link[512] = {};
            const ssize_t n = ::readlink(QFile::encodeName(dir.filePath(entry)).constData(), link,
                                         sizeof link - 1);
            QString target = QString::fromLocal8Bit(link, std::max<ssize_t>(n, 0));
            target.remove(QRegularExpression(QStringLiteral("\\d+")));
            if (!target.isEmpty()) // the listing's own descriptor, closed by now
                names << target;
        }
    }
    names.sort();
    return names.join(QLatin1String(", "));
}

ProcessFigures Measure()
{
    ProcessFigures figures;
    figures.threadNames = Describe("/proc/self/task", true);
    figures.descriptorTargets = Describe("/proc/self/fd", false);
    // The listing of /proc/self/fd holds one descriptor of its own while it is read.
    figures.descriptors = CountEntries("/proc/self/fd") - 1;
    figures.threads = CountEntries("/proc/self/task");
    figures.rssKiB = VmRssKiB();
    return figures;
}

// Runs the event loop until `done` holds or timeoutMs have passed; true when it holds.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Every close the link handed to its closer has finished and the last watcher has ended; what the
// watcher posted is delivered.
bool Settle()
{
    const bool settled =
        WaitUntil([] { return g_comm.ClosesFinished() && g_comm.WatcherFinished(); }, 10000);
    QCoreApplication::processEvents();
    return settled;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// One module-like reply, numbered so a loss shows where it happened.
QByteArray Reply(long long number)
{
    const QByteArray tag = QByteArray::number(number).rightJustified(7, '0');
    return number % 2 == 0 ? "MOD OK PW03 " + tag + "\r\n"
                           : "MOD SS PW03 CH00 DR00 IDRF LL01 BD07 " + tag + "\r\n";
}

// The temporary surroundings and the window, connected to nothing yet.
class Bench {
public:
    Bench()
    {
        qputenv("ORBEX_PORTS_DIR", QFile::encodeName(m_ports.path()));
        qputenv("ORBEX_LOCK_DIR", QFile::encodeName(m_locks.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        QDir::setCurrent(m_work.path()); // config.ini: none, so the defaults (COM1)
    }
    bool Valid() const
    {
        return m_ports.isValid() && m_locks.isValid() && m_data.isValid() && m_work.isValid();
    }

    // A fresh pseudo-terminal as COM1, the previous one (if any) gone.
    bool Plug()
    {
        m_pty = std::make_unique<PtyPair>();
        if (!m_pty->IsValid() || !m_pty->MapAs(QDir(m_ports.path()), 1))
            return false;
        ::fcntl(m_pty->Master(), F_SETFL, ::fcntl(m_pty->Master(), F_GETFL) | O_NONBLOCK);
        return true;
    }
    // The adapter is pulled: its other side closes and its name disappears.
    void Pull()
    {
        m_pty->CloseMaster();
        QFile::remove(QDir(m_ports.path()).filePath(QStringLiteral("com1")));
    }
    PtyPair& Pty() { return *m_pty; }

    void OpenWindow()
    {
        m_dialog = std::make_unique<COrbexDlg>();
        m_dialog->SetMessageBoxFunction(
            [this](const QString& text, const QString&) { m_messages << text; });
        m_dialog->SetErrorHelpFunction([] {});
        m_dialog->show();
        QCoreApplication::processEvents();
    }
    COrbexDlg& Dialog() { return *m_dialog; }
    QPushButton* ConnectButton() { return m_dialog->Item<QPushButton>(res::IDOK); }
    // A click on Connect/Disconnect, as the user gives it.
    void Click() { ConnectButton()->click(); }
    bool Connected() const { return m_dialog->m_bPortOpen && g_comm.m_bOpen; }
    // Every part of the disconnected look that a lost link must restore.
    bool LooksDisconnected()
    {
        return !m_dialog->m_bPortOpen && !g_comm.m_bOpen &&
               ConnectButton()->text() == QLatin1String("Connect") &&
               m_dialog->m_editSend->isReadOnly() && m_dialog->m_editRecv->isReadOnly() &&
               m_dialog->m_btnPortSetting->isEnabled() && !m_dialog->m_btnApply->isEnabled() &&
               !m_dialog->m_btnFactory->isEnabled() && !m_dialog->m_btnShowSettings->isEnabled() &&
               !m_dialog->m_btnShowCommands->isEnabled();
    }
    QStringList& Messages() { return m_messages; }
    void CloseWindow()
    {
        m_dialog.reset();
        Settle();
    }

private:
    QTemporaryDir m_ports, m_locks, m_data, m_work;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<COrbexDlg> m_dialog;
    QStringList m_messages;
};

void PrintHeader()
{
    std::printf("%10s  %11s  %7s  %12s\n", "after", "descriptors", "threads", "VmRSS (KiB)");
}

void PrintRow(const char* label, long long n, const ProcessFigures& f)
{
    std::printf("%10lld  %11d  %7d  %12ld   %s\n", n, f.descriptors, f.threads, f.rssKiB, label);
    // Whose threads and descriptors these are, the first time and whenever that changes.
    static QString threads, descriptors;
    if (f.threadNames != threads)
        std::printf("            threads: %s\n", qPrintable(f.threadNames));
    if (f.descriptorTargets != descriptors)
        std::printf("            descriptors: %s\n", qPrintable(f.descriptorTargets));
    threads = f.threadNames;
    descriptors = f.descriptorTargets;
    std::fflush(stdout);
}

// Growth of descriptors or threads from `base` to `now` is a leak; memory is judged by the
// caller from the whole table.
bool Grew(const ProcessFigures& base, const ProcessFigures& now)
{
    return now.descriptors > base.descriptors || now.threads > base.threads;
}

int RunCycles(long long cycles)
{
    Bench bench;
    if (!bench.Valid() || !bench.Plug())
        return 2;
    bench.OpenWindow();
    const ProcessFigures cold = Measure();
    // The first cycle starts what lives on: the closer's thread, the record's folders.
    bench.Click();
    bench.Click();
    Settle();
    const ProcessFigures base = Measure();
    std::printf("Connect/Disconnect cycles of the main window on COM1 (a pseudo-terminal)\n");
    PrintHeader();
    PrintRow("before the first cycle", 0, cold);
    PrintRow("after one warm-up cycle (the baseline)", 1, base);
    int faults = 0;
    const Clock::time_point start = Clock::now();
    for (long long i = 1; i <= cycles; ++i) {
        bench.Click();
        if (!bench.Connected()) {
            std::printf("cycle %lld: Connect failed: %s\n", i,
                        qPrintable(bench.Messages().value(bench.Messages().size() - 1)));
            return 1;
        }
        bench.Click();
        if (!bench.LooksDisconnected()) {
            std::printf("cycle %lld: not disconnected after Disconnect\n", i);
            return 1;
        }
        QCoreApplication::processEvents();
        if (i % 1000 == 0 || i == cycles) {
            if (!Settle())
                std::printf("cycle %lld: closes still pending after 10 s\n", i);
            const ProcessFigures now = Measure();
            const bool grew = Grew(base, now);
            faults += grew;
            PrintRow(grew ? "GROWTH" : "", i, now);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%lld cycles in %.1f s (%.2f ms each); message boxes: %lld\n", cycles, seconds,
                1000.0 * seconds / double(cycles), (long long)bench.Messages().size());
    for (const QString& message : bench.Messages())
        std::printf("  message: %s\n", qPrintable(message));
    bench.CloseWindow();
    return faults == 0 && bench.Messages().isEmpty() ? 0 : 1;
}

// The pane's rules applied to module output: CR starts a line, LF adds nothing.
QString AsShown(QByteArray bytes)
{
    return QString::fromLatin1(bytes.replace("\n", "").replace('\r', '\n'));
}

int RunUnplug(long long pulls, bool streaming)
{
    Bench bench;
    if (!bench.Valid() || !bench.Plug())
        return 2;
    bench.OpenWindow();
    const QString lostText = QStringLiteral("COM1 was disconnected: the port has gone away.");
    // Warm-up: one connection and one pull, so that the base holds what lives on.
    bench.Click();
    bench.Pull();
    WaitUntil([&] { return bench.Messages().size() == 1; }, 10000);
    Settle();
    bench.Messages().clear();
    const ProcessFigures base = Measure();
    std::printf("Device pulled and plugged back while connected%s, COM1 a pseudo-terminal\n",
                streaming ? ", replies pouring in" : "");
    PrintHeader();
    PrintRow("after one warm-up pull (the baseline)", 0, base);

    long long missing = 0, repeated = 0, wrongText = 0, wrongLook = 0, failedConnects = 0,
              lostReplies = 0;
    std::vector<double> reportMs;
    const Clock::time_point start = Clock::now();
    for (long long i = 1; i <= pulls; ++i) {
        if (!bench.Plug())
            return 2;
        bench.Click();
        if (!bench.Connected()) {
            ++failedConnects;
            std::printf("pull %lld: Connect failed: %s\n", i,
                        qPrintable(bench.Messages().value(bench.Messages().size() - 1)));
            bench.Messages().clear();
            continue;
        }
        const qsizetype before = bench.Messages().size();
        Clock::time_point pulled = Clock::now();
        std::thread source;
        QByteArray stream;
        if (!streaming) {
            // A reply arrives before the pull, so the watcher is known to be reading.
            const QByteArray reply = Reply(i);
            bench.Pty().Send(reply);
            if (!WaitUntil([&] { return bench.Dialog().m_strRecv == AsShown(reply); }, 5000))
                ++lostReplies;
            pulled = Clock::now();
            bench.Pull();
        } else {
            // Replies pour in and the device goes in the middle of them, from the thread that
            // writes them; the window meanwhile takes the hand-offs.
            const int pourMs = 5 + int(i % 25);
            source = std::thread([&bench, &stream, &pulled, pourMs] {
                const int master = bench.Pty().Master();
                const Clock::time_point until = Clock::now() + std::chrono::milliseconds(pourMs);
                QByteArray pending;
                for (long long n = 0; Clock::now() < until;) {
                    if (pending.isEmpty())
                        pending = Reply(n++);
                    const ssize_t written = ::write(master, pending.constData(), pending.size());
                    if (written > 0) {
                        stream += pending.left(written);
                        pending.remove(0, written);
                    } else {
                        std::this_thread::yield();
                    }
                }
                pulled = Clock::now();
                bench.Pull();
            });
        }
        const bool reported = WaitUntil([&] { return bench.Messages().size() > before; }, 10000);
        const Clock::time_point reportedAt = Clock::now();
        if (source.joinable())
            source.join(); // `pulled` is set
        if (reported) {
            reportMs.push_back(
                std::chrono::duration<double, std::milli>(reportedAt - pulled).count());
        } else {
            ++missing;
            std::printf("pull %lld: no report within 10 s\n", i);
        }
        Settle(); // the watcher has ended and everything it posted is delivered
        // What the hang-up left unread is gone with the device; what was shown is the start of
        // the stream, whole and in order.
        if (streaming && !AsShown(stream).startsWith(bench.Dialog().m_strRecv)) {
            ++lostReplies;
            std::printf("pull %lld: the pane is not the start of the stream\n", i);
        }
        if (bench.Messages().size() > before + 1) {
            ++repeated;
            std::printf("pull %lld: %lld reports\n", i,
                        (long long)(bench.Messages().size() - before));
        }
        for (qsizetype m = before; m < bench.Messages().size(); ++m)
            if (bench.Messages()[m] != lostText) {
                ++wrongText;
                std::printf("pull %lld: message %s\n", i, qPrintable(bench.Messages()[m]));
            }
        if (!bench.LooksDisconnected()) {
            ++wrongLook;
            std::printf("pull %lld: the window is not in its disconnected state\n", i);
            if (bench.Dialog().m_bPortOpen)
                bench.Click();
        }
        bench.Messages().clear();
        if (i % 100 == 0 || i == pulls) {
            const ProcessFigures now = Measure();
            PrintRow(Grew(base, now) ? "GROWTH" : "", i, now);
        }
    }
    // Anything late would show now.
    WaitUntil([] { return false; }, 500);
    const long long late = bench.Messages().size();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const ProcessFigures end = Measure();
    std::printf("%lld pulls in %.1f s: reports missing %lld, repeated %lld (late %lld), wrong text "
                "%lld; window not disconnected %lld; reconnects failed %lld; replies not shown "
                "whole %lld\n",
                pulls, seconds, missing, repeated, late, wrongText, wrongLook, failedConnects,
                lostReplies);
    std::printf("pull to report: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                Percentile(reportMs, 0.5), Percentile(reportMs, 0.99), Percentile(reportMs, 1.0));
    std::printf("descriptors %d -> %d, threads %d -> %d, VmRSS %ld -> %ld KiB\n", base.descriptors,
                end.descriptors, base.threads, end.threads, base.rssKiB, end.rssKiB);
    bench.CloseWindow();
    const bool clean =
        missing + repeated + late + wrongText + wrongLook + failedConnects + lostReplies == 0;
    return clean && !Grew(base, end) ? 0 : 1;
}

int RunFeed(double minutes)
{
    Bench bench;
    if (!bench.Valid() || !bench.Plug())
        return 2;
    bench.OpenWindow();
    bench.Click();
    if (!bench.Connected()) {
        std::fprintf(stderr, "cannot connect to COM1\n");
        return 2;
    }
    constexpr double kBytesPerSecond = 23040; // 230,400 bit/s, 10 bits a byte
    const double feedSeconds = minutes * 60.0;
    std::atomic<long long> sentBytes{0};
    std::atomic<long long> sentReplies{0};
    std::atomic<bool> fed{false};
    const int master = bench.Pty().Master();
    const Clock::time_point start = Clock::now();

    // Paced in 10 ms slices: each slice writes what is due by now, so a late slice catches up.
    std::thread feeder([&] {
        QByteArray pending;
        long long number = 0, sent = 0;
        bool lastStarted = false;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const long long due = (long long)(std::min(seconds, feedSeconds) * kBytesPerSecond);
            // Whole replies only, so the stream ends with a complete one.
            while (!lastStarted && sent + pending.size() < due)
                pending += Reply(number++);
            lastStarted = lastStarted || seconds >= feedSeconds;
            while (!pending.isEmpty()) {
                const ssize_t n = ::write(master, pending.constData(), pending.size());
                if (n <= 0)
                    break; // the line is full for now: the next slice catches up
                pending.remove(0, n);
                sent += n;
            }
            sentBytes = sent;
            sentReplies = number;
            if (lastStarted && pending.isEmpty())
                break;
        }
        fed = true;
    });

    QTextDocument* document = bench.Dialog().m_editRecv->document();
    auto paneChars = [document] { return (long long)document->characterCount() - 1; };
    std::vector<double> minuteLateMs;
    std::vector<double> allLateMs;
    QElapsedTimer sinceTick;
    sinceTick.start();
    int minute = 0;
    std::printf("Receive pane fed at 23,040 bytes/s of numbered module replies\n");
    std::printf("%6s  %12s  %12s  %12s  %11s  %21s\n", "minute", "bytes sent", "pane chars",
                "VmRSS (KiB)", "RSS - start", "lateness med/p99/max");
    const long rssStart = VmRssKiB();
    auto report = [&](const char* label) {
        const long rss = VmRssKiB();
        std::printf("%6s  %12lld  %12lld  %12ld  %11ld  %6.1f/%6.1f/%6.1f ms\n", label,
                    sentBytes.load(), paneChars(), rss, rss - rssStart,
                    Percentile(minuteLateMs, 0.5), Percentile(minuteLateMs, 0.99),
                    Percentile(minuteLateMs, 1.0));
        std::fflush(stdout);
        allLateMs.insert(allLateMs.end(), minuteLateMs.begin(), minuteLateMs.end());
        minuteLateMs.clear();
    };
    report("0");

    // The window's event loop answers a 10 ms timer; its lateness is what a key press waits.
    QEventLoop loop; // quitting the application would close the window and the port
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer drained;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        minuteLateMs.push_back(std::max(0.0, double(sinceTick.nsecsElapsed()) / 1e6 - 10.0));
        sinceTick.restart();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds >= 60.0 * (minute + 1) && minute + 1 <= int(minutes)) {
            ++minute;
            report(QByteArray::number(minute).constData());
        }
        if (!fed)
            return;
        if (!drained.isValid())
            drained.start();
        // All of it shown (every CR a line break, every LF nothing), or given up after 60 s.
        const long long lineFeeds = sentReplies.load();
        if (paneChars() >= sentBytes.load() - lineFeeds || drained.elapsed() > 60000)
            loop.quit();
    });
    probe.start(10);
    loop.exec();
    probe.stop();
    feeder.join();
    report("end");

    // The pane's rules: CR starts a line, LF adds nothing.
    QByteArray expected;
    expected.reserve(sentBytes.load());
    for (long long i = 0; i < sentReplies.load(); ++i)
        expected += Reply(i);
    expected.replace("\n", "").replace('\r', '\n');
    const QByteArray shown = bench.Dialog().m_editRecv->toPlainText().toLatin1();
    const QByteArray held = bench.Dialog().m_strRecv.toLatin1();
    std::printf("fed %lld bytes (%lld replies) in %.1f s; lateness over the whole run: median "
                "%.1f ms, p99 %.1f ms, max %.1f ms (%zu ticks)\n",
                sentBytes.load(), sentReplies.load(),
                std::chrono::duration<double>(Clock::now() - start).count(),
                Percentile(allLateMs, 0.5), Percentile(allLateMs, 0.99), Percentile(allLateMs, 1.0),
                allLateMs.size());
    bool same = shown == expected && held == expected;
    if (same) {
        std::printf("pane holds exactly what was sent: %lld characters\n", (long long)shown.size());
    } else {
        qsizetype at = 0;
        while (at < shown.size() && at < expected.size() && shown[at] == expected[at])
            ++at;
        std::printf("PANE DIFFERS: %lld characters shown, %lld expected, first difference at "
                    "%lld\n  shown:    %s\n  expected: %s\n  m_strRecv %s the pane\n",
                    (long long)shown.size(), (long long)expected.size(), (long long)at,
                    shown.mid(std::max<qsizetype>(0, at - 40), 80).toPercentEncoding(" ").data(),
                    expected.mid(std::max<qsizetype>(0, at - 40), 80).toPercentEncoding(" ").data(),
                    held == shown ? "matches" : "differs from");
    }
    for (const QString& message : bench.Messages())
        std::printf("  message: %s\n", qPrintable(message));
    bench.Click();
    bench.CloseWindow();
    return same && bench.Messages().isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray count = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (mode == "cycles")
        return RunCycles(count.isEmpty() ? 10000 : count.toLongLong());
    if (mode == "feed")
        return RunFeed(count.isEmpty() ? 30.0 : count.toDouble());
    if (mode == "unplug")
        return RunUnplug(count.isEmpty() || count.startsWith('-') ? 1000 : count.toLongLong(),
                         QCoreApplication::arguments().contains(QStringLiteral("--streaming")));
    std::fprintf(stderr, "usage: %s cycles [N] | feed [MINUTES] | unplug [N] [--streaming]\n",
                 argv[0]);
    return 2;
}
