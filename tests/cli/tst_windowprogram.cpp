// The command line and the window's program: where the command line finds the window, and what
// it says when the window is not there, with no window library loaded for it.
#include "cli/WindowProgram.h"
#include "support/ProgramRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestWindowProgram : public QObject {
    Q_OBJECT
private slots:
    void findsTheWindowBesideOrInstalled_data();
    void findsTheWindowBesideOrInstalled();
    void aCommandLineWithoutItsWindowSaysSo();
    void theCommandLineLoadsNoWindowLibrary();
};

namespace {

bool MakeFile(const QString& path, bool executable)
{
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n");
    file.close();
    return !executable ||
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

void TestWindowProgram::findsTheWindowBesideOrInstalled_data()
{
    QTest::addColumn<QStringList>("executables");
    QTest::addColumn<QStringList>("plainFiles");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("found"); // relative to the install root; empty: none
    const QString beside = "bin/orbex-util-window";
    const QString installed = "libexec/orbex-util/orbex-util-window";
    const QStringList none;
    QTest::newRow("beside, as in a build folder") << QStringList{beside} << none << none << beside;
    QTest::newRow("in libexec, as installed")
        << QStringList{installed} << none << none << installed;
    QTest::newRow("both: the one beside")
        << QStringList{beside, installed} << none << none << beside;
    QTest::newRow("none") << none << none << none << QString();
    QTest::newRow("not executable is not it")
        << none << QStringList{installed} << none << QString();
    QTest::newRow("a folder of the name is not it")
        << none << none << QStringList{beside} << QString();
}

void TestWindowProgram::findsTheWindowBesideOrInstalled()
{
    QFETCH(QStringList, executables);
    QFETCH(QStringList, plainFiles);
    QFETCH(QStringList, folders);
    QFETCH(QString, found);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath("bin"));
    for (const QString& folder : folders)
        QVERIFY(QDir(root.path()).mkpath(folder));
    for (const QString& file : executables)
        QVERIFY(MakeFile(root.filePath(file), true));
    for (const QString& file : plainFiles)
        QVERIFY(MakeFile(root.filePath(file), false));
    const QString expected = found.isEmpty() ? QString() : root.filePath(found);
    QCOMPARE(cli::WindowProgram::Find(root.filePath("bin")), expected);
}

// A command line installed without the window (a headless bench) runs its subcommands and says
// what is missing when the window is asked for; a bad option is still a usage error.
void TestWindowProgram::aCommandLineWithoutItsWindowSaysSo()
{
    QTemporaryDir dir;
    QVERIFY(program_run::MakeFolders(dir));
    const QString alone = dir.filePath("bin/orbex-util");
    QVERIFY(QDir(dir.path()).mkpath("bin"));
    QVERIFY(QFile::copy(program_run::ProgramPath(program_run::Pauses::Real), alone));
    const QProcessEnvironment env = program_run::Environment(dir);
    auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.filePath("work"));
        process.start(alone, arguments);
        process.waitForFinished(30000);
        return std::make_pair(process.exitCode(), process.readAllStandardError());
    };
    const auto [windowStatus, windowErr] = run({"--demo"});
    QCOMPARE(windowStatus, 6);
    QVERIFY2(windowErr.contains("the window is not installed"), windowErr.constData());
    QCOMPARE(run({"--bogus"}).first, 2);
    QCOMPARE(run({"--version"}).first, 0);
}

// The window's libraries are never mapped by a command: a bench without a display needs none.
void TestWindowProgram::theCommandLineLoadsNoWindowLibrary()
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_TRACE_LOADED_OBJECTS", "1"); // the loader lists what it would load, and stops
    process.setProcessEnvironment(env);
    process.start(program_run::ProgramPath(program_run::Pauses::Real), {"--version"});
    QVERIFY(process.waitForFinished(30000));
    const QByteArray loaded = process.readAllStandardOutput();
    QVERIFY2(loaded.contains("libQt6Core"), loaded.constData());
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libX11", "libGL", "libdbus"})
        QVERIFY2(!loaded.contains(library), library);
}

QTEST_GUILESS_MAIN(TestWindowProgram)
#include "tst_windowprogram.moc"
