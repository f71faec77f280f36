// Running the built orbex-util as a script does, with no display, in a sandbox folder: ports/ for
// the comN links, work/ as the working folder (config.ini, if a test puts one there), data/ for the
// record and config/ for XDG_CONFIG_HOME.
//
// A test runs the program with short pauses (orbex-util-short-pauses, a tenth of the time) when it
// is about what a run sends, prints and records; the pacing checks and one run of each kind ask
// for the real program's pauses.
#pragma once

#include <QByteArrayList>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <sys/resource.h>

namespace program_run {

struct Result {
    int exitCode = -1; // -1 when the program crashed or did not end in time
    QByteArray out, err;
};

inline bool MakeFolders(const QTemporaryDir& dir)
{
    return dir.isValid() && QDir(dir.path()).mkpath("ports") && QDir(dir.path()).mkpath("work");
}

inline QProcessEnvironment Environment(const QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("ORBEX_PORTS_DIR", dir.filePath("ports"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    return env;
}

// The environment with one C library call of the program made to fail (tests/support/failshim.cpp):
// `function` on descriptors whose path holds `path` (empty: any), after `after` such calls went
// through, `times` times (-1: every later call), with errno `error` ("ENOSPC").
inline QProcessEnvironment FailingCall(QProcessEnvironment env, const QString& function,
                                       const QString& path, int after, const QString& error,
                                       int times = -1)
{
    env.insert("LD_PRELOAD", QStringLiteral(ORBEX_FAILSHIM_PATH));
    env.insert("FAILSHIM_FUNCTION", function);
    env.insert("FAILSHIM_PATH", path);
    env.insert("FAILSHIM_AFTER", QString::number(after));
    env.insert("FAILSHIM_TIMES", QString::number(times));
    env.insert("FAILSHIM_ERRNO", error);
    // A sanitizer build wants its own library first; the shim only passes calls on.
    env.insert("ASAN_OPTIONS",
               env.value("ASAN_OPTIONS") + QStringLiteral(" verify_asan_link_order=0"));
    return env;
}

enum class Pauses { Short, Real };

inline QString ProgramPath(Pauses pauses)
{
    return pauses == Pauses::Real ? QStringLiteral(ORBEX_UTIL_PATH)
                                  : QStringLiteral(ORBEX_UTIL_SHORT_PAUSES_PATH);
}

// Runs in the child between its fork and the program's start (a resource limit, say).
using InChild = std::function<void()>;

inline void Start(QProcess& process, const QTemporaryDir& dir, const QStringList& arguments,
                  const QProcessEnvironment& env, Pauses pauses = Pauses::Short,
                  const InChild& inChild = {})
{
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.filePath("work"));
    process.start(ProgramPath(pauses), arguments);
}

inline Result Run(const QTemporaryDir& dir, const QStringList& arguments,
                  const QProcessEnvironment& env, int timeoutMs, Pauses pauses = Pauses::Short,
                  const InChild& inChild = {})
{
    QProcess process;
    Start(process, dir, arguments, env, pauses, inChild);
    process.closeWriteChannel();
    Result result;
    if (!process.waitForFinished(timeoutMs))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Reads both of the running program's channels into `out` and `err` until `done` holds or
// `timeoutMs` has passed; whether `done` holds in the end.
inline bool ReadUntil(QProcess& process, QByteArray& out, QByteArray& err,
                      const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }
    return done();
}

// The record's lines without their CR LF; a received text's own line ends are bare LFs inside a
// quoted field and stay in their line.
// A limit on the size of every file the program writes (ulimit -f), in bytes: a write past it
// fails, and raises SIGXFSZ unless the program ignores that.
inline InChild FileSizeLimit(rlim_t bytes)
{
    return [bytes] {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
}

// A limit on the descriptors the program may have open at once (ulimit -n).
inline InChild DescriptorLimit(rlim_t count)
{
    return [count] {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = count;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    };
}

inline QByteArrayList RecordLines(const QTemporaryDir& dir)
{
    QFile file(dir.filePath("data/orbex-util/record.csv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    QByteArrayList lines;
    for (qsizetype start = 0; start < all.size();) {
        const qsizetype end = all.indexOf("\r\n", start);
        if (end < 0)
            break;
        lines << all.mid(start, end - start);
        start = end + 2;
    }
    return lines;
}

} // namespace program_run
