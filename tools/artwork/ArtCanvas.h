// Drawing helpers shared by the artwork of every dialog.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <vector>

namespace art {

inline const QColor kBackground(237, 248, 250); // the dialogs' own background
inline const QColor kText(0, 0, 0);
inline const QColor kWarning(255, 0, 0);
inline const QColor kButtonFace(236, 233, 216);

// A picture of the given size filled with the dialog background.
QImage Blank(QSize size);
// A bold Korean-capable font of the given pixel size.
QFont LabelFont(int pixelSize, bool bold = true);
// One label of a picture of row labels: its text and the top of its row, in the picture's pixels.
struct RowLabel {
    QString text;
    int top = 0;
};
// Labels at the left of their rows, each centred in a row of rowHeight pixels, in the largest
// size (12 px at most) at which the widest one fits.
QImage RowLabels(QSize size, const std::vector<RowLabel>& rows, int rowHeight);
// Writes an image as res/images/bitmap<N>.png below the output folder.
void SaveBitmap(const QImage& image, const QString& outDir, int bitmap);

} // namespace art
