// config.ini: the six port settings between runs, one "KEY<TAB>value" line each.
//
// Reading is lenient: lines in any order, other lines allowed, the first line of a key wins, the
// value is read like atoi (saturating at the int range instead of overflowing), and an absent key,
// a negative value or an unreadable file gives the field's default. A value of 128 characters or
// more does not fit the value buffer: its line is skipped as if it were not a setting line, so a
// later line with the key, or else the default, gives the value.
//
// Writing replaces the file as a whole: the six lines go to a temporary file in the same folder,
// which is flushed to disk and renamed over config.ini, so a crash or a full disk leaves either
// the old file or the new one, never a truncated one.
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

    // All six fields; never fails (see the reading rules above).
    PortSettings Load() const;
    // Replaces the file; false when it could not, and then the old file is left as it was.
    bool Save(const PortSettings& settings) const;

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
