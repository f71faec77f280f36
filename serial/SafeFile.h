// Opening a file by name where other users can plant links: the program often runs as root in
// shared folders (a world-writable, sticky /tmp, a user's home). A symbolic link is followed only
// where the kernel's protected_symlinks rule would follow it (the folder holding the link is not
// sticky and world-writable, or the link belongs to the caller, or to the folder's owner), each
// link of a chain checked on its own, and only a regular file is ever opened for writing: a
// device, FIFO or socket at the end is refused, never written or waited for.
#pragma once

#include "serial/ScopedFd.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

class SafeFile {
public:
    enum class Refusal {
        None,
        ForeignLink, // a link another user owns in a shared folder
        NotRegular,  // a device, FIFO, socket or folder
        Failed,      // the system refused; errno-style code in Result::error
    };

    struct Result {
        ScopedFd fd; // open on a regular file when Refusal::None
        Refusal refusal = Refusal::None;
        int error = 0;      // for Refusal::Failed
        std::string target; // the file the links lead to
        bool created = false;

        bool Ok() const { return refusal == Refusal::None && fd.valid(); }
        // Why the file was not opened, for a message ("is not a regular file", ...).
        std::string Reason() const;
    };

    // A refusal in words; strerror(error) for Refusal::Failed.
    static std::string Describe(Refusal refusal, int error);
    // Whether a link with the status `link` inside a folder with the status `folder` may be
    // followed by the user `follower`, by the kernel's protected_symlinks rule.
    static bool MayFollow(const struct stat& link, const struct stat& folder, uid_t follower);
    // The file a chain of links starting at `start` leads to, each link checked by MayFollow for
    // this process's effective user; start itself when it is no link (or not there). Empty, with
    // *refusal set, for a link that may not be followed or a chain that never ends.
    static std::string FollowLinks(const std::string& start, Refusal* refusal = nullptr);
    // Opens the file path leads to (links as FollowLinks) with `flags` (O_WRONLY, O_APPEND,
    // O_CREAT, ...) plus O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC, and keeps it only when it
    // is a regular file. O_NONBLOCK: a FIFO neither hangs the open nor is kept.
    static Result OpenRegular(const std::string& path, int flags, mode_t mode = 0666);
    // Whether path names something other than a regular file or a link (a device, FIFO, socket
    // or folder). Opening a device can itself act (a serial port raises its modem lines, a tape
    // rewinds), so such a file is refused before it is opened; a check of the opened descriptor
    // still decides, for a file swapped in between.
    static bool IsSpecialFile(const std::string& path);
    // The folder part of a path ("." for a bare name, "/" for a file in the root).
    static std::string DirectoryOf(const std::string& path);
};
