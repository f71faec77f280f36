#include "module/VisibleControls.h"

namespace {

// The escape for one UTF-16 unit; empty when it stands for itself. Every control is one unit.
QLatin1StringView EscapeOf(char16_t unit, char (&buffer)[5])
{
    switch (unit) {
    case u'\t':
    case u'\n':
    case u'\r':
        return {};
    case u'\\':
        return QLatin1StringView("\\\\");
    case u'\x1b':
        return QLatin1StringView("\\e");
    case u'\a':
        return QLatin1StringView("\\a");
    case u'\b':
        return QLatin1StringView("\\b");
    case u'\f':
        return QLatin1StringView("\\f");
    case u'\v':
        return QLatin1StringView("\\v");
    case u'\0':
        return QLatin1StringView("\\0");
    default:
        break;
    }
    const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
    if (!control)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    buffer[0] = '\\';
    buffer[1] = 'x';
    buffer[2] = kHex[unit >> 4];
    buffer[3] = kHex[unit & 0xF];
    buffer[4] = '\0';
    return QLatin1StringView(buffer, 4);
}

} // namespace

QString VisibleControls::Escape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    char buffer[5];
    for (const QChar c : text) {
        const QLatin1StringView escape = EscapeOf(c.unicode(), buffer);
        if (escape.isEmpty())
            out += c;
        else
            out += escape;
    }
    return out;
}

QByteArray VisibleControls::EscapeUtf8(QStringView text, qsizetype maxBytes)
{
    QByteArray out;
    char buffer[5];
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is one character: never cut between its halves.
        const qsizetype units =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const QLatin1StringView escape =
            units == 1 ? EscapeOf(text[i].unicode(), buffer) : QLatin1StringView();
        const QByteArray piece = escape.isEmpty() ? text.mid(i, units).toUtf8()
                                                  : QByteArray(escape.data(), escape.size());
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
        i += units;
    }
    return out;
}
