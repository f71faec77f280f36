#include "ports/SysfsTree.h"

#include "ports/DiscoveryConstants.h"
#include "serial/KernelConsole.h"
#include "serial/ScopedFd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

} // namespace

std::optional<QByteArray> SysfsTree::ReadAttribute(const QByteArray& path, int maxBytes)
{
    // Non-blocking, so a FIFO standing where an attribute should be cannot hang discovery.
    const ScopedFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;

    QByteArray text(maxBytes, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < maxBytes) {
        const ssize_t got = ::read(fd.get(), text.data() + total, std::size_t(maxBytes - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        total += got;
    }
    text.truncate(total);
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    return text;
}

QByteArray SysfsTree::Resolve(const QByteArray& path)
{
    // The kernel resolves the whole path in one walk when it is opened as a bare location; the
    // name it then gives the descriptor is the canonical path. Far cheaper in a deep tree than
    // realpath, which reads every component as a possible link; realpath stays as the fallback.
    const ScopedFd fd(::open(path.constData(), O_PATH | O_CLOEXEC));
    if (fd.get() < 0)
        return {};
    char resolved[PATH_MAX];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
    const ssize_t length = ::readlink(self.constData(), resolved, sizeof resolved);
    if (length > 0 && length < ssize_t(sizeof resolved) && resolved[0] == '/')
        return QByteArray(resolved, length);
    const std::unique_ptr<char, FreeDeleter> fallback(::realpath(path.constData(), nullptr));
    return fallback ? QByteArray(fallback.get()) : QByteArray();
}

QByteArray SysfsTree::LinkTargetName(const QByteArray& path)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    if (length <= 0 || length >= ssize_t(sizeof target))
        return {};
    // A link to "name" or ".../name" names its target; anything else is resolved properly.
    const QByteArray name = BaseName(QByteArray(target, length));
    if (!name.isEmpty() && name != "." && name != "..")
        return Exists(path) ? name : QByteArray();
    return BaseName(Resolve(path));
}

bool SysfsTree::Exists(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0;
}

QByteArray SysfsTree::BaseName(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QByteArray SysfsTree::Parent(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return slash == 0 ? QByteArray("/") : QByteArray();
    return path.left(slash);
}

QByteArray SysfsTree::Child(const QByteArray& dir, const QByteArray& name)
{
    if (dir.endsWith('/'))
        return dir + name;
    return dir + '/' + name;
}

QByteArray SysfsTree::TtyClassDir()
{
    // One rule for the ports listed and the console left out of them.
    return KernelConsole::TtyClassDir();
}
