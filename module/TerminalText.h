// The terminal panes' text rules: what a received byte or a typed character becomes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

class TerminalText {
public:
    TerminalText();

    // Received bytes as pane text: CR starts a new line, LF adds nothing, NUL is dropped; the rest
    // is CP949, and a character split between two calls joins up.
    QString Decode(const char* data, qsizetype count);
    // Forgets a half-received character, for a new session.
    void Reset();

    // Whether the acknowledgement token appears in `before` + `appended`, looking only where a
    // token can start in the appended part (the last two characters of `before` and after).
    static bool AckAppearsAcross(QStringView before, QStringView appended);

private:
    QStringDecoder m_decoder;
    // The last byte the decoder took was not ASCII, so it may hold the first half of a character.
    bool m_decoderMidCharacter = false;
};
