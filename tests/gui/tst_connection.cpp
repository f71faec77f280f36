// Connect, Disconnect, Exit, closing the window and a vanishing port, driven through the real main
// window (offscreen) against a pseudo-terminal mapped as COM1.
#include "app/COrbexDlg.h"
#include "dialog/ScrollbackView.h"
#include "res/ResourceIds.h"
#include "serial/CComm.h"
#include "serial/KernelConsole.h"

#include "support/ConsoleTree.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <sys/file.h>
#include <thread>

using namespace res;

namespace {

// The second line a COM number without a device adds to the failure message.
QString NoDeviceLine(int comNumber)
{
    // Builds the second line of the failure message for a COM number that has no device. Callers
    // pass the one-based COM number: a settings port of 300 gives COM301. The expected message is
    // then the "Please check COMn" line followed by this text.
    return QStringLiteral("\nNo device is connected as COM%1. COM numbers come from the kernel's "
                          "device name (ttyS0 is COM1, ttyUSB0 is COM33) or from a link comN in "
                          "the ports folder (see man orbex-util).")
        .arg(comNumber);
}

// These buttons depend on an open port. The connected-state test expects each of them enabled, and
// VerifyDisconnectedLook expects each of them disabled.
const QList<int> kCommandButtons{IDC_BTN_APPLY, IDC_BTN_FACTORY, IDC_BTN_SHOW_SETTINGS,
                                 IDC_BTN_SHOW_COMMANDS};
// Controls that do not change with the connection state.
const QList<int> kAlwaysEnabled{IDCANCEL,
                                IDC_BTN_SETTING_GUIDE,
                                IDC_BTN_CLEAR_SEND,
                                IDC_BTN_CLEAR_RECV,
                                IDC_BTN_FILL_DEFAULTS,
                                IDC_CB_POWER,
                                IDC_CB_CHANNEL,
                                IDC_CB_DATA_RATE,
                                IDC_EDIT_ID,
                                IDC_CB_DATA_LENGTH,
                                IDC_CB_BAUD};

} // namespace

// QTEST_MAIN runs initTestCase once, then init and cleanup around every test slot. Each test
// therefore gets a fresh pseudo-terminal mapped as COM1 and a fresh dialog. The ports folder and
// the working directory last for the whole run.
class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsAreLoadedAtStart();
    void connectEntersTheConnectedState();
    void disconnectKeepsThePanes();
    // Each _data slot supplies rows to the slot of the same name, and QFETCH reads the columns by
    // name, so the column order and types must match on both sides.
    void failedConnectChangesNothing_data();
    void failedConnectChangesNothing();
    void failureMessageBoxHasTheProgramsTitle();
    void failureMessageSaysWhatTheUserCanMend_data();
    void failureMessageSaysWhatTheUserCanMend();
    void exitWhileConnectedClosesThePortFirst();
    void exitWhileDisconnectedEndsAtOnce();
    void closingTheWindowWhileConnectedClosesThePort();
    void escapeActsAsExit();
    void returnInAFieldActsAsConnect_data();
    void returnInAFieldActsAsConnect();
    void vanishingPortReturnsToDisconnected();
    void reconnectingWhileDataPoursInNeverHangs();

private:
    QPushButton* Button(int id) const { return m_dialog->Item<QPushButton>(id); }
    QPlainTextEdit* Pane(int id) const { return m_dialog->Item<QPlainTextEdit>(id); }
    ScrollbackView* RecvPane() const { return m_dialog->m_editRecv; }
    // QVERIFY inside a helper returns only from the helper. A failed window activation is
    // recorded, but the calling test then goes on.
    void Show()
    {
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    }
    void Connect()
    {
        // Clicking IDOK toggles the connection. The helper requires the button label and g_comm's
        // open flag to agree that the port is now open.
        QTest::mouseClick(Button(IDOK), Qt::LeftButton);
        QCOMPARE(Button(IDOK)->text(), QStringLiteral("Disconnect"));
        QVERIFY(g_comm.m_bOpen);
    }
    // This is the state expected after every disconnect or failed connect: both panes read-only,
    // the port settings button usable again, and every command button disabled.
    void VerifyDisconnectedLook()
    {
        QCOMPARE(Button(IDOK)->text(), QStringLiteral("Connect"));
        QVERIFY(Pane(IDC_EDIT_SEND)->isReadOnly());
        QVERIFY(RecvPane()->isReadOnly());
        QVERIFY(Button(IDC_BTN_PORT_SETTING)->isEnabled());
        for (int id : kCommandButtons)
            QVERIFY2(!Button(id)->isEnabled(), qPrintable(QString::number(id)));
    }

    // This folder is named by ORBEX_PORTS_DIR. init maps the pseudo-terminal into it as COM1, and
    // the "missing" row replaces that link.
    std::unique_ptr<QTemporaryDir> m_ports;
    std::unique_ptr<QTemporaryDir> m_workDir;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<COrbexDlg> m_dialog;
    // Holds caption + text for every message box the dialog asks for. Because the box function is
    // replaced, no modal box opens and a click returns at once.
    QStringList m_messages;
};

