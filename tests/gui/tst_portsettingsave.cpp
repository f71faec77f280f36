// The main window's serial-port-setting button: it runs the Port Setting dialog modally and
// writes config.ini only when the dialog closes with Setting.
#include "app/COrbexDlg.h"
#include "ports/CPortSetting.h"
#include "ports/DiscoveryError.h"
#include "res/ResourceIds.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace res;

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPortSettingSave : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void settingSavesTheWholeFile();
    void cancelSavesNothing_data();
    void cancelSavesNothing();
    void discoveryFailureIsShownByTheMainWindow();

private:
    // Clicks button 1002 and, once the dialog is up, hands it to `drive` inside its modal run.
    void RunPortSetting(const std::function<void(CPortSetting&)>& drive);

    QTemporaryDir m_dir;
    QString m_oldDir;
    std::unique_ptr<COrbexDlg> m_main;
    QStringList m_messages;
};

void TestPortSettingSave::init()
{
    QVERIFY(m_dir.isValid());
    m_oldDir = QDir::currentPath();
    // QDir::currentPath is saved first so that cleanup can put the process back where it was after
    // each test; init removes config.ini, so no test sees a file left by another.
    QVERIFY(QDir::setCurrent(m_dir.path())); // config.ini lives in the working directory
    QFile::remove(QStringLiteral("config.ini"));
    m_messages.clear();
    m_main = std::make_unique<COrbexDlg>();
    // The setup hook swaps port discovery for two fixed entries, so the Port combo box always
    // lists COM1 at index 0 and COM3 at index 1, whatever ports the machine has.
    m_main->SetPortSettingSetup([](CPortSetting& dialog) {
        dialog.SetDiscovery([](QList<SSerInfo>& ports) {
            for (const char* name : {"Communications Port (COM1)", "USB Serial Port (COM3)"}) {
                SSerInfo info;
                info.friendlyName = QString::fromLatin1(name);
                ports.append(info);
            }
        });
    });
    // The dialog's messages go through the main window's message box.
    m_main->SetMessageBoxFunction(
        [this](const QString& text, const QString&) { m_messages << text; });
    m_main->show();
    // Clicks are sent only after the window is exposed, so that they land on a mapped button.
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

void TestPortSettingSave::cleanup()
{
    m_main.reset();
    QDir::setCurrent(m_oldDir);
}

void TestPortSettingSave::RunPortSetting(const std::function<void(CPortSetting&)>& drive)
{
    bool driven = false;
    QTimer poll;
    poll.setInterval(10);
    // The click below does not return until the dialog's modal run ends, so this timer fires
    // inside that nested event loop; driven stops drive from running again on later ticks, and the
    // by-reference capture is valid because poll outlives the click.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<CPortSetting*>(QApplication::activeModalWidget());
        if (!dialog || driven)
            return;
        driven = true;
        drive(*dialog);
        if (dialog->isVisible()) // whatever the case left open is closed, so the test ends
            QTimer::singleShot(0, dialog, &QDialog::reject);
    });
    poll.start();
    QTest::mouseClick(m_main->GetDlgItem(IDC_BTN_PORT_SETTING), Qt::LeftButton);
    // When the click returns, the modal run is over: these checks confirm that a dialog really
    // came up and that nothing modal is left.
    QVERIFY(driven);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestPortSettingSave::settingSavesTheWholeFile()
{
    // Parity has no combo box in the dialog, so the PARITY 2 line in the expected file can only
    // come from the window's own settings.
    m_main->m_settings.parity = 2;
    RunPortSetting([this](CPortSetting& dialog) {
        QCOMPARE(dialog.m_pMainDlg, m_main.get());
        QCOMPARE(dialog.parentWidget(), m_main.get());
        dialog.m_cbPort->setCurrentIndex(1);
        // In the expected file, port index 1 becomes PORT 2 and baud index 4 becomes BAUD 5, while
        // data bit, stop bit and flow are written as their indexes.
        dialog.m_cbBaudRate->setCurrentIndex(4);
        dialog.m_cbDataBit->setCurrentIndex(0);
        dialog.m_cbStopBit->setCurrentIndex(1);
        dialog.m_cbFlowControl->setCurrentIndex(2);
        QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton);
    });
    // Messages are checked before the file so that a refused Setting shows its text in the failure
    // output.
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('|')));
    // The file must match byte for byte, including key order, tab separators and CRLF line ends.
    QCOMPARE(
        ReadFile(QStringLiteral("config.ini")),
        QByteArray("PORT\t2\r\nPARITY\t2\r\nBAUD\t5\r\nDATABIT\t0\r\nSTOPBIT\t1\r\nFLOW\t2\r\n"));
}

void TestPortSettingSave::cancelSavesNothing_data()
{
    QTest::addColumn<bool>("failedSettingFirst");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Cancel after a refused Setting") << true;
}

void TestPortSettingSave::cancelSavesNothing()
{
    QFETCH(bool, failedSettingFirst);
    // The file holds a comment line and only some of the keys, so any rewrite at all would change
    // its bytes.
    const QByteArray before("PORT\t0\r\nBAUD\t3\r\n# kept as it is\r\n");
    {
        QFile file(QStringLiteral("config.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // This copy proves that Cancel also leaves the window's in-memory settings unchanged, not just
    // the file.
    const PortSettings settings = m_main->m_settings;
    RunPortSetting([failedSettingFirst](CPortSetting& dialog) {
        dialog.m_cbPort->setCurrentIndex(1);
        dialog.m_cbBaudRate->setCurrentIndex(8);
        if (failedSettingFirst) {
            // With no data bit selected, Setting is refused with one message and the dialog stays
            // open, so the Cancel click still reaches it.
            dialog.m_cbDataBit->setCurrentIndex(-1);
            dialog.m_cbDataBit->clearEditText();
            QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton);
        }
        QTest::mouseClick(dialog.GetDlgItem(IDCANCEL), Qt::LeftButton);
    });
    QCOMPARE(m_messages.size(), failedSettingFirst ? 1 : 0);
    QCOMPARE(m_main->m_settings, settings);
    QCOMPARE(ReadFile(QStringLiteral("config.ini")), before);
}

void TestPortSettingSave::discoveryFailureIsShownByTheMainWindow()
{
    m_main->SetPortSettingSetup([](CPortSetting& dialog) {
        dialog.SetDiscovery([](QList<SSerInfo>&) {
            // The thrown text must reach m_messages word for word, which shows the main window's
            // message box reports it.
            throw DiscoveryError(QStringLiteral("SetupDiGetClassDevs failed. (err=2)"));
        });
    });
    int listed = -1;
    RunPortSetting([&listed](CPortSetting& dialog) {
        listed = dialog.m_cbPort->count();
        QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton); // no port: refused
        QTest::mouseClick(dialog.GetDlgItem(IDCANCEL), Qt::LeftButton);
    });
    QCOMPARE(listed, 0);
    // The discovery error comes first, from when the dialog opens, and the refusal of Setting with
    // an empty port list comes second.
    QCOMPARE(m_messages,
             (QStringList{"SetupDiGetClassDevs failed. (err=2)", "Port must be selected!\n"}));
    // Neither the refused Setting nor Cancel creates config.ini.
    QVERIFY(!QFile::exists(QStringLiteral("config.ini")));
}

QTEST_MAIN(TestPortSettingSave)
#include "tst_portsettingsave.moc"
