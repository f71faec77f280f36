// A production bench as the module side sees it: N simulated modules, each on its own
// pseudo-terminal mapped as COM1 to COMN, configured by one `orbex-util configure --defaults`
// with a --port for each. For each N: the command's wall time, its CPU time and peak memory
// (from /usr/bin/time -v), whether every port got the 60 bytes exactly, and the worst port's
// cumulative pause deficit (see PauseDeficitMs).
//   bench_manyports PATH/TO/orbex-util [N ...]      (default: 1 4 8 16)
#include "support/FarSide.h"

#include "module/ModuleCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QByteArray kDefaults = "ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n";

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The port's cumulative pause deficit: how far its bytes ever ran ahead of the nominal schedule
// that starts at its first byte (10 ms after a character, 510 ms after a command's LF), in ms;
// pauses that each ended a little early add up here. A stamp the far side took late (the kernel
// hands a pseudo-terminal's bytes over from a worker thread) only puts a byte behind schedule, so
// it cannot show as a deficit; a late first stamp can, by its lateness.
double PauseDeficitMs(const std::vector<FarSide::Byte>& bytes)
{
    double deficit = 0, nominal = 0;
    for (size_t i = 1; i < bytes.size(); ++i) {
        nominal +=
            module::kCharPauseMs + (bytes[i - 1].value == '\n' ? module::kCommandPauseMs : 0);
        deficit = std::max(deficit, nominal - Ms(bytes[i].time - bytes.front().time));
    }
    return deficit;
}

// How much later than nominal the port's last byte came, from its first byte, in ms.
double LatenessMs(const std::vector<FarSide::Byte>& bytes)
{
    double nominal = 0;
    for (size_t i = 1; i < bytes.size(); ++i)
        nominal +=
            module::kCharPauseMs + (bytes[i - 1].value == '\n' ? module::kCommandPauseMs : 0);
    return bytes.size() < 2 ? 0 : Ms(bytes.back().time - bytes.front().time) - nominal;
}

double TimeField(const QString& report, const QString& name)
{
    const QRegularExpression field(QRegularExpression::escape(name) +
                                   QStringLiteral(":\\s*([0-9.]+)"));
    return field.match(report).captured(1).toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_manyports PATH/TO/orbex-util [N ...]\n");
        return 2;
    }
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty())
        counts = {1, 4, 8, 16};

    std::printf(
        "| Ports | Wall | vs 1 port | Worst pause deficit | Worst lateness | 60 bytes exact "
        "| CPU (user + sys) | Peak RSS | Exit |\n|---|---|---|---|---|---|---|---|---|\n");
    double single = 0;
    for (int n : counts) {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("ports"));
        std::vector<std::unique_ptr<FarSide>> modules;
        QStringList arguments{QStringLiteral("-v"), program, QStringLiteral("configure"),
                              QStringLiteral("--defaults")};
        for (int com = 1; com <= n; ++com) {
            modules.push_back(std::make_unique<FarSide>(FarSide::Mode::Module));
            if (!modules.back()->Pty().MapAs(QDir(dir.filePath(QStringLiteral("ports"))), com))
                return 1;
            arguments << QStringLiteral("--port") << QStringLiteral("COM%1").arg(com);
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORBEX_PORTS_DIR"), dir.filePath(QStringLiteral("ports")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        const auto start = std::chrono::steady_clock::now();
        process.start(QStringLiteral("/usr/bin/time"), arguments);
        process.waitForFinished(120000);
        const double wall = Ms(std::chrono::steady_clock::now() - start);
        const QString report = QString::fromLocal8Bit(process.readAllStandardError());
        if (n == 1 || single == 0)
            single = wall;

        double worst = 0, late = 0;
        int exact = 0;
        for (const auto& module : modules) {
            worst = std::max(worst, PauseDeficitMs(module->Bytes()));
            late = std::max(late, LatenessMs(module->Bytes()));
            exact += module->Received() == kDefaults ? 1 : 0;
        }
        std::printf(
            "| %d | %.0f ms | %.3fx | %.2f ms | %.1f ms | %d of %d | %.2f s | %.0f MiB | %d |\n", n,
            wall, wall / single, worst, late, exact, n,
            TimeField(report, QStringLiteral("User time (seconds)")) +
                TimeField(report, QStringLiteral("System time (seconds)")),
            TimeField(report, QStringLiteral("Maximum resident set size (kbytes)")) / 1024,
            process.exitCode());
        std::fflush(stdout);
    }
    return 0;
}
