// The receive text path: a stream of bytes from the line, cut into notifications at points the
// fuzzer chooses, through the CP949 decoder, the line-end rules and the acknowledgement search.
// However the stream is cut, the text shown and whether "MOD" was seen are those of the whole
// stream taken at once.
#include "fuzz/FuzzInput.h"
#include "module/Cp949.h"
#include "module/ModuleCommands.h"
#include "module/TerminalText.h"
#include "module/VisibleControls.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    QByteArray whole;
    const QList<QByteArray> chunks = input.Chunks(whole);
    const QLatin1String token(module::kAckToken);

    TerminalText atOnce;
    const QString expected = atOnce.Decode(whole.constData(), whole.size());
    // The decoder's own text for the whole stream, the line-end rules applied first: the pane's
    // fast way through ASCII runs must agree with it.
    QByteArray filtered;
    for (char byte : whole) {
        if (byte == '\r')
            filtered += '\n';
        else if (byte != '\n' && byte != '\0')
            filtered += byte;
    }
    fuzz::Check(expected == Cp949::Decode(filtered), "the text differs from the decoder's", whole);
    const bool expectedAck = expected.contains(token);

    // As the main window takes notifications: the pane keeps the text so far, and the token is
    // looked for only where a new one can start once it has not been seen.
    TerminalText inPieces;
    QString shown;
    QString escaped; // as a terminal shows the pieces, one by one
    bool ackSeen = false;
    for (const QByteArray& chunk : chunks) {
        const QString piece = inPieces.Decode(chunk.constData(), chunk.size());
        const bool across = TerminalText::AckAppearsAcross(shown, piece);
        const bool before = ackSeen;
        ackSeen = ackSeen || across;
        shown += piece;
        escaped += VisibleControls::Escape(piece);
        fuzz::Check(ackSeen == shown.contains(token) || before,
                    "the token search across a join disagrees with the text", whole);
    }
    fuzz::Check(shown == expected, "the text depends on where the stream was cut", whole);
    fuzz::Check(ackSeen == expectedAck, "the acknowledgement depends on where the stream was cut",
                whole);
    // The line-end rules: no line feed from the line survives, no NUL is shown.
    fuzz::Check(!shown.contains(QChar(u'\0')), "a NUL reached the pane", whole);
    fuzz::Check(shown.count(QChar(u'\n')) == whole.count('\r'),
                "line breaks are not one per carriage return", whole);
    // What a terminal gets holds no control it would obey, however the stream was cut.
    fuzz::Check(escaped == VisibleControls::Escape(expected),
                "the escapes depend on where the stream was cut", whole);
    fuzz::Check(std::none_of(escaped.begin(), escaped.end(),
                             [](QChar c) {
                                 const char16_t u = c.unicode();
                                 return (u < 0x20 && u != u'\t' && u != u'\n') ||
                                        (u >= 0x7F && u <= 0x9F);
                             }),
                "a control reached the terminal raw", whole);
    return 0;
}
