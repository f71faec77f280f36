// The line's text encoding: Korean code page 949, one or two bytes a character.
#pragma once

#include <QByteArray>
#include <QString>

class Cp949 {
public:
    static QByteArray Encode(const QString& text);
    static QString Decode(const QByteArray& bytes);
    // Length of the text in CP949 bytes; a Hangul syllable counts two.
    static qsizetype ByteLength(const QString& text);
};
