// The picture of the Port Setting dialog: its five row labels, each level with its combo box.
#include "ArtCanvas.h"

#include "app/DialogUnits.h"
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

#include <QFontMetrics>
#include <QPainter>
#include <array>

namespace {

const res::ControlTemplate* Control(int id, int bitmap = 0)
{
    for (const res::ControlTemplate& c : res::PortSettingTemplate().controls)
        if ((id >= 0 && c.id == id) || (bitmap && c.bitmap == bitmap))
            return &c;
    return nullptr;
}

QImage PortLabels()
{
    static const std::array<std::pair<int, const char*>, 5> kRows{{
        {res::IDC_CB_PORT, "Port"},
        {res::IDC_CB_BAUD_RATE, "Baud Rate"},
        {res::IDC_CB_DATA_BIT, "Data Bit"},
        {res::IDC_CB_STOP_BIT, "Stop Bit"},
        {res::IDC_CB_FLOW_CONTROL, "Flow Control"},
    }};
    const DialogUnits units(DialogUnits::DialogFont(res::PortSettingTemplate().fontPointSize));
    const res::ControlTemplate* picture = Control(-1, res::IDB_PORT_LABELS);
    const QSize size = units.ToPixels(picture->cx, picture->cy);
    // A combo box's field is about 12 dialog units high; its label sits level with the field.
    const int rowHeight = units.ToPixelsY(12);

    QImage image = art::Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(art::kText);
    QFont font = art::LabelFont(12);
    while (QFontMetrics(font).horizontalAdvance(QStringLiteral("Flow Control")) >
               size.width() - 4 &&
           font.pixelSize() > 8)
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    for (const auto& [id, text] : kRows) {
        const int top = units.ToPixelsY(Control(id)->y) - units.ToPixelsY(picture->y);
        p.drawText(QRect(2, top, size.width() - 2, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(text));
    }
    return image;
}

} // namespace

void DrawPortSettingArt(const QString& outDir)
{
    art::SaveBitmap(PortLabels(), outDir, res::IDB_PORT_LABELS);
}
