// The line's text encoding: Korean code page 949, one or two bytes a character.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class Cp949 {
public:
    // Windows' code page 949 (Unified Hangul Code); ICU's plain "CP949" is IBM's variant, which
    // turns the backslash into a won sign.
    static constexpr const char* kCodecName = "windows-949";

    static QByteArray Encode(const QString& text);
    // The text in CP949 only when every character has a code there; nothing otherwise (Encode
    // would put "?" in place of what it cannot encode).
    static std::optional<QByteArray> EncodeExactly(const QString& text);
    static QString Decode(const QByteArray& bytes);
    // Length of the text in CP949 bytes; a Hangul syllable counts two.
    static qsizetype ByteLength(const QString& text);
};
