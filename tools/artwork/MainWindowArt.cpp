// Pictures of the main window: the logos, the row labels, the box titles, the board and the icon.
#include "ArtCanvas.h"

#include "dialog/DialogUnits.h"
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

const QColor kBrandBlue(0, 84, 166);
const QColor kBrandTeal(0, 150, 170);

// Pixel size of a picture control of the main template.
QSize PictureSize(int bitmap)
{
    const DialogUnits units(DialogUnits::DialogFont(res::MainDialogTemplate().fontPointSize));
    for (const res::ControlTemplate& c : res::MainDialogTemplate().controls)
        if (c.kind == res::ControlKind::Picture && c.bitmap == bitmap)
            return units.ToPixels(c.cx, c.cy);
    return {};
}

// Three arcs of a radio signal beside a point.
void DrawWaves(QPainter& p, QPointF centre, qreal radius, const QColor& colour, qreal width)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const qreal r = radius * i / 3.0;
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, width, width);
}

QImage SmallLogo(QSize size)
{
    QImage image = art::Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = size.height();
    QRectF badge(2, 2, h - 4, h - 4);
    p.setBrush(kBrandBlue);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(badge, 4, 4);
    p.setPen(Qt::white);
    p.setFont(art::LabelFont(int(h * 0.55)));
    p.drawText(badge, Qt::AlignCenter, QStringLiteral("QB"));
    p.setPen(kBrandBlue);
    p.setFont(art::LabelFont(int(h * 0.42)));
    p.drawText(QRectF(h + 2, 0, size.width() - h - 2, h), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("QB Tech"));
    return image;
}

QImage Wordmark(QSize size)
{
    QImage image = art::Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = size.height();
    QFont font = art::LabelFont(int(h * 0.72));
    font.setItalic(true);
    p.setFont(font);
    QLinearGradient gradient(0, 0, size.width(), 0);
    gradient.setColorAt(0, kBrandBlue);
    gradient.setColorAt(1, kBrandTeal);
    p.setPen(QPen(QBrush(gradient), 1));
    p.drawText(QRectF(4, 0, size.width() - h - 4, h), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("ORBEX"));
    DrawWaves(p, QPointF(size.width() - h * 0.9, h / 2), h * 0.45, kBrandTeal, 1.6);
    return image;
}

QImage BigLogo(QSize size)
{
    QImage image = art::Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    QRectF panel(1, 1, w - 2, h - 2);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, kBrandBlue);
    gradient.setColorAt(1, kBrandTeal);
    p.setBrush(gradient);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(panel, 6, 6);
    DrawWaves(p, QPointF(h * 0.35, h / 2), h * 0.4, Qt::white, 2.0);
    p.setPen(Qt::white);
    p.setFont(art::LabelFont(int(h * 0.38)));
    p.drawText(QRectF(h * 0.85, 2, w - h, h * 0.6), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("QB-ORBEX"));
    p.setFont(art::LabelFont(int(h * 0.22), false));
    p.drawText(QRectF(h * 0.85, h * 0.55, w - h, h * 0.4), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("2.4GHz RF Module"));
    return image;
}

// One label per input row, each centred on its row of the template.
QImage RowLabels(QSize size)
{
    static const char* const kLabels[] = {"RF output power control", "RF channel control",
                                          "RF data rate control",    "ID Setting",
                                          "RF data length control",  "UART baud rate control"};
    static const int kRowY[] = {19, 38, 57, 76, 94, 113}; // rows of the template, dialog units
    const DialogUnits units(DialogUnits::DialogFont(9));
    const int pictureY = 20;
    std::vector<art::RowLabel> rows;
    rows.reserve(std::size(kLabels));
    for (int i = 0; i < 6; ++i)
        rows.push_back({QString::fromLatin1(kLabels[i]), units.ToPixelsY(kRowY[i] - pictureY)});
    return art::RowLabels(size, rows, units.ToPixelsY(12));
}

