// Another program keeping the exclusive lock on a file (created empty if it is not there), as long
// as this lives or until Release(): what the record's lock wait is tested against.
#pragma once

#include "serial/ScopedFd.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>

struct HeldLock {
    QString path;
    ScopedFd fd;

    explicit HeldLock(const QString& file)
        : path(file),
          fd(::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd.valid() && ::flock(fd.get(), LOCK_EX) != 0)
            fd.Reset();
    }

    // Whether the file was opened and its lock taken.
    bool Held() const { return fd.valid(); }
    // Lets the lock go (the descriptor's close frees it).
    void Release() { fd.Reset(); }
};
