// Converts dialog units to pixels from the metrics of a dialog's font.
#pragma once

#include <QFont>
#include <QRect>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    // The dialog font of the templates: "바탕" at the given size, with its stand-ins.
    static QFont DialogFont(int pointSize);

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
