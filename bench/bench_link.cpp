// How fast the serial link drains a pseudo-terminal: a writer pushes data into the master side as
// fast as the link takes it, and the receiver counts what the watcher hands off.
//   bench_link [MiB]            hand-offs go straight to the receiver (the link alone)
//   bench_link [MiB] --window   hand-offs cross to the main thread by a blocking queued call, as
//                               the main window takes them
#include "serial/CComm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <pty.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

class CountingReceiver final : public CommReceiver {
public:
    explicit CountingReceiver(QObject* gui) : m_gui(gui) {}

    void CommReceived(int count) override
    {
        if (!m_gui) {
            Take(count);
            return;
        }
        QMetaObject::invokeMethod(
            m_gui, [this, count] { Take(count); }, Qt::BlockingQueuedConnection);
    }
    void CommLinkLost() override {}
    void CommMessageBox(const QString& text, const QString&) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void CommAbandonPending() override
    {
        if (m_gui)
            QCoreApplication::removePostedEvents(m_gui, QEvent::MetaCall);
    }

    std::atomic<long long> bytes{0};
    std::atomic<long long> handOffs{0};

private:
    void Take(int count)
    {
        handOffs.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(count, std::memory_order_release);
    }
    QObject* m_gui;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long long mebibytes = argc > 1 ? std::atoll(argv[1]) : 256;
    const bool throughWindow = argc > 2 && QByteArray(argv[2]) == "--window";
    const long long total = mebibytes * 1024 * 1024;

    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    ::close(slave);
    QTemporaryDir ports;
    QFile::link(QString::fromLocal8Bit(name), QDir(ports.path()).filePath(QStringLiteral("com1")));
    qputenv("ORBEX_PORTS_DIR", QFile::encodeName(ports.path()));

    QObject gui;
    CComm comm;
    CountingReceiver receiver(throughWindow ? &gui : nullptr);
    comm.m_hNotifyWnd = &receiver;
    LineConfig config{};
    config.byPort = 1;
    config.byByteSize = 8;
    config.dwBaudRate = 115200;
    if (comm.OpenPort(&config) != 1) {
        std::fprintf(stderr, "cannot open %s as COM1\n", name);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
        const QByteArray chunk(64 * 1024, 'x');
        for (long long sent = 0; sent < total;) {
            const ssize_t n =
                ::write(master, chunk.constData(),
                        static_cast<size_t>(std::min<long long>(chunk.size(), total - sent)));
            if (n <= 0)
                break;
            sent += n;
        }
    });
    while (receiver.bytes.load(std::memory_order_acquire) < total) {
        if (throughWindow)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();
    comm.ClosePort();
    comm.m_hNotifyWnd = nullptr;
    ::close(master);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double rate = double(total) / seconds / (1024.0 * 1024.0);
    std::printf("%s: %lld MiB in %.3f s = %.1f MiB/s, %lld hand-offs (%.0f bytes each), "
                "peak RSS %ld KiB\n",
                throughWindow ? "through a blocking queued call" : "link alone", mebibytes, seconds,
                rate, receiver.handOffs.load(), double(total) / double(receiver.handOffs.load()),
                usage.ru_maxrss);
    return rate >= 10.0 ? 0 : 2;
}
