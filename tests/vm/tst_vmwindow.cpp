// The window on a real USB serial driver, run inside the test guest by tools/vmtest (offscreen):
// the Port Setting list as the guest's kernel reports its ports, Connect, the default run and the
// fixed commands answered through the adapter, and the adapter pulled mid-run. The host side
// plugs and pulls the adapters and says what it received (tests/vm/HostChannel.h).
//
// From the guest's check script: ORBEX_VM_CONTROL_FD (the control channel), ORBEX_VM_ADAPTER
// (the adapter this test connects to, as "INDEX:/dev/ttyUSBn"), ORBEX_VM_LATE_ADAPTER (the index
// of an adapter left unplugged so far) and ORBEX_VM_PORT_NAMES (the names the Port Setting list
// must show, separated by "|"), ORBEX_VM_HELD_UART (a 16550 whose far side holds CTS low, as
// "INDEX:/dev/ttySn", the index its line in /proc/tty/driver/serial begins with).
#include "vm/HostChannel.h"

#include "app/COrbexDlg.h"
#include "dialog/ScrollbackView.h"
#include "ports/CPortSetting.h"
#include "res/ResourceIds.h"
#include "serial/CComm.h"
#include "serial/PortMap.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace res;

namespace {

// Long enough for the guest's emulated processor to run the default run (3.6 s) and its check.
constexpr int kRunTimeoutMs = 30000;
// The longest a pulled adapter may take to be reported, from the host closing its socket to
// the window's message.
constexpr int kUnplugReportLimitMs = 3000;

// The default run as the wire carries it.
const QByteArray kDefaultRun("ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n");

// What the 8250 driver says its UART `index` has transmitted; -1 when it does not say.
long long UartTransmitted(int index)
{
    QFile counters(QStringLiteral("/proc/tty/driver/serial"));
    if (!counters.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray::number(index) + ':';
    for (const QByteArray& line : counters.readAll().split('\n')) {
        const qsizetype at = line.indexOf(" tx:");
        if (line.startsWith(prefix) && at >= 0)
            return line.mid(at + 4).split(' ').front().toLongLong();
    }
    return -1;
}

QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

class TestVmWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void portSettingListsTheGuestsPorts();
    void adapterPluggedWhileTheDialogIsClosedIsListedWhenItOpens();
    void defaultRunAndFixedCommandsAreAnsweredThroughTheAdapter();
    void adapterPulledMidRunIsReported();
    void defaultRunOnAHeldLineStopsAsAWriteThatTimedOut();

private:
    QPushButton* Button(int id) const { return m_dialog->Item<QPushButton>(id); }
    QString Ask(const QString& request) { return m_host.Ask(request); }
    QStringList PortSettingList();
    // The window on a config.ini naming COM comNumber at 115,200 bit/s 8N1 with the flow code
    // (0 none, 2 RTS/CTS).
    void OpenWindow(int comNumber, int flowCode);
    void Connect();
    void WaitForTheCheck()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->m_bBusy && !m_dialog->AckTimerActive(), kRunTimeoutMs);
    }

    HostChannel m_host;
    int m_adapter = -1;
    QString m_device;
    int m_comNumber = 0;
    std::unique_ptr<QTemporaryDir> m_workDir;
    std::unique_ptr<COrbexDlg> m_dialog;
    QStringList m_messages;
    int m_errorHelps = 0;
};

void TestVmWindow::initTestCase()
{
    QVERIFY2(m_host.IsValid(), "run by tools/vmtest inside the guest");
    QCOMPARE(Ask(QStringLiteral("hello")), QStringLiteral("ok"));
    const QString adapter = qEnvironmentVariable("ORBEX_VM_ADAPTER");
    m_adapter = adapter.section(QLatin1Char(':'), 0, 0).toInt();
    m_device = adapter.section(QLatin1Char(':'), 1);
    m_comNumber = PortMap().ComNumber(m_device);
    QVERIFY2(m_comNumber > 0, qPrintable(m_device));
    m_workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_workDir->isValid());
    QVERIFY(QDir::setCurrent(m_workDir->path())); // config.ini is read from here
}

void TestVmWindow::init()
{
    // The port as "시리얼 통신포트 설정" saves it: COM number, 115,200 bit/s, 8N1, no flow.
    OpenWindow(m_comNumber, 0);
}

