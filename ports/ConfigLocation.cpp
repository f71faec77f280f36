#include "ports/ConfigLocation.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr char kAppFolder[] = "orbex-util";

// Creates `path` and its missing parents; the folders made here are for this user alone.
bool MakeFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink())
        return false; // a file or a dangling link stands where the folder belongs
    const QString parent = info.absolutePath();
    if (parent != path && !MakeFolder(parent))
        return false;
    return QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void MakeAbsolute(const char* name, const QString& baseDir)
{
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty() && QDir::isRelativePath(value))
        qputenv(name, QDir(baseDir).absoluteFilePath(value).toLocal8Bit());
}

} // namespace

QString ConfigLocation::XdgConfigDir(const QProcessEnvironment& env, const QString& baseDir)
{
    QString config = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (config.isEmpty()) {
        const QString home = env.value(QStringLiteral("HOME"));
        if (home.isEmpty())
            return {};
        config = home + QStringLiteral("/.config");
    }
    return QDir::cleanPath(QDir(baseDir).absoluteFilePath(config) + QLatin1Char('/') +
                           QLatin1String(kAppFolder));
}

ConfigLocation::Outcome ConfigLocation::EnterXdgConfigDir()
{
    const QString start = QDir::currentPath();
    Outcome outcome;
    outcome.dir = XdgConfigDir(QProcessEnvironment::systemEnvironment(), start);
    if (outcome.dir.isEmpty()) {
        outcome.error = QStringLiteral("neither XDG_CONFIG_HOME nor HOME is set");
        return outcome;
    }
    if (!MakeFolder(outcome.dir)) {
        outcome.error = QStringLiteral("the folder cannot be created");
        return outcome;
    }
    if (!QDir::setCurrent(outcome.dir)) {
        outcome.error = QStringLiteral("the folder cannot be entered");
        return outcome;
    }
    MakeAbsolute("ORBEX_PORTS_DIR", start);
    MakeAbsolute("XDG_CONFIG_HOME", start);
    outcome.entered = true;
    return outcome;
}
