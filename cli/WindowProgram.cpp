#include "cli/WindowProgram.h"

#include "cli/ExitStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace cli {
namespace {

// The folder of the running program itself, whatever name or link it was started through.
QString OwnFolder()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

QString WindowProgram::Find(const QString& programDir)
{
    const QDir dir(programDir);
    for (const char* relative : {kFileName, kInstalledFromBin}) {
        const QFileInfo candidate(dir.filePath(QString::fromLatin1(relative)));
        if (candidate.isFile() && candidate.isExecutable())
            return QDir::cleanPath(candidate.absoluteFilePath());
    }
    return {};
}

int WindowProgram::Exec(char** argv)
{
    const QString path = Find(OwnFolder());
    if (path.isEmpty()) {
        std::fprintf(stderr,
                     "orbex-util: the window is not installed (%s is missing; the package "
                     "orbex-util brings it); the command line works without it, see "
                     "orbex-util --help\n",
                     kFileName);
        return kExitNoWindow;
    }
    // argv[0] stays as it was, so the window names itself as the command that was typed.
    ::execv(QFile::encodeName(path).constData(), argv);
    std::fprintf(stderr, "orbex-util: cannot start the window (%s): %s\n",
                 QFile::encodeName(path).constData(), std::strerror(errno));
    return kExitNoWindow;
}

} // namespace cli