void TestVmWindow::OpenWindow(int comNumber, int flowCode)
{
    m_dialog.reset();
    QFile config(QStringLiteral("config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(QStringLiteral("PORT\t%1\r\nPARITY\t0\r\nBAUD\t9\r\nDATABIT\t1\r\nSTOPBIT\t0\r\n"
                                "FLOW\t%2\r\n")
                     .arg(comNumber - 1)
                     .arg(flowCode)
                     .toLatin1());
    config.close();
    m_messages.clear();
    m_errorHelps = 0;
    m_dialog = std::make_unique<COrbexDlg>();
    m_dialog->SetMessageBoxFunction(
        [this](const QString& text, const QString&) { m_messages << text; });
    m_dialog->SetErrorHelpFunction([this] { ++m_errorHelps; });
    m_dialog->SetRecordPath(m_workDir->filePath(QStringLiteral("record.csv")));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void TestVmWindow::cleanup()
{
    m_dialog.reset();
    QVERIFY(!g_comm.m_bOpen);
}

QStringList TestVmWindow::PortSettingList()
{
    // The dialog as the main window opens it, with the system's own discovery.
    CPortSetting dialog(m_dialog.get());
    dialog.m_pMainDlg = m_dialog.get();
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {};
    QStringList items = Items(dialog.m_cbPort);
    dialog.reject();
    return items;
}

void TestVmWindow::Connect()
{
    QTest::mouseClick(Button(IDOK), Qt::LeftButton);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    QCOMPARE(Button(IDOK)->text(), QStringLiteral("Disconnect"));
    QVERIFY(g_comm.m_bOpen);
}

void TestVmWindow::portSettingListsTheGuestsPorts()
{
    const QStringList expected =
        qEnvironmentVariable("ORBEX_VM_PORT_NAMES").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(PortSettingList(), expected);
}

void TestVmWindow::adapterPluggedWhileTheDialogIsClosedIsListedWhenItOpens()
{
    const QString late = qEnvironmentVariable("ORBEX_VM_LATE_ADAPTER");
    const QStringList before = PortSettingList();
    QVERIFY(!before.isEmpty());

    QCOMPARE(Ask(QStringLiteral("plug ") + late), QStringLiteral("ok"));
    // The new adapter takes the first free ttyUSB number: the one after those listed, since the
    // lane plugs its adapters in order.
    QStringList after;
    QTRY_VERIFY_WITH_TIMEOUT((after = PortSettingList()).size() == before.size() + 1, 20000);
    QStringList added = after;
    for (const QString& name : before)
        added.removeOne(name);
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.front().startsWith(QStringLiteral("QEMU USB SERIAL (COM")),
             qPrintable(added.front()));
}

void TestVmWindow::defaultRunAndFixedCommandsAreAnsweredThroughTheAdapter()
{
    QCOMPARE(Ask(QStringLiteral("clear %1").arg(m_adapter)), QStringLiteral("ok"));
    Connect();
    m_dialog->OnFillDefaults();
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QVERIFY(m_dialog->m_bBusy);
    WaitForTheCheck();
    QCOMPARE(m_errorHelps, 0);
    const QString received = m_dialog->m_editRecv->toPlainText();
    for (const char* reply :
         {"MOD OK PW03", "MOD OK CH00", "MOD OK DR00", "MOD OK IDRF", "MOD OK LL01", "MOD OK BD07"})
        QVERIFY2(received.contains(QLatin1String(reply)), qPrintable(received));

    // The three fixed commands, each answered and checked a second later.
    const struct {
        int button;
        const char* line;
        const char* reply;
    } fixed[] = {{IDC_BTN_FACTORY, "ORBEXFF00\n", "MOD OK FF00"},
                 {IDC_BTN_SHOW_SETTINGS, "ORBEXSS00\n", "MOD SS PW03 CH00 DR00 IDRF LL01 BD07"},
                 {IDC_BTN_SHOW_COMMANDS, "ORBEXHH00\n", "MOD HH00 COMMANDS"}};
    QByteArray wire = kDefaultRun;
    for (const auto& command : fixed) {
        m_dialog->OnClearRecv(); // a new "MOD" must come from this command's reply
        QTest::mouseClick(Button(command.button), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_dialog->m_editRecv->toPlainText().contains(QLatin1String(command.reply)),
            kRunTimeoutMs);
        WaitForTheCheck();
        QCOMPARE(m_errorHelps, 0);
        wire += command.line;
    }
    QString expected;
    for (const char c : wire)
        expected += c == '\n' ? QStringLiteral("\\x0a") : QString(QLatin1Char(c));
    QCOMPARE(Ask(QStringLiteral("received %1").arg(m_adapter)), QStringLiteral("ok ") + expected);
    QVERIFY(m_messages.isEmpty());
}

