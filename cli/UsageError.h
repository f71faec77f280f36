// A command line that cannot be run: one line naming the option and the values it takes.
#pragma once

#include <QString>

namespace cli {

struct UsageError {
    QString text;

    // The text as the one line it is printed as: a control character in it (a value quoted from
    // the command line may hold a line feed or an escape sequence) is shown as an escape.
    QString Line() const
    {
        QString line;
        for (const QChar c : text) {
            if (c == QLatin1Char('\n'))
                line += QStringLiteral("\\n");
            else if (c == QLatin1Char('\r'))
                line += QStringLiteral("\\r");
            else if (c == QLatin1Char('\t'))
                line += QStringLiteral("\\t");
            else if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
                     (c.unicode() >= 0x80 && c.unicode() < 0xA0))
                line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                line += c;
        }
        return line;
    }
};

} // namespace cli
