#include "serial/SafeFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // as many as the kernel follows in one lookup

} // namespace

std::string SafeFile::Result::Reason() const
{
    return Describe(refusal, error);
}

std::string SafeFile::Describe(Refusal refusal, int error)
{
    switch (refusal) {
    case Refusal::None:
        return {};
    case Refusal::ForeignLink:
        return "a link another user owns in a shared folder is not followed";
    case Refusal::NotRegular:
        return "not a regular file";
    case Refusal::Failed:
        break;
    }
    return std::strerror(error);
}

bool SafeFile::MayFollow(const struct stat& link, const struct stat& folder, uid_t follower)
{
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == follower || link.st_uid == folder.st_uid;
}

bool SafeFile::IsSpecialFile(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode);
}

std::string SafeFile::DirectoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string SafeFile::FollowLinks(const std::string& start, Refusal* refusal)
{
    if (refusal)
        *refusal = Refusal::None;
    std::string path = start;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        struct stat folder {};
        if (::stat(DirectoryOf(path).c_str(), &folder) != 0 ||
            !MayFollow(info, folder, ::geteuid())) {
            if (refusal)
                *refusal = Refusal::ForeignLink;
            return {};
        }
        std::string text(std::size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length <= 0 || std::size_t(length) >= text.size())
            break;
        text.resize(std::size_t(length));
        if (text.front() == '/') {
            path = text;
        } else {
            path = DirectoryOf(path);
            path += '/';
            path += text;
        }
    }
    if (refusal)
        *refusal = Refusal::Failed;
    errno = ELOOP;
    return {};
}

SafeFile::Result SafeFile::OpenRegular(const std::string& path, int flags, mode_t mode)
{
    Result result;
    result.target = FollowLinks(path, &result.refusal);
    if (result.target.empty()) {
        if (result.refusal == Refusal::Failed)
            result.error = ELOOP;
        return result;
    }
    if (IsSpecialFile(result.target)) {
        result.refusal = Refusal::NotRegular;
        result.error = EINVAL;
        return result;
    }
    const int extra = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    if (flags & O_CREAT) {
        // Tell a new file from an old one, so a caller may write a header into a new one.
        fd = ::open(result.target.c_str(), (flags & ~O_CREAT) | extra);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(result.target.c_str(), flags | O_EXCL | extra, mode);
            result.created = fd >= 0;
            if (fd < 0 && errno == EEXIST) // made meanwhile by another program
                fd = ::open(result.target.c_str(), (flags & ~O_CREAT) | extra);
        }
    } else {
        fd = ::open(result.target.c_str(), flags | extra);
    }
    if (fd < 0) {
        // O_NOFOLLOW on a link that appeared meanwhile, or a FIFO without a reader (ENXIO).
        result.error = errno;
        struct stat info {};
        if (::lstat(result.target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
            !S_ISLNK(info.st_mode))
            result.refusal = Refusal::NotRegular;
        else
            result.refusal = Refusal::Failed;
        return result;
    }
    result.fd.Reset(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.error = errno;
        result.refusal = Refusal::Failed;
        result.fd.Reset();
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.refusal = Refusal::NotRegular;
        result.error = EINVAL;
        result.fd.Reset();
    }
    return result;
}
