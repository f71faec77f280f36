#include "ArtCanvas.h"

#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace art {

QImage Blank(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(kBackground);
    return image;
}

QFont LabelFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies(QStringList()
                     << QStringLiteral("NanumGothic") << QStringLiteral("NanumBarunGothic")
                     << QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QImage RowLabels(QSize size, const std::vector<RowLabel>& rows, int rowHeight)
{
    QFont font = LabelFont(12);
    const auto widest = [&] {
        int width = 0;
        for (const RowLabel& row : rows)
            width = std::max(width, QFontMetrics(font).horizontalAdvance(row.text));
        return width;
    };
    while (widest() > size.width() - 4 && font.pixelSize() > 8)
        font.setPixelSize(font.pixelSize() - 1);
    QImage image = Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(kText);
    p.setFont(font);
    for (const RowLabel& row : rows)
        p.drawText(QRect(2, row.top, size.width() - 2, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   row.text);
    return image;
}

void SaveBitmap(const QImage& image, const QString& outDir, int bitmap)
{
    const QString path = QDir(outDir).filePath(QStringLiteral("bitmap%1.png").arg(bitmap));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace art
