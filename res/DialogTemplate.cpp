// Where the images of the templates live in the application's resources.
#include "res/DialogTemplate.h"

namespace res {

QString BitmapPath(int bitmap)
{
    return QStringLiteral(":/res/images/bitmap%1.png").arg(bitmap);
}

QString IconPath(int icon, int size)
{
    return QStringLiteral(":/res/images/icon%1_%2.png").arg(icon).arg(size);
}

} // namespace res
