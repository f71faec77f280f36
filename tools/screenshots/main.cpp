// Renders every dialog of the program into PNG files for the documentation:
//   QT_QPA_PLATFORM=offscreen build/tools/screenshots/orbex-screenshots docs
#include "app/COrbexDlg.h"
#include "help/CComErrorDlg.h"
#include "help/COrbexSetting.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

namespace {

bool Save(CTemplateDialog& dialog, const QString& path)
{
    dialog.show();
    QApplication::processEvents();
    const bool ok = dialog.grab().save(path);
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    dialog.hide();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orbex-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    {
        COrbexDlg dialog;
        ok &= Save(dialog, out.filePath(QStringLiteral("main-window.png")));
    }
    {
        COrbexSetting dialog;
        ok &= Save(dialog, out.filePath(QStringLiteral("setting-guide.png")));
    }
    {
        CComErrorDlg dialog;
        ok &= Save(dialog, out.filePath(QStringLiteral("error-help.png")));
    }
    return ok ? 0 : 1;
}
