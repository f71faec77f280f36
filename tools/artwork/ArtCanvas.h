// Drawing helpers shared by the artwork of every dialog.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

namespace art {

inline const QColor kBackground(237, 248, 250); // the dialogs' own background
inline const QColor kText(0, 0, 0);
inline const QColor kWarning(255, 0, 0);
inline const QColor kButtonFace(236, 233, 216);

// A picture of the given size filled with the dialog background.
QImage Blank(QSize size);
// A bold Korean-capable font of the given pixel size.
QFont LabelFont(int pixelSize, bool bold = true);
// Writes an image as res/images/bitmap<N>.png below the output folder.
void SaveBitmap(const QImage& image, const QString& outDir, int bitmap);

} // namespace art
