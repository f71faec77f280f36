// Korean letters in a text: the precomposed syllables, the conjoining jamo and the compatibility
// jamo a label might show alone.
#pragma once

#include <QString>
#include <algorithm>

namespace hangul {

inline bool IsHangul(char32_t c)
{
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) ||
           (c >= 0x3130 && c <= 0x318F);
}

// All three ranges lie in the Basic Multilingual Plane, so UTF-16 units are enough.
inline bool HasHangul(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return IsHangul(c.unicode()); });
}

} // namespace hangul
