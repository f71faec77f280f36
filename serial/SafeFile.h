// Opening a file by name where other users can plant links and files: the program often runs as
// root in shared folders (a world-writable, sticky /tmp; a user's home reached through HOME under
// sudo). The path is walked one step at a time from the root folder (or the working folder for a
// relative path), each step opened without following links, and a step is refused
// - when it moves from something a user other than root owns to something another user owns (the
//   rule of systemd's safe path resolution): a folder of alice's holding root's file, a link of
//   alice's naming root's file (what a link names counts, also for a missing file: its folder),
//   ".." out of alice's folder into root's;
// - when it follows a link the kernel's protected_symlinks rule would not follow: in a sticky,
//   world-writable folder, a link that belongs neither to the caller nor to the folder's owner.
// Only a regular file is ever opened for writing: a device, FIFO or socket at the end is refused,
// never written or waited for. Nothing is created where the rule would refuse it afterwards: root
// makes no folder inside another user's folder and gives a file it makes there to that user; no
// one else makes anything in a folder that neither they nor root own.
#pragma once

#include "serial/ScopedFd.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

class SafeFile {
public:
    enum class Refusal {
        None,
        ForeignLink,   // a link another user owns in a shared folder
        UnsafeStep,    // from one user's folder or link to another user's file or folder
        ForeignFolder, // root would make a folder inside another user's folder
        NotRegular,    // a device, FIFO, socket or folder
        Failed,        // the system refused; errno-style code in `error`
    };

    // Where a path leads: the folder that holds the file, and the file's name in it.
    struct Location {
        ScopedFd folder; // O_PATH descriptor of that folder
        struct stat folderInfo {};
        std::string name;
        std::string target; // the file's path, links resolved
        bool exists = false;
        struct stat info {}; // the file's own status, when it exists (never a link)
        Refusal refusal = Refusal::None;
        int error = 0;    // for Refusal::Failed
        std::string step; // where a refused step begins: the folder or link

        bool Ok() const { return refusal == Refusal::None; }
        std::string Reason() const;
    };

    struct Result {
        ScopedFd fd; // open on a regular file when Refusal::None
        Refusal refusal = Refusal::None;
        int error = 0;      // for Refusal::Failed
        std::string target; // the file the links lead to
        std::string step;   // where a refused step begins
        bool created = false;

        bool Ok() const { return refusal == Refusal::None && fd.valid(); }
        // Why the file was not opened, for a message ("is not a regular file", ...).
        std::string Reason() const;
    };

    // A refusal in words; strerror(error) for Refusal::Failed. `step` names where a refused step
    // begins, when known.
    static std::string Describe(Refusal refusal, int error, const std::string& step = {});
    // Whether a link with the status `link` inside a folder with the status `folder` may be
    // followed by the user `follower`, by the kernel's protected_symlinks rule.
    static bool MayFollow(const struct stat& link, const struct stat& folder, uid_t follower);
    // Whether a step from `from` (a folder, or a link) to `to` (what it holds or names) is unsafe:
    // `from` belongs to a user other than root and `to` to someone else.
    static bool IsUnsafeStep(const struct stat& from, const struct stat& to);
    // Walks the path as described above for this process's effective user. With `makeFolders`,
    // missing folders on the way are made (never inside a link's target), as far as the rule
    // allows. The final name need not exist.
    static Location Resolve(const std::string& path, bool makeFolders = false);
    // Opens the file path leads to (walked as Resolve walks it) with `flags` (O_WRONLY, O_APPEND,
    // O_CREAT, ...) plus O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC, and keeps it only when it
    // is a regular file. O_NONBLOCK: a FIFO neither hangs the open nor is kept.
    static Result OpenRegular(const std::string& path, int flags, mode_t mode = 0666,
                              bool makeFolders = false);
    // Whether this process may make a file in `folder` by the rule above; *giveTo is set to the
    // folder's owner when root makes it in another user's folder (else to -1).
    static bool MayCreateFileIn(const struct stat& folder, uid_t* giveTo = nullptr);
    // The folder part of a path ("." for a bare name, "/" for a file in the root).
    static std::string DirectoryOf(const std::string& path);
};
