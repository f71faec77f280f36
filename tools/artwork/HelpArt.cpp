// Pictures of the setting guide and the error help: the text lines, with pictured buttons where a
// step names one, and the two DIP-switch illustrations.
#include "ArtCanvas.h"

#include "res/ResourceIds.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

// A run of one line: plain text, or a button drawn with its caption.
struct Segment {
    QString text;
    bool button = false;
};
using Line = std::vector<Segment>;

// One text picture: its bitmap number, its pixel size, its lines and their colour.
struct TextPicture {
    int bitmap;
    QSize size;
    std::vector<Line> lines;
    QColor colour;
};

constexpr int kMarginPx = 2;          // free pixels left and right of the text
constexpr int kButtonPadPx = 7;       // caption to button edge, left and right
constexpr int kButtonGapPx = 3;       // space between a button and the text beside it
constexpr int kLargestPixelSize = 15; // one-line pictures start here
constexpr int kSmallestPixelSize = 9; // below this the lettering is no longer legible

Segment Text(const char* utf8)
{
    return {QString::fromUtf8(utf8), false};
}

Segment Button(const char* utf8)
{
    return {QString::fromUtf8(utf8), true};
}

// The captions of the pictured buttons use the dialogs' serif face, as the real buttons do.
QFont ButtonFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("NanumMyeongjo"), QStringLiteral("Noto Serif CJK KR")});
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

int ButtonWidth(const QString& caption, int pixelSize)
{
    return QFontMetrics(ButtonFont(pixelSize)).horizontalAdvance(caption) + 2 * kButtonPadPx;
}

// The "N. " a step begins with; a following line starts under the text after it.
QString StepNumber(const Line& line)
{
    if (line.empty() || line.front().button)
        return {};
    const QString& text = line.front().text;
    const qsizetype dot = text.indexOf(QStringLiteral(". "));
    return (dot > 0 && dot <= 2) ? text.left(dot + 2) : QString();
}

int Indent(const TextPicture& picture, const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(StepNumber(picture.lines.front()));
}

// Widths of the segments of a line at a text size; a button carries a gap on each side.
std::vector<int> SegmentWidths(const Line& line, const QFont& font)
{
    const QFontMetrics metrics(font);
    std::vector<int> widths;
    for (const Segment& segment : line)
        widths.push_back(segment.button
                             ? ButtonWidth(segment.text, font.pixelSize() - 1) + 2 * kButtonGapPx
                             : metrics.horizontalAdvance(segment.text));
    return widths;
}

int LineWidth(const Line& line, const QFont& font)
{
    const std::vector<int> widths = SegmentWidths(line, font);
    return std::accumulate(widths.begin(), widths.end(), 0);
}

bool Fits(const TextPicture& picture, int pixelSize)
{
    const QFont font = art::LabelFont(pixelSize);
    const QFontMetrics metrics(font);
    const int lineCount = int(picture.lines.size());
    if (lineCount * metrics.height() > picture.size.height())
        return false;
    for (int i = 0; i < lineCount; ++i) {
        const int indent = i == 0 ? 0 : Indent(picture, font);
        if (indent + LineWidth(picture.lines[i], font) > picture.size.width() - 2 * kMarginPx)
            return false;
    }
    return true;
}

// The largest text size at which every picture of a dialog shows all of its text, so the
// lettering of one dialog is uniform. A text that fits nowhere stops the generator: a clipped
// line is never written.
int CommonPixelSize(const std::vector<TextPicture>& pictures)
{
    int size = kLargestPixelSize;
    for (const TextPicture& picture : pictures) {
        while (size >= kSmallestPixelSize && !Fits(picture, size))
            --size;
        if (size < kSmallestPixelSize) {
            std::fprintf(stderr, "bitmap %d: text does not fit %dx%d\n", picture.bitmap,
                         picture.size.width(), picture.size.height());
            std::exit(1);
        }
    }
    return size;
}