void TestConnection::initTestCase()
{
    m_ports = std::make_unique<QTemporaryDir>();
    m_workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_ports->isValid() && m_workDir->isValid());
    // The variable is set before any dialog is built, so every connect in this run looks for COM
    // numbers in the temporary folder.
    qputenv("ORBEX_PORTS_DIR", QFile::encodeName(m_ports->path()));
    QVERIFY(QDir::setCurrent(m_workDir->path())); // config.ini is read from here
}

void TestConnection::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->IsValid());
    // From here on, opening COM1 opens the slave side of this pair. What the port writes can be
    // read from the master side, and closing the master makes the port vanish.
    QVERIFY(m_pty->MapAs(QDir(m_ports->path()), 1));
    m_messages.clear();
    m_dialog = std::make_unique<COrbexDlg>();
    // Failures append to m_messages instead of opening a modal box, which would otherwise block
    // inside the mouse click.
    m_dialog->SetMessageBoxFunction(
        [this](const QString& text, const QString& caption) { m_messages << caption + text; });
}

void TestConnection::cleanup()
{
    // failureMessageSaysWhatTheUserCanMend installs an opener that always fails with EACCES. It
    // must be cleared before the next test connects.
    g_comm.SetDeviceOpener(CComm::DeviceOpener{}); // the port map again
    m_dialog.reset();
    // This is checked before the pseudo-terminal is destroyed. A closed port here therefore comes
    // from destroying the dialog, not from the device going away.
    QVERIFY(!g_comm.m_bOpen);
    m_pty.reset();
    // Only settingsAreLoadedAtStart writes this file. Removing it keeps later dialogs from picking
    // up its PORT and BAUD values.
    QFile::remove(QDir(m_workDir->path()).filePath(QStringLiteral("config.ini")));
}

