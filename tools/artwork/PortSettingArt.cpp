// The picture of the Port Setting dialog: its five row labels, each level with its combo box.
#include "ArtCanvas.h"

#include "dialog/DialogUnits.h"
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
    std::vector<art::RowLabel> rows;
    rows.reserve(kRows.size());
    for (const auto& [id, text] : kRows)
        rows.push_back({QString::fromLatin1(text),
                        units.ToPixelsY(Control(id)->y) - units.ToPixelsY(picture->y)});
    return art::RowLabels(size, rows, units.ToPixelsY(12));
}

} // namespace

void DrawPortSettingArt(const QString& outDir)
{
    art::SaveBitmap(PortLabels(), outDir, res::IDB_PORT_LABELS);
}