void TestVmWindow::adapterPulledMidRunIsReported()
{
    Connect();
    // A line typed into the Send pane and its answer in the Receive pane.
    QTest::keyClicks(m_dialog->m_editSend, QStringLiteral("typed"));
    QTest::keyClick(m_dialog->m_editSend, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_dialog->m_editRecv->toPlainText().contains(QStringLiteral("MOD ERR UNKNOWN")),
        kRunTimeoutMs);
    const QString sendBefore = m_dialog->m_editSend->toPlainText();
    const QString recvBefore = m_dialog->m_editRecv->toPlainText();
    QVERIFY(sendBefore.startsWith(QStringLiteral("typed")));
    QCOMPARE(Ask(QStringLiteral("clear %1").arg(m_adapter)), QStringLiteral("ok"));
    // Pulled as the third command's fifth byte arrives: two lines went out whole.
    QCOMPARE(Ask(QStringLiteral("unplug-after %1 25").arg(m_adapter)), QStringLiteral("ok"));
    m_dialog->OnFillDefaults();
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), kRunTimeoutMs);
    const QString since = Ask(QStringLiteral("since-unplug %1").arg(m_adapter));
    const int reportMs = since.section(QLatin1Char(' '), 1).toInt();
    QVERIFY2(since.startsWith(QStringLiteral("ok ")), qPrintable(since));
    qInfo("figure: the window reported the pulled adapter %d ms after it was pulled", reportMs);
    QVERIFY2(reportMs <= kUnplugReportLimitMs, qPrintable(since));
    QCOMPARE(m_messages, QStringList{QStringLiteral("COM%1 was disconnected: the port has gone "
                                                    "away.")
                                         .arg(m_comNumber)});
    QCOMPARE(Button(IDOK)->text(), QStringLiteral("Connect"));
    QVERIFY(!g_comm.m_bOpen);
    QVERIFY(Button(IDC_BTN_PORT_SETTING)->isEnabled());
    QVERIFY(!Button(IDC_BTN_APPLY)->isEnabled());
    // Both panes as they were: the replies to the two lines that went out follow what was shown.
    const QString recvAfter = m_dialog->m_editRecv->toPlainText();
    QVERIFY2(recvAfter.startsWith(recvBefore) && recvAfter.contains(QStringLiteral("MOD OK CH00")),
             qPrintable(recvAfter));
    QCOMPARE(m_dialog->m_editSend->toPlainText(), sendBefore);

    // The record lists the two lines that went out whole, and the port lost (written off the
    // window's thread, so soon after).
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->m_bBusy, kRunTimeoutMs);
    const auto recordText = [this] {
        QFile record(m_workDir->filePath(QStringLiteral("record.csv")));
        return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(recordText().contains(",ORBEXPW03|ORBEXCH00,port lost,"),
                              recordText().constData(), kRunTimeoutMs);

    // Plugged back for the checks that follow; the window connects to it again.
    QCOMPARE(Ask(QStringLiteral("plug %1").arg(m_adapter)), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_device), 20000);
    m_messages.clear();
    QTRY_VERIFY_WITH_TIMEOUT((m_dialog->OnConnectToggle(), g_comm.m_bOpen), 20000);
}

// The default run on a 16550 whose line RTS/CTS flow holds (CTS low): the driver takes every
// byte at once and sends none, so no command counts as sent; the run stops as a write that timed
// out, with its message in place of the error help, and the record lists no command.
void TestVmWindow::defaultRunOnAHeldLineStopsAsAWriteThatTimedOut()
{
    const QString held = qEnvironmentVariable("ORBEX_VM_HELD_UART");
    if (held.isEmpty())
        QSKIP("no held 16550 in this guest");
    const int index = held.section(QLatin1Char(':'), 0, 0).toInt();
    const QString device = held.section(QLatin1Char(':'), 1);
    const int comNumber = PortMap().ComNumber(device);
    QVERIFY2(comNumber > 0, qPrintable(device));
    QCOMPARE(Ask(QStringLiteral("uart module")), QStringLiteral("ok"));
    QFile::remove(m_workDir->filePath(QStringLiteral("record.csv")));
    OpenWindow(comNumber, 2);

    const long long before = UartTransmitted(index);
    QVERIFY(before >= 0);
    Connect();
    m_dialog->OnFillDefaults();
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), kRunTimeoutMs);
    WaitForTheCheck();
    const long long sent = UartTransmitted(index) - before;
    qInfo("figure: %lld bytes on the UART", sent);
    QCOMPARE(m_messages,
             QStringList{QStringLiteral("COM%1: write timed out after 1 s. The configuration "
                                        "stopped there: 0 of 6 commands went out.")
                             .arg(comNumber)});
    QCOMPARE(m_errorHelps, 0);
    QVERIFY2(sent <= 1, qPrintable(QString::number(sent)));
    const QString received = Ask(QStringLiteral("uart-received"));
    QVERIFY2(received.size() <= QStringLiteral("ok \\x4f").size(), qPrintable(received));
    m_dialog->OnConnectToggle(); // let the port go: its queue is purged after its second
    QTRY_VERIFY_WITH_TIMEOUT(g_comm.ClosesFinished(), kRunTimeoutMs);
    QByteArray lines;
    const auto recorded = [&] {
        QFile record(m_workDir->filePath(QStringLiteral("record.csv")));
        lines = record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
        return lines.contains(",,write failed,");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(recorded(), lines.constData(), kRunTimeoutMs);
    QCOMPARE(UartTransmitted(index) - before, sent); // the purge threw the held bytes away
}

QTEST_MAIN(TestVmWindow)
#include "tst_vmwindow.moc"