QImage Title(QSize size, const QString& text)
{
    QImage image = art::Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(kBrandBlue);
    QFont font = art::LabelFont(size.height() - 1);
    while (QFontMetrics(font).horizontalAdvance(text) > size.width() - 2 && font.pixelSize() > 7)
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.drawText(QRect(1, 0, size.width() - 1, size.height()), Qt::AlignLeft | Qt::AlignVCenter,
               text);
    return image;
}

// An illustration of the module's circuit board: antenna, radio chip, DIP switch, header pins.
QImage Board(QSize size)
{
    QImage image = art::Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    const QRectF board(6, 6, w - 12, h - 12);
    p.setBrush(QColor(18, 110, 60));
    p.setPen(QPen(QColor(10, 70, 35), 2));
    p.drawRoundedRect(board, 8, 8);
    // Traces.
    p.setPen(QPen(QColor(60, 160, 90), 1.5));
    for (int i = 0; i < 6; ++i) {
        const qreal y = board.top() + board.height() * (0.25 + 0.1 * i);
        p.drawLine(QPointF(board.left() + board.width() * 0.35, y),
                   QPointF(board.left() + board.width() * 0.7, y));
    }
    // Meander antenna along the top-left.
    QPainterPath antenna;
    qreal x = board.left() + 10, top = board.top() + 8;
    antenna.moveTo(x, top + 14);
    for (int i = 0; i < 7; ++i) {
        antenna.lineTo(x, top);
        antenna.lineTo(x + 5, top);
        antenna.lineTo(x + 5, top + 14);
        antenna.lineTo(x + 10, top + 14);
        x += 10;
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(212, 175, 55), 2.2));
    p.drawPath(antenna);
    // Radio chip.
    const QRectF chip(board.left() + board.width() * 0.38, board.top() + board.height() * 0.3,
                      board.width() * 0.26, board.height() * 0.34);
    p.setBrush(QColor(30, 30, 34));
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawRect(chip);
    p.setPen(QColor(200, 200, 200));
    p.setFont(art::LabelFont(std::max(8, int(chip.height() * 0.22))));
    p.drawText(chip, Qt::AlignCenter, QStringLiteral("ORBEX"));
    // Crystal.
    p.setBrush(QColor(190, 190, 200));
    p.setPen(QPen(QColor(90, 90, 100), 1));
    p.drawRoundedRect(QRectF(chip.right() + 8, chip.top(), 18, 10), 4, 4);
    // DIP switch with two positions.
    const QRectF dip(board.right() - board.width() * 0.28, board.top() + 10, board.width() * 0.2,
                     board.height() * 0.22);
    p.setBrush(QColor(200, 30, 40));
    p.setPen(Qt::NoPen);
    p.drawRect(dip);
    p.setBrush(Qt::white);
    for (int i = 0; i < 2; ++i)
        p.drawRect(QRectF(dip.left() + dip.width() * (0.15 + 0.45 * i),
                          dip.top() + dip.height() * 0.2, dip.width() * 0.28, dip.height() * 0.45));
    p.setPen(Qt::white);
    p.setFont(art::LabelFont(8));
    p.drawText(QRectF(dip.left(), dip.bottom() + 1, dip.width(), 10), Qt::AlignCenter,
               QStringLiteral("ON 1 2"));
    // Header pins along the bottom.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 10; ++i) {
        const qreal px = board.left() + 14 + i * (board.width() - 28) / 9.0;
        p.setBrush(QColor(20, 20, 20));
        p.drawRect(QRectF(px - 4, board.bottom() - 16, 8, 8));
        p.setBrush(QColor(212, 175, 55));
        p.drawRect(QRectF(px - 1.5, board.bottom() - 13.5, 3, 3));
    }
    // Small parts.
    p.setBrush(QColor(150, 110, 60));
    for (int i = 0; i < 5; ++i)
        p.drawRect(QRectF(board.left() + 16 + i * 12, board.top() + board.height() * 0.55, 6, 3));
    return image;
}

