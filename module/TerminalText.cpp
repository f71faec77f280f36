#include "module/TerminalText.h"

#include "module/Cp949.h"
#include "module/ModuleCommands.h"

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr qsizetype kAckLength = sizeof(module::kAckToken) - 1;

} // namespace

TerminalText::TerminalText() : m_decoder(Cp949::kCodecName) {}

QString TerminalText::Decode(const char* data, qsizetype count)
{
    QByteArray filtered;
    filtered.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const char byte = data[i];
        if (byte == kCarriageReturn)
            filtered.append(kLineFeed); // a line break in the pane
        else if (byte != kLineFeed && byte != '\0')
            filtered.append(byte);
    }
    return m_decoder.decode(filtered);
}

void TerminalText::Reset()
{
    m_decoder.resetState();
}

bool TerminalText::AckAppearsAcross(QStringView before, QStringView appended)
{
    const qsizetype keep = std::min(before.size(), kAckLength - 1);
    const QString window = before.right(keep).toString() + appended.toString();
    return window.contains(QLatin1String(module::kAckToken));
}
