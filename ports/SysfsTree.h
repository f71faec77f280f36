// Careful reads from the kernel's device tree (or a folder standing in for it): a missing, broken
// or unreadable node gives nothing, never an error, and nothing ever blocks on a node that is
// not a plain file.
#pragma once

#include <QByteArray>
#include <optional>

class SysfsTree {
public:
    // The text of an attribute file without its line end, up to maxBytes; nothing if the node is
    // absent, not a plain file or unreadable.
    static std::optional<QByteArray> ReadAttribute(const QByteArray& path, int maxBytes);
    // The canonical path a link or path leads to; empty when it leads nowhere.
    static QByteArray Resolve(const QByteArray& path);
    // The name of what a link points to (a bus or a driver); empty when it is no working link.
    static QByteArray LinkTargetName(const QByteArray& path);
    static bool Exists(const QByteArray& path);
    // The last path component, and the path without it.
    static QByteArray BaseName(const QByteArray& path);
    static QByteArray Parent(const QByteArray& path);
    // Path of a child below a folder.
    static QByteArray Child(const QByteArray& dir, const QByteArray& name);
    // The kernel's tty class: /sys/class/tty, or class/tty below the folder ORBEX_SYSFS_ROOT
    // names in its place.
    static QByteArray TtyClassDir();
};
