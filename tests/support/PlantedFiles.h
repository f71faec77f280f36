// A user's folder as root comes upon it when it runs with that user's HOME (sudo -E): the folders
// belong to an ordinary user ("nobody"), and at the name root is about to write lies what that
// user put there: a link to root's file, a link climbing out of the folder, root's own file (a
// hard link, or what an earlier root run left), the folder itself a link to a folder of root's,
// the user's own file or a link to it, or nothing yet. Tests run as root to build it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace planted {

constexpr uid_t kUser = 65534; // nobody
constexpr gid_t kGroup = 65534;
const QByteArray kRootsContent = "root:x:0:0\n";
const QByteArray kUsersContent = "the user's own\r\n";

enum class Kind {
    LinkToRootsFile,
    RelativeLinkOut,
    RootsFile,
    FolderLinkToRootsFolder,
    LinkToUsersFile,
    UsersFile,
    Nothing,
};

} // namespace planted

Q_DECLARE_METATYPE(planted::Kind)

namespace planted {

struct Layout {
    QString path;   // where root is about to write
    QString victim; // the file a write through the planted thing would reach; empty: none
};

inline bool Own(const QString& path, uid_t uid, gid_t gid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

inline bool Write(const QString& path, const QByteArray& bytes, uid_t uid, gid_t gid)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && (file.close(), Own(path, uid, gid));
}

inline bool Link(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
               0 &&
           Own(link, kUser, kGroup);
}

// Under `base` (root's): home/<folders...>/<name>, every folder of home the user's, with `kind`
// at the name. Root's files live in base/root.
inline bool Plant(const QString& base, const QStringList& folders, const QString& name, Kind kind,
                  Layout* layout)
{
    QDir dir(base);
    if (!dir.mkpath(QStringLiteral("root")) || !dir.mkpath(QStringLiteral("home")) ||
        !Own(dir.filePath(QStringLiteral("home")), kUser, kGroup))
        return false;
    QString folder = dir.filePath(QStringLiteral("home"));
    QString relativeToBase = QStringLiteral("..");
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString next = folder + '/' + folders[i];
        if (kind == Kind::FolderLinkToRootsFolder && i + 1 == folders.size()) {
            if (!Link(dir.filePath(QStringLiteral("root")), next))
                return false;
        } else if (!QDir().mkdir(next) || !Own(next, kUser, kGroup)) {
            return false;
        }
        folder = next;
        relativeToBase += QStringLiteral("/..");
    }
    layout->path = folder + '/' + name;
    const QString rootsFile = dir.filePath(QStringLiteral("root/") + name);
    switch (kind) {
    case Kind::LinkToRootsFile:
        layout->victim = rootsFile;
        return Write(rootsFile, kRootsContent, 0, 0) && Link(rootsFile, layout->path);
    case Kind::RelativeLinkOut:
        layout->victim = rootsFile;
        return Write(rootsFile, kRootsContent, 0, 0) &&
               Link(relativeToBase + QStringLiteral("/root/") + name, layout->path);
    case Kind::RootsFile:
        layout->victim = layout->path;
        return Write(layout->path, kRootsContent, 0, 0);
    case Kind::FolderLinkToRootsFolder:
        layout->victim = rootsFile;
        return Write(rootsFile, kRootsContent, 0, 0);
    case Kind::LinkToUsersFile: {
        const QString own = dir.filePath(QStringLiteral("home/own"));
        layout->victim = own;
        return Write(own, kUsersContent, kUser, kGroup) && Link(own, layout->path);
    }
    case Kind::UsersFile:
        layout->victim = layout->path;
        return Write(layout->path, kUsersContent, kUser, kGroup);
    case Kind::Nothing:
        return true;
    }
    return false;
}

// The rows of a table over every kind: column "kind" and a bool column `outcome`, true where the
// file is written; `folder` names the user's folder in the rows' names ("folder", "home").
inline void AddKindRows(const char* outcome, const char* folder)
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>(outcome);
    QTest::newRow("the user's link to root's file") << Kind::LinkToRootsFile << false;
    QTest::addRow("the user's link climbing out of their %s", folder)
        << Kind::RelativeLinkOut << false;
    QTest::newRow("root's file in the user's folder") << Kind::RootsFile << false;
    QTest::newRow("the user's folder a link to root's folder")
        << Kind::FolderLinkToRootsFolder << false;
    QTest::newRow("the user's link to their own file") << Kind::LinkToUsersFile << true;
    QTest::newRow("the user's own file") << Kind::UsersFile << true;
    QTest::newRow("no file yet: made as the user's") << Kind::Nothing << true;
}

} // namespace planted
