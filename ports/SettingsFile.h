// config.ini: the six port settings between runs, one "KEY<TAB>value" line each.
//
// Reading is lenient: lines in any order, other lines allowed, the first line of a key wins, the
// value is read like atoi (saturating at the int range instead of overflowing), and an absent key,
// a negative value or an unreadable file gives the field's default. A value of 128 characters or
// more does not fit the value buffer: its line is skipped as if it were not a setting line, so a
// later line with the key, or else the default, gives the value.
//
// Writing happens exactly when the file can be opened for writing; a file that cannot is left as
// it is. A missing file is created. An existing file is replaced as a whole where that can be
// done: the six lines go to a temporary file beside it, which takes the old file's owner, group
// and mode, is flushed to disk and is renamed over it, so a crash or a full disk leaves either the
// old file or the new one, never a truncated one. A symbolic link is followed to the file it
// names and stays a link; the path is walked as SafeFile walks it (no step from one user's folder
// or link to another user's file, no link another user planted in a sticky, world-writable
// folder), and a new file root makes in a user's folder becomes that user's. Where no temporary
// file can be made or given the old file's owner (a folder that takes no new entries, another
// user's file), or the file has other hard links, the file is written in place, so that a write
// that fails leaves what it held: the part past the old end first, then over the old bytes (put
// back if that fails), the old tail cut off last. Only a regular file is ever written: a device,
// FIFO or socket makes the save fail.
#pragma once

#include "ports/ConfigIni.h"
#include "serial/PortSettings.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class SettingsFile {
public:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
    using ValueBuffer = std::array<char, config_ini::kValueBufferChars>;

    explicit SettingsFile(std::string path = config_ini::kFileName) : m_path(std::move(path)) {}

    // Why a save failed, and whether the file still holds what it held before.
    struct Failure {
        std::string reason;       // "No space left on device", "not a regular file", ...
        bool fileChanged = false; // a write in place failed and the old contents could not be
                                  // put back
    };

    // All six fields; never fails (see the reading rules above).
    PortSettings Load() const;
    // Writes the six lines (see above); false when it could not, with why in *failure.
    bool Save(const PortSettings& settings, Failure* failure = nullptr) const;

    // The bytes Save writes: six lines in key order, each ending CR LF.
    static std::string Format(const PortSettings& settings);
    // Searches the stream from its position for the first line whose key is exactly `key`; on
    // success the value text is in `value`. Takes the stream and closes it either way.
    static bool FindConfigValue(std::string_view key, ValueBuffer& value, FilePtr stream);
    // atoi's reading (blanks, sign, digits up to the first other character; none gives 0), but a
    // number beyond the int range saturates instead of overflowing.
    static int ToInt(const char* text);

private:
    // A regular file opened for reading, or null (absent, unreadable, a FIFO or a device).
    FilePtr OpenForReading() const;

    std::string m_path;
};
