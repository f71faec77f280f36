// Converts dialog units to pixels from the metrics of a dialog's font.
#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    // The dialog font of the templates at the given size: "바탕", else the first of its stand-ins
    // that is installed, else any installed font with Hangul; the others follow for fallback.
    static QFont DialogFont(int pointSize);
    // The families DialogFont asks for, in order, when these families have Hangul.
    static QStringList DialogFamilies(const QStringList& hangulFamilies);
    // Whether a font with Hangul is installed; without one the Korean labels show as boxes.
    static bool HangulFontInstalled();

    int ToPixelsX(int dialogUnits) const;
    int ToPixelsY(int dialogUnits) const;
    QRect ToPixels(int x, int y, int cx, int cy) const;
    QSize ToPixels(int cx, int cy) const;

    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }

private:
    int m_baseX = 8;  // average character width, pixels
    int m_baseY = 16; // character height, pixels
};