void TestConnection::settingsAreLoadedAtStart()
{
    QFile file(QStringLiteral("config.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds tab-separated key and value lines with CRLF endings; PORT 2 and BAUD 3 must
    // come back unchanged. No data-bit entry is written, so the check against 1 covers the value
    // used when the file lacks one.
    file.write("PORT\t2\r\nBAUD\t3\r\n");
    file.close();
    COrbexDlg dialog;
    // The dialog is never shown here. EnsureInitialized alone must load the settings and register
    // the dialog as g_comm's receiver of notifications.
    dialog.EnsureInitialized();
    QCOMPARE(dialog.m_settings.port, 2);
    QCOMPARE(dialog.m_settings.baud, 3);
    QCOMPARE(dialog.m_settings.dataBit, 1);
    QCOMPARE(g_comm.m_hNotifyWnd.load(), static_cast<CommReceiver*>(&dialog));
}

void TestConnection::connectEntersTheConnectedState()
{
    Show();
    // Both panes are filled first so that Connect visibly clears them. UpdateData(false) copies
    // m_strSend into the send pane.
    RecvPane()->setPlainText(QStringLiteral("old reply"));
    m_dialog->m_strSend = QStringLiteral("old typing");
    m_dialog->UpdateData(false);

    Connect();
    QCOMPARE(m_messages, QStringList{});
    QVERIFY(m_dialog->m_bPortOpen);
    QCOMPARE(Pane(IDC_EDIT_SEND)->toPlainText(), QString());
    QCOMPARE(RecvPane()->toPlainText(), QString());
    QVERIFY(!Pane(IDC_EDIT_SEND)->isReadOnly());
    QVERIFY(!RecvPane()->isReadOnly());
    QCOMPARE(QApplication::focusWidget(), Pane(IDC_EDIT_SEND));
    QVERIFY(!Button(IDC_BTN_PORT_SETTING)->isEnabled());
    for (int id : kCommandButtons)
        QVERIFY2(Button(id)->isEnabled(), qPrintable(QString::number(id)));
    for (int id : kAlwaysEnabled)
        QVERIFY2(m_dialog->GetDlgItem(id)->isEnabled(), qPrintable(QString::number(id)));

    // COM1 is really the pseudo-terminal: what the link writes arrives at the other side.
    QCOMPARE(g_comm.WritePort("hi", 2), 1);
    QCOMPARE(m_pty->Receive(), QByteArray("hi"));
}

void TestConnection::disconnectKeepsThePanes()
{
    Show();
    Connect();
    RecvPane()->setPlainText(QStringLiteral("OK MOD"));
    Pane(IDC_EDIT_SEND)->setPlainText(QStringLiteral("typed"));

    QTest::mouseClick(Button(IDOK), Qt::LeftButton);
    VerifyDisconnectedLook();
    QVERIFY(!m_dialog->m_bPortOpen);
    QVERIFY(!g_comm.m_bOpen);
    QCOMPARE(RecvPane()->toPlainText(), QStringLiteral("OK MOD"));
    QCOMPARE(Pane(IDC_EDIT_SEND)->toPlainText(), QStringLiteral("typed"));
    for (int id : kAlwaysEnabled)
        QVERIFY2(m_dialog->GetDlgItem(id)->isEnabled(), qPrintable(QString::number(id)));
    QCOMPARE(g_comm.WritePort("x", 1), 0);
}

void TestConnection::failedConnectChangesNothing_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("COM1 does not exist")
        << "missing" << 0 << "Please check COM1 is aleady open!!!" + NoDeviceLine(1);
    QTest::newRow("COM1 is held by another program")
        << "held" << 0 << "Please check COM1 is aleady open!!!";
    // <device> stands for the pseudo-terminal behind COM1.
    QTest::newRow("COM1 refuses the line settings")
        << "refused" << 0
        << "Please check COM1 is aleady open!!!\n<device> refused the line settings.";
    QTest::newRow("COM301 cannot be named")
        << "" << 300 << "Please check COM301 is aleady open!!!" + NoDeviceLine(301);
}

void TestConnection::failedConnectChangesNothing()
{
    QFETCH(QString, why);
    QFETCH(int, port);
    QFETCH(QString, message);
    // canonicalFilePath resolves links, for example from a symlinked pts path to its real target,
    // so the text matches the path the message reports.
    message.replace(QStringLiteral("<device>"), QFileInfo(m_pty->SlavePath()).canonicalFilePath());
    int holder = -1;
    if (why == QLatin1String("missing")) {
        // The com1 link is replaced by one pointing at a path that does not exist, so COM1 is
        // still mapped but has no device behind it.
        QFile::remove(QDir(m_ports->path()).filePath(QStringLiteral("com1")));
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyX"),
                            QDir(m_ports->path()).filePath(QStringLiteral("com1"))));
    } else if (why == QLatin1String("held")) {
        // A second descriptor opens the slave and takes an exclusive, non-blocking flock on it.
        // This is the case where another program holds the port.
        holder = ::open(QFile::encodeName(m_pty->SlavePath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX | LOCK_NB) == 0);
    }
    Show();
    m_dialog->m_settings.port = port;
    if (why == QLatin1String("refused"))
        m_dialog->m_settings.parity = 7; // no device has parity code 7
    RecvPane()->setPlainText(QStringLiteral("kept"));

    // A second click after a failure must again add exactly one message and again leave the
    // disconnected look and the receive pane untouched.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTest::mouseClick(Button(IDOK), Qt::LeftButton);
        QCOMPARE(m_messages.size(), attempt);
        QCOMPARE(m_messages.last(), message); // the program's own title: no caption of its own
        VerifyDisconnectedLook();
        QVERIFY(!m_dialog->m_bPortOpen);
        QVERIFY(!g_comm.m_bOpen);
        QCOMPARE(RecvPane()->toPlainText(), QStringLiteral("kept"));
    }
    if (holder >= 0)
        ::close(holder);
}

