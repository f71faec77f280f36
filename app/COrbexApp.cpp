#include "app/COrbexApp.h"

#include "app/COrbexDlg.h"
#include "dialog/DialogUnits.h"
#include "orbex/Version.h"

#include <QSocketNotifier>
#include <cstdio>
#include <optional>

COrbexApp::COrbexApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationVersion(QString::fromLatin1(orbex::kVersion));
    // Lets the desktop match the window to its menu entry and icon.
    setDesktopFileName(QString::fromLatin1(orbex::kAppId));
}

bool COrbexApp::InitInstance()
{
    // The organisation stands for the registry key of the original layout; nothing is stored.
    setOrganizationName(QStringLiteral("로컬 응용 프로그램 마법사에서 생성된 응용 프로그램"));
    // Without a font that draws Hangul every Korean label shows as empty boxes: say what helps.
    if (!DialogUnits::HangulFontInstalled())
        std::fprintf(stderr, "orbex-util: no font with Hangul is installed, so the Korean labels "
                             "show as boxes: install fonts-nanum or fonts-noto-cjk\n");
    COrbexDlg dialog;
    if (m_demoComPort > 0) {
        dialog.UseComPortForThisRun(m_demoComPort);
        // A simulated module's runs are no production runs: the record gets none of them.
        dialog.SetRecordPath({});
        // The demo leaves config.ini as it is: the user's port is not the demo's temporary COM1.
        dialog.SetPortSettingScope(COrbexDlg::PortSettingScope::ThisRun);
    }
    if (m_scrollbackLines >= 0)
        dialog.SetScrollbackLines(m_scrollbackLines);
    std::optional<QSocketNotifier> stop;
    if (m_stopFd >= 0) {
        stop.emplace(m_stopFd, QSocketNotifier::Read);
        connect(&*stop, &QSocketNotifier::activated, &dialog, &COrbexDlg::OnStopRequest);
    }
    dialog.DoModal();
    return false;
}
