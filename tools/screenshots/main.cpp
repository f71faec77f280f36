// Renders every dialog of the program into PNG files for the documentation:
//   QT_QPA_PLATFORM=offscreen build/tools/screenshots/orbex-screenshots docs
#include "app/COrbexDlg.h"
#include "help/CComErrorDlg.h"
#include "help/COrbexSetting.h"
#include "ports/CPortSetting.h"
#include "res/ResourceIds.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QToolTip>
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

// The dialog with the tooltip of one control showing below it, as when the pointer rests on it.
// A tooltip is a window of its own, so it is drawn into the dialog's picture where it stands.
bool SaveWithToolTip(CTemplateDialog& dialog, int id, const QString& path)
{
    dialog.show();
    QApplication::processEvents();
    QWidget* control = dialog.GetDlgItem(id);
    const QPoint pointer = control->mapToGlobal(control->rect().center());
    QToolTip::showText(pointer, control->toolTip(), control);
    QApplication::processEvents();
    QWidget* tip = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible())
            tip = window;
    if (!tip) {
        std::fprintf(stderr, "no tooltip shown for %s\n", qPrintable(path));
        return false;
    }
    QPixmap picture = dialog.grab();
    {
        QPainter painter(&picture);
        painter.drawPixmap(tip->mapToGlobal(QPoint()) - dialog.mapToGlobal(QPoint()), tip->grab());
    }
    QToolTip::hideText();
    dialog.hide();
    const bool ok = picture.save(path);
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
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
        // The English tooltip of a Korean button.
        COrbexDlg dialog;
        ok &= SaveWithToolTip(dialog, res::IDC_BTN_APPLY,
                              out.filePath(QStringLiteral("main-window-tooltip.png")));
    }
    {
        // A machine with an on-board UART, a USB adapter and a CDC-ACM board; COM33 is chosen.
        COrbexDlg main;
        main.m_settings.port = 32;
        CPortSetting dialog(&main);
        dialog.m_pMainDlg = &main;
        dialog.SetDiscovery([](QList<SSerInfo>& ports) {
            for (const char* name : {"serial (COM1)", "FTDI FT232R USB UART (COM33)",
                                     "Arduino LLC Arduino Uno (COM65)"}) {
                SSerInfo port;
                port.friendlyName = QString::fromLatin1(name);
                ports.append(port);
            }
        });
        ok &= Save(dialog, out.filePath(QStringLiteral("port-setting.png")));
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
