#include "serial/SafeFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxLinks = 40; // as many as the kernel follows in one lookup
constexpr uid_t kNoOne = uid_t(-1);

// A folder the walk has reached.
struct Place {
    ScopedFd fd; // O_PATH | O_DIRECTORY
    struct stat info {};
    std::string path; // "." for the working folder
};

// What a walk ends on: the object, and the folder holding it under `name` (no name when the walk
// ended on a folder through "..", or on where it began).
struct End {
    Place folder;
    std::string name;
    std::string path;
    bool exists = false;
    ScopedFd fd; // O_PATH, when it exists
    struct stat info {};
};

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

std::vector<std::string> Steps(const std::string& path)
{
    std::vector<std::string> steps;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        std::string step = path.substr(begin, end - begin);
        if (!step.empty() && step != ".")
            steps.push_back(std::move(step));
        begin = end + 1;
    }
    return steps;
}

bool OpenPlace(int at, const char* name, std::string path, Place* place)
{
    place->fd.Reset(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
    place->path = std::move(path);
    return place->fd && ::fstat(place->fd.get(), &place->info) == 0;
}

// The text of the link open (O_PATH | O_NOFOLLOW) on fd.
bool ReadLink(int fd, std::size_t sizeHint, std::string* text)
{
    std::size_t size = sizeHint > 0 ? sizeHint + 1 : PATH_MAX;
    for (;;) {
        text->assign(size, '\0');
        const ssize_t length = ::readlinkat(fd, "", text->data(), text->size());
        if (length < 0)
            return false;
        if (std::size_t(length) < size) {
            text->resize(std::size_t(length));
            if (text->empty()) {
                errno = ENOENT;
                return false;
            }
            return true;
        }
        size *= 2; // the link grew meanwhile
    }
}

class Walker {
public:
    Walker() : m_self(::geteuid()) {}

    // Walks `path` from `start`; false with the refusal set when a step is refused or fails.
    bool Walk(Place start, const std::string& path, bool makeFolders, End* end);

    SafeFile::Refusal refusal = SafeFile::Refusal::None;
    int error = 0;
    std::string step;

private:
    bool Refuse(SafeFile::Refusal why, std::string at)
    {
        refusal = why;
        step = std::move(at);
        return false;
    }
    bool Fail(int code)
    {
        refusal = SafeFile::Refusal::Failed;
        error = code;
        return false;
    }
    bool MakeFolder(const Place& in, const std::string& name);
    static bool EndOnPlace(Place place, End* end);

    uid_t m_self;
    int m_follows = 0;
};

bool Walker::EndOnPlace(Place place, End* end)
{
    end->path = place.path;
    end->exists = true;
    end->info = place.info;
    end->fd = std::move(place.fd);
    end->name.clear();
    return true;
}

bool Walker::MakeFolder(const Place& in, const std::string& name)
{
    // Root's folder in a user's home would lock the user out of it; anyone else's folder inside
    // a folder of a third user would be a step the walk refuses from then on.
    if (m_self == 0 && in.info.st_uid != 0)
        return Refuse(SafeFile::Refusal::ForeignFolder, in.path);
    if (m_self != 0 && in.info.st_uid != 0 && in.info.st_uid != m_self)
        return Refuse(SafeFile::Refusal::UnsafeStep, in.path);
    if (::mkdirat(in.fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
        return Fail(errno);
    return true;
}

bool Walker::Walk(Place start, const std::string& path, bool makeFolders, End* end)
{
    const std::vector<std::string> steps = Steps(path);
    Place current = std::move(start);
    if (steps.empty())
        return EndOnPlace(std::move(current), end);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string& name = steps[i];
        const bool last = i + 1 == steps.size();
        if (name == "..") {
            Place parent;
            if (!OpenPlace(current.fd.get(), "..", Join(current.path, ".."), &parent))
                return Fail(errno);
            if (SafeFile::IsUnsafeStep(current.info, parent.info))
                return Refuse(SafeFile::Refusal::UnsafeStep, current.path);
            current = std::move(parent);
            if (last)
                return EndOnPlace(std::move(current), end);
            continue;
        }
        const std::string childPath = Join(current.path, name);
        ScopedFd child(::openat(current.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!child && errno == ENOENT && !last && makeFolders) {
            if (!MakeFolder(current, name))
                return false;
            child.Reset(::openat(current.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!child) {
            if (errno != ENOENT || !last)
                return Fail(errno);
            end->folder = std::move(current);
            end->name = name;
            end->path = childPath;
            end->exists = false;
            return true;
        }
        struct stat info {};
        if (::fstat(child.get(), &info) != 0)
            return Fail(errno);
        if (SafeFile::IsUnsafeStep(current.info, info))
            return Refuse(SafeFile::Refusal::UnsafeStep, current.path);

        if (S_ISLNK(info.st_mode)) {
            if (!SafeFile::MayFollow(info, current.info, m_self))
                return Refuse(SafeFile::Refusal::ForeignLink, childPath);
            if (++m_follows > kMaxLinks)
                return Fail(ELOOP);
            std::string text;
            if (!ReadLink(child.get(), std::size_t(info.st_size), &text))
                return Fail(errno);
            Place from;
            const bool opened = text.front() == '/'
                                    ? OpenPlace(AT_FDCWD, "/", "/", &from)
                                    : OpenPlace(current.fd.get(), ".", current.path, &from);
            if (!opened)
                return Fail(errno);
            // Folders are made along the path given, never inside what a link names.
            End named;
            if (!Walk(std::move(from), text, false, &named))
                return false;
            // The step from the link to what it names: for a file not there yet, the folder it
            // would be made in.
            if (SafeFile::IsUnsafeStep(info, named.exists ? named.info : named.folder.info))
                return Refuse(SafeFile::Refusal::UnsafeStep, childPath);
            if (last) {
                *end = std::move(named);
                return true;
            }
            if (!named.exists)
                return Fail(ENOENT);
            if (!S_ISDIR(named.info.st_mode))
                return Fail(ENOTDIR);
            current.fd = std::move(named.fd);
            current.info = named.info;
            current.path = named.path;
            continue;
        }
        if (last) {
            end->folder = std::move(current);
            end->name = name;
            end->path = childPath;
            end->exists = true;
            end->info = info;
            end->fd = std::move(child);
            return true;
        }
        if (!S_ISDIR(info.st_mode))
            return Fail(ENOTDIR);
        current.fd = std::move(child);
        current.info = info;
        current.path = childPath;
    }
    return Fail(ENOENT); // not reached: the last step returns
}

} // namespace

std::string SafeFile::Location::Reason() const
{
    return Describe(refusal, error, step);
}

std::string SafeFile::Result::Reason() const
{
    return Describe(refusal, error, step);
}

std::string SafeFile::Describe(Refusal refusal, int error, const std::string& step)
{
    switch (refusal) {
    case Refusal::None:
        return {};
    case Refusal::ForeignLink:
        return "a link another user owns in a shared folder is not followed" +
               (step.empty() ? std::string() : " (" + step + ")");
    case Refusal::UnsafeStep:
        return "the path leads from " + (step.empty() ? std::string("a folder or link") : step) +
               ", which a user other than root owns, to something another user owns, and is not "
               "followed";
    case Refusal::ForeignFolder:
        return (step.empty() ? std::string("the folder") : step) +
               " belongs to another user: root does not create folders in it";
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

bool SafeFile::IsUnsafeStep(const struct stat& from, const struct stat& to)
{
    return from.st_uid != 0 && from.st_uid != to.st_uid;
}

bool SafeFile::MayCreateFileIn(const struct stat& folder, uid_t* giveTo)
{
    const uid_t self = ::geteuid();
    if (giveTo)
        *giveTo = kNoOne;
    if (folder.st_uid == 0 || folder.st_uid == self)
        return true;
    if (self != 0)
        return false;
    if (giveTo)
        *giveTo = folder.st_uid;
    return true;
}

std::string SafeFile::DirectoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

SafeFile::Location SafeFile::Resolve(const std::string& path, bool makeFolders)
{
    Location location;
    Place start;
    const bool absolute = !path.empty() && path.front() == '/';
    if (!(absolute ? OpenPlace(AT_FDCWD, "/", "/", &start)
                   : OpenPlace(AT_FDCWD, ".", ".", &start))) {
        location.refusal = Refusal::Failed;
        location.error = errno;
        return location;
    }
    Walker walker;
    End end;
    if (path.empty() || !walker.Walk(std::move(start), path, makeFolders, &end)) {
        location.refusal = path.empty() ? Refusal::Failed : walker.refusal;
        location.error = path.empty() ? ENOENT : walker.error;
        location.step = walker.step;
        return location;
    }
    location.target = end.path;
    if (end.name.empty()) { // the path names a folder
        location.refusal = Refusal::NotRegular;
        location.error = EISDIR;
        return location;
    }
    location.folder = std::move(end.folder.fd);
    location.folderInfo = end.folder.info;
    location.name = end.name;
    location.exists = end.exists;
    location.info = end.info;
    return location;
}

SafeFile::Result SafeFile::OpenRegular(const std::string& path, int flags, mode_t mode,
                                       bool makeFolders)
{
    Result result;
    Location where = Resolve(path, makeFolders);
    result.target = where.target;
    if (!where.Ok()) {
        result.refusal = where.refusal;
        result.error = where.error;
        result.step = where.step;
        return result;
    }
    // A device is refused before it is opened: its open can act on it.
    if (where.exists && !S_ISREG(where.info.st_mode)) {
        result.refusal = Refusal::NotRegular;
        result.error = EINVAL;
        return result;
    }
    const int folder = where.folder.get();
    const char* name = where.name.c_str();
    const int extra = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    if (flags & O_CREAT) {
        // Tell a new file from an old one, so a caller may write a header into a new one.
        fd = ::openat(folder, name, (flags & ~O_CREAT) | extra);
        if (fd < 0 && errno == ENOENT) {
            uid_t giveTo = kNoOne;
            if (!MayCreateFileIn(where.folderInfo, &giveTo)) {
                result.refusal = Refusal::UnsafeStep;
                result.step = DirectoryOf(where.target);
                return result;
            }
            fd = ::openat(folder, name, flags | O_EXCL | extra, mode);
            result.created = fd >= 0;
            // Root's file in a user's folder would be a step refused from then on, and shut the
            // user's own runs out: it becomes the user's.
            if (result.created && giveTo != kNoOne) {
                [[maybe_unused]] const int given = ::fchown(fd, giveTo, where.folderInfo.st_gid);
            }
            if (fd < 0 && errno == EEXIST) // made meanwhile by another program
                fd = ::openat(folder, name, (flags & ~O_CREAT) | extra);
        }
    } else {
        fd = ::openat(folder, name, flags | extra);
    }
    if (fd < 0) {
        // O_NOFOLLOW on a link that appeared meanwhile, or a FIFO without a reader (ENXIO).
        result.error = errno;
        struct stat info {};
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode) &&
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
        return result;
    }
    // What was opened may have been put there after the walk: its step is checked again.
    if (!result.created && IsUnsafeStep(where.folderInfo, info)) {
        result.refusal = Refusal::UnsafeStep;
        result.step = DirectoryOf(where.target);
        result.fd.Reset();
    }
    return result;
}
