#include "dialog/DialogUnits.h"

#include <QFontDatabase>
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

namespace {

// The face of the templates and its stand-ins on Linux, serif (myeongjo) faces before sans
// (gothic) ones: fonts-nanum and fonts-noto-cjk bring the first ones, fonts-unfonts-core and
// fonts-baekmuk the next.
const QStringList kPreferredFamilies{
    QStringLiteral("바탕"),
    QStringLiteral("Batang"),
    QStringLiteral("NanumMyeongjo"),
    QStringLiteral("Noto Serif CJK KR"),
    QStringLiteral("UnBatang"),
    QStringLiteral("Baekmuk Batang"),
    QStringLiteral("Noto Sans CJK KR"),
    QStringLiteral("NanumGothic"),
};

// The installed families that draw Hangul; looked up once, as fonts do not come and go during a
// run.
const QStringList& InstalledHangulFamilies()
{
    static const QStringList families = QFontDatabase::families(QFontDatabase::Korean);
    return families;
}

} // namespace

QFont DialogUnits::DialogFont(int pointSize)
{
    QFont font;
    font.setFamilies(DialogFamilies(InstalledHangulFamilies()));
    font.setPointSize(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

QStringList DialogUnits::DialogFamilies(const QStringList& hangulFamilies)
{
    QStringList families = kPreferredFamilies;
    const auto installed = [&](const QString& family) {
        return hangulFamilies.contains(family, Qt::CaseInsensitive);
    };
    const auto found = std::find_if(families.begin(), families.end(), installed);
    // The first one installed leads, so the dialog units come from the font that draws the text.
    if (found != families.end())
        families.move(int(found - families.begin()), 0);
    else if (!hangulFamilies.isEmpty())
        families.prepend(hangulFamilies.front());
    return families;
}

bool DialogUnits::HangulFontInstalled()
{
    return !InstalledHangulFamilies().isEmpty();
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
