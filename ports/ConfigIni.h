// The layout of config.ini: its name, its six keys with their defaults, and the sizes its reader
// works with.
#pragma once

#include <cstddef>

namespace config_ini {

// Opened by its bare name, so it lies in the working directory.
inline constexpr char kFileName[] = "config.ini";

inline constexpr char kKeyPort[] = "PORT";
inline constexpr char kKeyParity[] = "PARITY";
inline constexpr char kKeyBaud[] = "BAUD";
inline constexpr char kKeyDataBit[] = "DATABIT";
inline constexpr char kKeyStopBit[] = "STOPBIT";
inline constexpr char kKeyFlow[] = "FLOW";

inline constexpr char kSeparator = '\t';
inline constexpr char kLineEnd[] = "\r\n"; // what the file has always had: text mode on its home

// A line is read in pieces of at most kLineReadChars - 1 characters (510); a longer line reads as
// several lines.
inline constexpr std::size_t kLineBufferChars = 512;
inline constexpr int kLineReadChars = 511;
// A value holds at most kValueBufferChars - 1 characters (127).
inline constexpr std::size_t kValueBufferChars = 128;

// The UTF-8 byte-order mark several editors put at the start of a text file. At the very start
// of the file it is no part of the first line; anywhere else it is ordinary text.
inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The first line of the file after a byte-order mark, if it begins with one.
inline char* AfterByteOrderMark(char* firstLine)
{
    constexpr std::size_t kLength = sizeof kByteOrderMark - 1;
    for (std::size_t i = 0; i < kLength; ++i)
        if (firstLine[i] != kByteOrderMark[i])
            return firstLine;
    return firstLine + kLength;
}

} // namespace config_ini