void TestConnection::failureMessageBoxHasTheProgramsTitle()
{
    // The empty function restores the real box, and the click then blocks in its modal loop. A 10
    // ms timer polls for the active modal box, records its title, text, icon and buttons, then
    // accepts it.
    m_dialog->SetMessageBoxFunction({}); // the real message box
    Show();
    m_dialog->m_settings.port = 300;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->accept();
    });
    poll.start(10);
    QTest::mouseClick(Button(IDOK), Qt::LeftButton); // returns once the box is closed
    QCOMPARE(text, "Please check COM301 is aleady open!!!" + NoDeviceLine(301));
    // With no caption supplied, the expected title is the executable's name, which Qt uses as the
    // application name by default.
    QCOMPARE(title, QStringLiteral("tst_connection"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void TestConnection::failureMessageSaysWhatTheUserCanMend_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("port");
    QTest::newRow("COM1 may not be opened by this user") << "denied" << 0;
    QTest::newRow("COM42 has no device behind it") << "none" << 41;
    QTest::newRow("COM1 is the kernel's console") << "console" << 0;
}

void TestConnection::failureMessageSaysWhatTheUserCanMend()
{
    QFETCH(QString, why);
    QFETCH(int, port);
    // The settings port is zero-based: the row with port 41 expects COM42.
    QString expected = QStringLiteral("Please check COM%1 is aleady open!!!").arg(port + 1);
    if (why == QLatin1String("denied")) {
        // Root opens any device node, so the refusal comes from the opener.
        g_comm.SetDeviceOpener([](int) -> std::unique_ptr<SerialDevice> {
            errno = EACCES;
            return nullptr;
        });
        const QString device = QFileInfo(m_pty->SlavePath()).canonicalFilePath();
        const QString group = QFileInfo(device).group();
        // An empty group or root gets the "ask the administrator" advice. Any other owning group
        // gets a usermod line that names that group twice.
        expected += group.isEmpty() || group == QLatin1String("root")
                        ? QStringLiteral("\nPermission denied on %1: your user may not read and "
                                         "write it; ask the administrator for access.")
                              .arg(device)
                        : QStringLiteral("\nPermission denied on %1 (group %2): run `sudo "
                                         "usermod -aG %2 $USER`, then log out and in again.")
                              .arg(device, group);
    } else if (why == QLatin1String("console")) {
        // A tree standing in for /sys/class/tty names the port's pseudo-terminal as the console.
        const QString device = QFileInfo(m_pty->SlavePath()).canonicalFilePath();
        // mid(5) drops the "/dev/" prefix, so "/dev/pts/3" becomes "pts/3" with a newline, which
        // is written as the active console entry.
        QVERIFY(console_tree::WriteActive(m_workDir->filePath(QStringLiteral("tty")),
                                          device.mid(5).toLatin1() + '\n')); // "pts/N"
        KernelConsole::SetTtyClassDir(
            QFile::encodeName(m_workDir->filePath(QStringLiteral("tty"))));
        expected += QStringLiteral("\n%1 is the system console: the kernel writes its messages "
                                   "there, so the program never does.")
                        .arg(device);
    } else {
        if (QFileInfo::exists(QStringLiteral("/dev/ttyUSB8")))
            QSKIP("this machine has a ttyUSB8 (COM42)");
        expected += NoDeviceLine(port + 1);
    }
    // The guard resets the tty class folder even when a QCOMPARE below returns early, so later
    // tests are not pointed at this tree.
    const auto restore = qScopeGuard([] { KernelConsole::SetTtyClassDir({}); });
    Show();
    m_dialog->m_settings.port = port;
    QTest::mouseClick(Button(IDOK), Qt::LeftButton);
    QCOMPARE(m_messages, QStringList{expected});
    VerifyDisconnectedLook();
    QVERIFY(!g_comm.m_bOpen);
    // An empty read from the master side shows that the failed connect wrote no bytes to the
    // device.
    QCOMPARE(m_pty->Receive(50), QByteArray());
}

void TestConnection::exitWhileConnectedClosesThePortFirst()
{
    Show();
    Connect();
    QTest::mouseClick(Button(IDCANCEL), Qt::LeftButton);
    QVERIFY(!g_comm.m_bOpen);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(IDCANCEL));
    VerifyDisconnectedLook(); // Exit disconnects through the Connect/Disconnect handler
}

void TestConnection::exitWhileDisconnectedEndsAtOnce()
{
    Show();
    QTest::mouseClick(Button(IDCANCEL), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(IDCANCEL));
    QCOMPARE(m_messages, QStringList{});
}

void TestConnection::closingTheWindowWhileConnectedClosesThePort()
{
    Show();
    Connect();
    // close() returns true once the close is accepted. The port is closed, but the label and
    // m_bPortOpen still say connected, so this path bypasses the toggle handler.
    QVERIFY(m_dialog->close());
    QVERIFY(!g_comm.m_bOpen);
    QVERIFY(!m_dialog->isVisible());
    // Closed without passing through the disconnected look.
    QCOMPARE(Button(IDOK)->text(), QStringLiteral("Disconnect"));
    QVERIFY(m_dialog->m_bPortOpen);
}

