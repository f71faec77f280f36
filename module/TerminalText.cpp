#include "module/TerminalText.h"

#include "module/Cp949.h"
#include "module/ModuleCommands.h"

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr qsizetype kAckLength = sizeof(module::kAckToken) - 1;

// A byte that stands for itself in the pane: ASCII but the three the line-end rules change.
bool IsPlain(unsigned char byte)
{
    return byte < 0x80 && byte != kCarriageReturn && byte != kLineFeed && byte != '\0';
}

} // namespace

TerminalText::TerminalText() : m_decoder(Cp949::kCodecName) {}

QString TerminalText::Decode(const char* data, qsizetype count)
{
    // Most of what a module sends is ASCII, which code page 949 leaves as it is: runs of it go
    // into the text as they are. The decoder sees the rest, and the byte after a non-ASCII one,
    // which may be the second half of its character (949's trail bytes include letters); after
    // an ASCII byte it holds nothing, so the fast runs never split a character.
    QString text;
    text.reserve(count);
    QByteArray forDecoder;
    auto flushDecoder = [&] {
        if (!forDecoder.isEmpty()) {
            text += m_decoder.decode(forDecoder);
            forDecoder.clear();
        }
    };
    qsizetype i = 0;
    while (i < count) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte == kLineFeed || byte == '\0') {
            ++i; // adds nothing to the pane
            continue;
        }
        const char shown = byte == kCarriageReturn ? kLineFeed : char(byte);
        if (m_decoderMidCharacter || byte >= 0x80) {
            forDecoder.append(shown);
            m_decoderMidCharacter = byte >= 0x80;
            ++i;
            continue;
        }
        flushDecoder();
        qsizetype end = i;
        while (end < count && IsPlain(static_cast<unsigned char>(data[end])))
            ++end;
        if (end > i) {
            text.append(QLatin1StringView(data + i, end - i));
            i = end;
        } else {
            text.append(QChar(u'\n')); // a carriage return: a line break in the pane
            ++i;
        }
    }
    flushDecoder();
    return text;
}

void TerminalText::Reset()
{
    m_decoder.resetState();
    m_decoderMidCharacter = false;
}

bool TerminalText::AckAppearsAcross(QStringView before, QStringView appended)
{
    const qsizetype keep = std::min(before.size(), kAckLength - 1);
    const QString window = before.right(keep).toString() + appended.toString();
    return window.contains(QLatin1String(module::kAckToken));
}