QImage Icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size, size);
    gradient.setColorAt(0, kBrandBlue);
    gradient.setColorAt(1, kBrandTeal);
    p.setBrush(gradient);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    DrawWaves(p, QPointF(size * 0.3, size * 0.62), size * 0.55, Qt::white,
              std::max(1.0, size / 16.0));
    return image;
}

// The same drawing as Icon() as a scalable picture for the desktop's icon theme.
QByteArray IconSvg()
{
    constexpr qreal s = 256;
    const qreal cx = s * 0.3, cy = s * 0.62, radius = s * 0.55, width = s / 16.0;
    QString svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                       "viewBox=\"0 0 %1 %1\">\n"
                       "  <defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
                       "<stop offset=\"0\" stop-color=\"%2\"/><stop offset=\"1\" "
                       "stop-color=\"%3\"/></linearGradient></defs>\n"
                       "  <rect x=\"0.5\" y=\"0.5\" width=\"%4\" height=\"%4\" rx=\"%5\" "
                       "fill=\"url(#g)\"/>\n")
            .arg(s)
            .arg(kBrandBlue.name(), kBrandTeal.name())
            .arg(s - 1)
            .arg(s / 6.0, 0, 'f', 2);
    // Arcs from -45 to +45 degrees around the centre, through the right; y grows downwards.
    for (int i = 1; i <= 3; ++i) {
        const qreal r = radius * i / 3.0, d = r * std::sqrt(0.5);
        svg += QStringLiteral("  <path d=\"M %1 %2 A %3 %3 0 0 0 %1 %4\" fill=\"none\" "
                              "stroke=\"#ffffff\" stroke-width=\"%5\" stroke-linecap=\"round\"/>\n")
                   .arg(cx + d, 0, 'f', 2)
                   .arg(cy + d, 0, 'f', 2)
                   .arg(r, 0, 'f', 2)
                   .arg(cy - d, 0, 'f', 2)
                   .arg(width);
    }
    svg += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#ffffff\"/>\n</svg>\n")
               .arg(cx, 0, 'f', 2)
               .arg(cy, 0, 'f', 2)
               .arg(width);
    return svg.toUtf8();
}

} // namespace

void DrawMainWindowArt(const QString& outDir)
{
    art::SaveBitmap(SmallLogo(PictureSize(res::IDB_LOGO_1)), outDir, res::IDB_LOGO_1);
    art::SaveBitmap(Wordmark(PictureSize(res::IDB_LOGO_2)), outDir, res::IDB_LOGO_2);
    art::SaveBitmap(BigLogo(PictureSize(res::IDB_LOGO_3)), outDir, res::IDB_LOGO_3);
    art::SaveBitmap(RowLabels(PictureSize(res::IDB_ROW_LABELS)), outDir, res::IDB_ROW_LABELS);
    art::SaveBitmap(Board(PictureSize(res::IDB_BOARD)), outDir, res::IDB_BOARD);
    art::SaveBitmap(
        Title(PictureSize(res::IDB_TITLE_CONFIG), QStringLiteral("QB-ORBEX Configuration")), outDir,
        res::IDB_TITLE_CONFIG);
    art::SaveBitmap(Title(PictureSize(res::IDB_TITLE_SEND), QStringLiteral("Send data")), outDir,
                    res::IDB_TITLE_SEND);
    art::SaveBitmap(Title(PictureSize(res::IDB_TITLE_RECV), QStringLiteral("Receive data")), outDir,
                    res::IDB_TITLE_RECV);
    // 48, 32 and 16 are the window's icon; the others complete the sizes of the desktop's icon
    // theme, with the scalable drawing beside them.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = QDir(outDir).filePath(
            QStringLiteral("icon%1_%2.png").arg(res::IDR_MAINFRAME).arg(size));
        if (!Icon(size).save(path))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
    const QString svgPath =
        QDir(outDir).filePath(QStringLiteral("icon%1.svg").arg(res::IDR_MAINFRAME));
    QSaveFile svg(svgPath);
    if (!svg.open(QIODevice::WriteOnly) || svg.write(IconSvg()) < 0 || !svg.commit())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svgPath));
}