void TestConnection::escapeActsAsExit()
{
    Show();
    Connect();
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    QVERIFY(!g_comm.m_bOpen);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(IDCANCEL));
}

void TestConnection::returnInAFieldActsAsConnect_data()
{
    QTest::addColumn<int>("field");
    QTest::newRow("ID edit") << IDC_EDIT_ID;
    QTest::newRow("RF output power field") << IDC_CB_POWER;
    QTest::newRow("UART baud rate field") << IDC_CB_BAUD;
}

void TestConnection::returnInAFieldActsAsConnect()
{
    QFETCH(int, field);
    Show();
    QWidget* widget = m_dialog->GetDlgItem(field);
    // In an editable combo box the line edit is the widget that has focus and receives the key.
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        widget = combo->lineEdit();
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Return);
    QCOMPARE(Button(IDOK)->text(), QStringLiteral("Disconnect"));
    QVERIFY(g_comm.m_bOpen);
    QVERIFY(m_dialog->isVisible());

    widget->setFocus();
    // Both the Return key and the keypad Enter key toggle the connection, and neither one closes
    // the dialog.
    QTest::keyClick(widget, Qt::Key_Enter);
    VerifyDisconnectedLook();
    QVERIFY(!g_comm.m_bOpen);
    QVERIFY(m_dialog->isVisible());
}

void TestConnection::vanishingPortReturnsToDisconnected()
{
    Show();
    Connect();
    RecvPane()->setPlainText(QStringLiteral("shown before"));
    Pane(IDC_EDIT_SEND)->setPlainText(QStringLiteral("typed before"));

    m_pty->CloseMaster(); // the adapter is pulled
    // The loss of the port is noticed off the GUI thread and handed back through the event loop.
    // QTRY keeps that loop running for up to 10 s until the label changes.
    QTRY_COMPARE_WITH_TIMEOUT(Button(IDOK)->text(), QStringLiteral("Connect"), 10000);
    VerifyDisconnectedLook();
    QVERIFY(!g_comm.m_bOpen);
    QCOMPARE(RecvPane()->toPlainText(), QStringLiteral("shown before"));
    QCOMPARE(Pane(IDC_EDIT_SEND)->toPlainText(), QStringLiteral("typed before"));
    QCOMPARE(m_messages, QStringList{"COM1 was disconnected: the port has gone away."});
    // After the watcher has ended, anything it posted is delivered. The message count must still
    // be one.
    QTRY_VERIFY_WITH_TIMEOUT(g_comm.WatcherFinished(), 10000);
    QCoreApplication::processEvents(); // whatever the ended watcher posted is delivered now
    QCOMPARE(m_messages.size(), 1);    // reported once
}

void TestConnection::reconnectingWhileDataPoursInNeverHangs()
{
    Show();
    Connect();
    std::atomic<bool> pouring{true};
    const int master = m_pty->Master();
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    std::thread source([&] {
        const QByteArray chunk(512, 'z');
        // About 2 MB/s, five times what the fastest UART delivers. Writing without a pause
        // holds the terminal's locks so often that the kernel starves the port's open of them,
        // and a cycle then takes seconds.
        while (pouring) {
            if (::write(master, chunk.constData(), chunk.size()) < 0)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Without returning to the event loop the watcher sits in its hand-off to this thread each
    // time; Disconnect and Connect must still go through.
    for (int cycle = 0; cycle < 30; ++cycle) {
        // The handler is called directly rather than through a click, so no events are processed
        // between Disconnect and Connect.
        m_dialog->OnConnectToggle();
        QVERIFY(!g_comm.m_bOpen);
        m_dialog->OnConnectToggle();
        QVERIFY(g_comm.m_bOpen);
        // On cycles 0, 10 and 20 the queued events are delivered, so posted work does not pile up
        // across all 30 cycles.
        if (cycle % 10 == 0)
            QCoreApplication::processEvents();
    }
    // The writer is stopped and joined before the final disconnect. The join must happen before
    // cleanup resets m_pty, because the thread uses the master descriptor.
    pouring = false;
    source.join();
    m_dialog->OnConnectToggle();
    QVERIFY(!g_comm.m_bOpen);
    QTRY_VERIFY_WITH_TIMEOUT(g_comm.WatcherFinished(), 10000);
    // The constant reopening must never have been reported as a lost port.
    QCOMPARE(m_messages, QStringList{});
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
