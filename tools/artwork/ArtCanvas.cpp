#include "ArtCanvas.h"

#include <QDir>
#include <QStringList>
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

void SaveBitmap(const QImage& image, const QString& outDir, int bitmap)
{
    const QString path = QDir(outDir).filePath(QStringLiteral("bitmap%1.png").arg(bitmap));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace art
