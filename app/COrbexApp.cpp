#include "app/COrbexApp.h"

#include "app/COrbexDlg.h"

COrbexApp::COrbexApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool COrbexApp::InitInstance()
{
    // The organisation stands for the registry key of the original layout; nothing is stored.
    setOrganizationName(QStringLiteral("로컬 응용 프로그램 마법사에서 생성된 응용 프로그램"));
    COrbexDlg dialog;
    dialog.DoModal();
    return false;
}
