#include "dialog/DialogUnits.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The average width over the 52 Latin letters, rounded, as dialog base units are defined.
    static const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_baseX = std::max(1, (metrics.horizontalAdvance(kAlphabet) / 26 + 1) / 2);
    m_baseY = std::max(1, metrics.height());
}

QFont DialogUnits::DialogFont(int pointSize)
{
    QFont font;
    font.setFamilies(QStringList()
                     << QStringLiteral("바탕") << QStringLiteral("Batang")
                     << QStringLiteral("NanumMyeongjo") << QStringLiteral("Noto Serif CJK KR"));
    font.setPointSize(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

int DialogUnits::ToPixelsX(int dialogUnits) const
{
    return dialogUnits * m_baseX / 4;
}

int DialogUnits::ToPixelsY(int dialogUnits) const
{
    return dialogUnits * m_baseY / 8;
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const
{
    return {ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy)};
}

QSize DialogUnits::ToPixels(int cx, int cy) const
{
    return {ToPixelsX(cx), ToPixelsY(cy)};
}