void DrawButton(QPainter& p, const QRect& rect, const QString& caption, int pixelSize)
{
    p.setPen(Qt::NoPen);
    p.setBrush(art::kButtonFace);
    p.drawRect(rect);
    // A raised edge: light top and left, shadow bottom and right, dark outline.
    p.setPen(Qt::white);
    p.drawLine(rect.left() + 1, rect.top() + 1, rect.right() - 1, rect.top() + 1);
    p.drawLine(rect.left() + 1, rect.top() + 1, rect.left() + 1, rect.bottom() - 1);
    p.setPen(QColor(172, 168, 153));
    p.drawLine(rect.left() + 1, rect.bottom() - 1, rect.right() - 1, rect.bottom() - 1);
    p.drawLine(rect.right() - 1, rect.top() + 1, rect.right() - 1, rect.bottom() - 1);
    p.setPen(QColor(0, 60, 116));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    p.setPen(art::kText);
    p.setFont(ButtonFont(pixelSize));
    p.drawText(rect, Qt::AlignCenter, caption);
}

QImage DrawText(const TextPicture& picture, int pixelSize)
{
    QImage image = art::Blank(picture.size);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = art::LabelFont(pixelSize);
    const QFontMetrics metrics(font);
    const int lineCount = int(picture.lines.size());
    // Lines share the height evenly; a single line sits in the middle.
    const int lineHeight = picture.size.height() / lineCount;
    for (int i = 0; i < lineCount; ++i) {
        const Line& line = picture.lines[i];
        const QRect box(0, i * lineHeight, picture.size.width(), lineHeight);
        int x = kMarginPx + (i == 0 ? 0 : Indent(picture, font));
        const std::vector<int> widths = SegmentWidths(line, font);
        for (std::size_t s = 0; s < line.size(); ++s) {
            const Segment& segment = line[s];
            if (segment.button) {
                const int height = std::min(box.height() - 2, metrics.height() + 6);
                const QRect button(x + kButtonGapPx, box.top() + (box.height() - height) / 2,
                                   widths[s] - 2 * kButtonGapPx, height);
                DrawButton(p, button, segment.text, pixelSize - 1);
            } else {
                p.setPen(picture.colour);
                p.setFont(font);
                p.drawText(QRect(x, box.top(), widths[s] + 1, box.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, segment.text);
            }
            x += widths[s];
        }
    }
    return image;
}

void SaveTexts(const std::vector<TextPicture>& pictures, const QString& outDir)
{
    const int pixelSize = CommonPixelSize(pictures);
    for (const TextPicture& picture : pictures)
        art::SaveBitmap(DrawText(picture, pixelSize), outDir, picture.bitmap);
}

std::vector<TextPicture> GuideTexts()
{
    const QSize oneLine431(431, 24), oneLine408(408, 24), oneLine388(388, 24);
    return {
        {res::IDB_GUIDE_STEP1,
         oneLine431,
         {{Text("1. DIP S/W를 아래 그림과 같이 Configuration mode로 설정합니다.")}},
         art::kText},
        {res::IDB_GUIDE_STEP2,
         oneLine408,
         {{Text("2."), Button("Connect"), Text("버튼을 누릅니다.")}},
         art::kText},
        {res::IDB_GUIDE_STEP3,
         oneLine408,
         {{Text("3. QB-ORBEX Configuration 내용을 선택합니다.")}},
         art::kText},
        {res::IDB_GUIDE_STEP4,
         oneLine388,
         {{Text("4."), Button("QB-ORBEX 설정실행"), Text("버튼을 누릅니다.")}},
         art::kText},
        {res::IDB_GUIDE_STEP5,
         oneLine408,
         {{Text("5. 설정 후 반드시 하드웨어 리셋(SW1 ON)을 하여 주어야 합니다.")}},
         art::kWarning},
    };
}

// The heading and steps 1 and 3 take two lines; the break falls at a blank, which it replaces.
std::vector<TextPicture> ErrorTexts()
{
    return {
        {res::IDB_ERROR_HEADING,
         QSize(329, 35),
         {{Text("QB-ORBEX와 시리얼 통신포트 설정이 틀리면")},
          {Text("통신이 불가능하거나, QB-ORBEX의 설정이 안됩니다.")}},
         art::kWarning},
        {res::IDB_ERROR_STEP1,
         QSize(370, 35),
         {{Text("1. DIP S/W를 아래와 같이 Factory Mode로 놓고")}, {Text("리셋(SW1 ON)을 합니다.")}},
         art::kText},
        {res::IDB_ERROR_STEP2,
         QSize(410, 35),
         {{Text("2."), Button("Disconnect"), Text("와"), Button("시리얼 통신포트 설정"),
           Text("버튼을 누릅니다.")}},
         art::kText},
        {res::IDB_ERROR_STEP3,
         QSize(370, 35),
         {{Text("3. 통신포트 속도(baud rate)를 115,200 bps로 설정합니다.")},
          {Text("Port등 통신포트 환경이 맞는지 확인합니다.")}},
         art::kText},
        {res::IDB_ERROR_STEP4,
         QSize(422, 35),
         {{Text("4."), Button("Setting Guide"),
           Text("버튼을 눌러 나타나는 도움말을 따라 설정합니다.")}},
         art::kText},
    };
}

// The module's two-position DIP switch as seen from above on its board: a red body marked ON
// with an arrow, knobs 1 and 2 in their slots, each knob circled in blue. A knob that is on sits
// at the ON end of its slot.
QImage DipSwitch(bool knob1On, bool knob2On)
{
    const QSize size(62, 61);
    QImage image(size, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The board under the switch, lit from the top left.
    QLinearGradient board(0, 0, size.width(), size.height());
    board.setColorAt(0, QColor(40, 128, 78));
    board.setColorAt(1, QColor(14, 84, 46));
    p.fillRect(image.rect(), board);
    p.setPen(QPen(QColor(70, 160, 100), 1));
    p.drawLine(QPointF(0, 54.5), QPointF(62, 54.5));
    p.drawLine(QPointF(4.5, 0), QPointF(4.5, 61));

    const QRectF body(9, 5, 44, 48);
    p.setPen(QPen(QColor(120, 10, 16), 1));
    QLinearGradient red(body.topLeft(), body.bottomRight());
    red.setColorAt(0, QColor(230, 40, 48));
    red.setColorAt(1, QColor(170, 18, 26));
    p.setBrush(red);
    p.drawRoundedRect(body, 2, 2);

    p.setFont(art::LabelFont(7));
    p.setPen(Qt::white);
    p.drawText(QRectF(body.left() + 3, body.top() + 1, 14, 8), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("ON"));
    // Arrow towards the ON end.
    p.setBrush(Qt::white);
    QPainterPath arrow;
    arrow.moveTo(body.left() + 21, body.top() + 2);
    arrow.lineTo(body.left() + 18.5, body.top() + 7);
    arrow.lineTo(body.left() + 23.5, body.top() + 7);
    arrow.closeSubpath();
    p.drawPath(arrow);

    const bool on[2] = {knob1On, knob2On};
    for (int i = 0; i < 2; ++i) {
        const QRectF slot(body.left() + 8 + i * 17, body.top() + 12, 9, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 8, 12));
        p.drawRect(slot);
        const QRectF knob(slot.left() + 1, on[i] ? slot.top() + 1 : slot.bottom() - 9, 7, 8);
        p.setBrush(QColor(245, 245, 240));
        p.setPen(QPen(QColor(150, 150, 150), 0.8));
        p.drawRect(knob);
        p.setPen(Qt::white);
        p.drawText(QRectF(slot.left() - 2, slot.bottom() + 5, slot.width() + 4, 8), Qt::AlignCenter,
                   QString::number(i + 1));
        p.setPen(QPen(QColor(0, 0, 255), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(knob.center(), 7.5, 7.5);
    }
    return image;
}

} // namespace

void DrawHelpArt(const QString& outDir)
{
    SaveTexts(GuideTexts(), outDir);
    SaveTexts(ErrorTexts(), outDir);
    // Configuration mode: both knobs on; factory mode: both off.
    art::SaveBitmap(DipSwitch(true, true), outDir, res::IDB_GUIDE_DIP);
    art::SaveBitmap(DipSwitch(false, false), outDir, res::IDB_ERROR_DIP);
}
