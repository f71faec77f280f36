// Configuring a module end to end through the real main window (offscreen): the paced commands
// on a pseudo-terminal standing in for the module, its replies in the Receive pane, and the
// acknowledgement check after each transmission. The window waits on a fake clock that returns at
// once, and a test fires the check (timer 1001) itself; a few tests keep the real clock for the
// timing itself: a whole run with its check a second later.
#include "app/COrbexDlg.h"
#include "demo/DemoPort.h"
#include "dialog/ScrollbackView.h"
#include "help/CComErrorDlg.h"
#include "module/ModuleCommands.h"
#include "module/MonotonicClock.h"
#include "res/ResourceIds.h"
#include "serial/CComm.h"

#include "gui/FakeRunClock.h"
#include "support/FakeSerialDevice.h"
#include "support/HeldLock.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <thread>

using namespace res;

namespace {

const QByteArray kWireExample =
    "ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n";
constexpr int kRunTimeoutMs = 15000; // a six-command run takes about 3.6 s, more on a busy machine

// The pauses of a run that puts `wire` on the line: one after every character, one more after
// every command's LF.
QList<qint64> PausesOf(const QByteArray& wire)
{
    QList<qint64> pauses;
    for (const char c : wire) {
        pauses << module::kCharPauseMs;
        if (c == '\n')
            pauses << module::kCommandPauseMs;
    }
    return pauses;
}

// Whether `merged` is `a` and `b` interleaved, each in its own order.
bool IsInterleaving(const QByteArray& a, const QByteArray& b, const QByteArray& merged)
{
    if (a.size() + b.size() != merged.size())
        return false;
    std::vector<std::vector<bool>> ok(a.size() + 1, std::vector<bool>(b.size() + 1, false));
    ok[0][0] = true;
    for (qsizetype i = 0; i <= a.size(); ++i)
        for (qsizetype j = 0; j <= b.size(); ++j) {
            if (i > 0 && ok[i - 1][j] && a[i - 1] == merged[i + j - 1])
                ok[i][j] = true;
            if (j > 0 && ok[i][j - 1] && b[j - 1] == merged[i + j - 1])
                ok[i][j] = true;
        }
    return ok[a.size()][b.size()];
}

// The warnings about the record, from whichever thread gives them; every message still goes on to
// the test's own handler.
std::mutex g_warningsMutex;
QStringList g_recordWarnings;             // guarded by g_warningsMutex
QtMessageHandler g_testHandler = nullptr; // guarded by g_warningsMutex

void KeepRecordWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QtMessageHandler next = nullptr;
    {
        const std::scoped_lock lock(g_warningsMutex);
        if (type == QtWarningMsg && text.startsWith(QStringLiteral("The configuration record")))
            g_recordWarnings << text;
        next = g_testHandler;
    }
    if (next)
        next(type, context, text);
}

// Keeps the record's warnings from now until the guard goes.
auto KeepRecordWarnings()
{
    const std::scoped_lock lock(g_warningsMutex);
    g_recordWarnings.clear();
    g_testHandler = qInstallMessageHandler(KeepRecordWarning);
    return qScopeGuard([] { qInstallMessageHandler(g_testHandler); });
}

QStringList RecordWarnings()
{
    const std::scoped_lock lock(g_warningsMutex);
    return g_recordWarnings;
}

} // namespace

class TestConfigRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aRunOnTheRealClockGoesOutAndIsChecked();
    void runAndFixedCommandsArePacedOnTheWindowsClock();
    void onlyTheIdAnsweredWithModShowsNoHelp();
    void nothingSelectedSendsNothingAndShowsNothing();
    void silentModuleOpensTheRealErrorHelpOnce();
    void applyDuringARunIsIgnored();
    void fixedCommandTwiceGivesOneCheck();
    void fixedCommandDuringARunInterleaves();
    void disconnectDuringARunStopsTheBytes();
    void closingTheWindowDuringARunStopsTheWorker();
    void stoppedRunRecordsOnlyTheLinesThatWentOut_data();
    void stoppedRunRecordsOnlyTheLinesThatWentOut();
    void ackSplitAcrossNotifications();
    void paneHoldingModAcknowledgesLaterReplies();
    void notificationWithoutBytesStillSearches();
    void everyHandOffReachesThePaneAtOnce();
    void receivedTextIsNotUndone();
    void receivedLineEnds_data();
    void receivedLineEnds();
    void megabytesOfReceivedDataArriveWhole();
    void garbageIsShownAndNothingBreaks();
    void typingGoesToThePort();
    void typingWhileDisconnectedSendsNothing();
    void clearButtonsRestoreLastReadTexts();
    void demoModuleAnswersTheWholeRun();
    void everyTransmissionLeavesARecordLine();
    void heldRecordLockHoldsNeitherTheCheckNorTheClose_data();
    void heldRecordLockHoldsNeitherTheCheckNorTheClose();
    void demoModuleAtAnotherUartRateShowsTheErrorHelp();
    void writeThatFailsIsNamedNotChecked_data();
    void writeThatFailsIsNamedNotChecked();
    void lostPortEndsTheRunAtOnce();
    void pausesAskForNoTimerSlack();

private:
    QPushButton* Button(int id) const { return m_dialog->Item<QPushButton>(id); }
    ScrollbackView* RecvPane() const { return m_dialog->m_editRecv; }
    void Connect()
    {
        QTest::mouseClick(Button(IDOK), Qt::LeftButton);
        QVERIFY(g_comm.m_bOpen);
    }
    // Everything the module side has received so far.
    const QByteArray& Received()
    {
        m_received += m_pty->Receive(0);
        return m_received;
    }
    // Writes more than the kernel's buffers hold, letting the window drain them meanwhile.
    void SendAll(const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(m_pty->Master(), bytes.constData() + sent,
                                      std::min<qsizetype>(4096, bytes.size() - sent));
            if (n > 0)
                sent += n;
            QApplication::processEvents();
        }
    }
    // A fresh window as `orbex-util --demo` opens it, connected to the demo's COM1.
    void OpenWindowOnTheDemo(const DemoPort& demo)
    {
        QVERIFY2(demo.IsRunning(), qPrintable(demo.ErrorString()));
        m_dialog = std::make_unique<COrbexDlg>();
        m_dialog->UseComPortForThisRun(DemoPort::kComNumber);
        m_dialog->SetErrorHelpFunction([this] { ++m_errorHelps; });
        m_clock = std::make_shared<FakeRunClock>(); // the last window stopped its own
        m_dialog->SetRunClock(m_clock);
        m_dialog->show();
        Connect();
    }
    // This window waits on the monotonic clock, as the program's does.
    void UseTheRealClock() { m_dialog->SetRunClock(std::make_shared<MonotonicClock>()); }
    QByteArray RecordText(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // On the real clock: the run's end and the check a second later.
    void WaitForTheCheck()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->m_bBusy && !m_dialog->AckTimerActive(), kRunTimeoutMs);
    }
    // On the fake clock: once the run has ended and armed timer 1001, the timer fires now.
    void FireTheCheck()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->m_bBusy, kRunTimeoutMs);
        QVERIFY(m_dialog->AckTimerActive());
        m_dialog->OnTimer(module::kAckTimerId);
        QVERIFY(!m_dialog->AckTimerActive()); // one check per arming
    }

    std::unique_ptr<QTemporaryDir> m_ports;
    std::unique_ptr<QTemporaryDir> m_workDir;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<COrbexDlg> m_dialog;
    std::shared_ptr<FakeRunClock> m_clock;
    QByteArray m_received;
    int m_errorHelps = 0;
};

void TestConfigRun::initTestCase()
{
    m_ports = std::make_unique<QTemporaryDir>();
    m_workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_ports->isValid() && m_workDir->isValid());
    qputenv("ORBEX_PORTS_DIR", QFile::encodeName(m_ports->path()));
    QVERIFY(QDir::setCurrent(m_workDir->path()));
}

void TestConfigRun::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->IsValid());
    QVERIFY(m_pty->MapAs(QDir(m_ports->path()), 1));
    ::fcntl(m_pty->Master(), F_SETFL, ::fcntl(m_pty->Master(), F_GETFL) | O_NONBLOCK);
    m_received.clear();
    m_errorHelps = 0;
    m_dialog = std::make_unique<COrbexDlg>();
    m_dialog->SetMessageBoxFunction([](const QString& text, const QString&) {
        QFAIL(qPrintable(QStringLiteral("unexpected message: ") + text));
    });
    m_dialog->SetErrorHelpFunction([this] { ++m_errorHelps; });
    m_clock = std::make_shared<FakeRunClock>();
    m_dialog->SetRunClock(m_clock);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void TestConfigRun::cleanup()
{
    m_dialog.reset();
    QVERIFY(!g_comm.m_bOpen);
    m_pty.reset();
}

void TestConfigRun::aRunOnTheRealClockGoesOutAndIsChecked()
{
    // The worker and the check on the program's own clock, end to end. The whole wire example
    // and every pause of it are checked on the window's clock below; how long each pause lasts
    // on the real clock, by the run pause's own test.
    UseTheRealClock();
    Connect();
    m_dialog->Item<QLineEdit>(IDC_EDIT_ID)->setText(QStringLiteral("RF"));
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QVERIFY(m_dialog->m_bBusy);
    QTRY_COMPARE_WITH_TIMEOUT(Received(), QByteArray("ORBEXIDRF\n"), kRunTimeoutMs);
    WaitForTheCheck();
    QCOMPARE(m_errorHelps, 1); // the module said nothing
    QCOMPARE(Received(), QByteArray("ORBEXIDRF\n"));
}

void TestConfigRun::runAndFixedCommandsArePacedOnTheWindowsClock()
{
    Connect();
    m_dialog->OnFillDefaults();
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    FireTheCheck();
    QTRY_COMPARE(Received(), kWireExample);
    QCOMPARE(m_clock->Pauses(), PausesOf(kWireExample));
    QCOMPARE(m_clock->Sleeps(), QList<qint64>());

    // A fixed command is paced on the window's thread, with no command pause after it.
    QTest::mouseClick(Button(IDC_BTN_SHOW_SETTINGS), Qt::LeftButton);
    QCOMPARE(m_clock->Sleeps(), QList<qint64>(10, module::kCharPauseMs));
    FireTheCheck();
    QCOMPARE(m_errorHelps, 2);
}

void TestConfigRun::onlyTheIdAnsweredWithModShowsNoHelp()
{
    Connect();
    auto* id = m_dialog->Item<QLineEdit>(IDC_EDIT_ID);
    id->setText(QStringLiteral("RF"));
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Received(), QByteArray("ORBEXIDRF\n"), kRunTimeoutMs);
    QVERIFY(m_pty->Send("MOD OK IDRF\r\n"));
    QTRY_VERIFY(m_dialog->m_bAckSeen);
    FireTheCheck();
    QCOMPARE(m_errorHelps, 0);
    QCOMPARE(RecvPane()->toPlainText(), QStringLiteral("MOD OK IDRF\n"));
}

void TestConfigRun::nothingSelectedSendsNothingAndShowsNothing()
{
    Connect();
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QTRY_VERIFY(m_dialog->AckTimerActive()); // armed at once
    FireTheCheck();
    QVERIFY(m_dialog->m_bAckSeen);
    QCOMPARE(m_errorHelps, 0);
    QCOMPARE(Received(), QByteArray());
}

void TestConfigRun::silentModuleOpensTheRealErrorHelpOnce()
{
    m_dialog->SetErrorHelpFunction(nullptr); // the real dialog this time
    QStringList shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        if (auto* help = qobject_cast<CComErrorDlg*>(QApplication::activeModalWidget())) {
            shown << help->windowTitle();
            help->accept();
        }
    });
    closer.start(20);
    Connect();
    QTest::mouseClick(Button(IDC_BTN_FACTORY), Qt::LeftButton);
    QCOMPARE(Received(),
             QByteArray("ORBEXFF00\n")); // sent on the GUI thread, before the click returns
    QVERIFY(!m_dialog->m_bAckSeen);
    FireTheCheck(); // the help runs modal inside it, until the closer accepts it
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first(), QStringLiteral("설정 오류에 대한 도움말"));
}

void TestConfigRun::applyDuringARunIsIgnored()
{
    Connect();
    m_dialog->OnFillDefaults();
    m_clock->HoldAt(3);
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QVERIFY(m_clock->WaitUntilHeld());
    QTRY_COMPARE(Received(), QByteArray("ORBE"));
    m_dialog->Item<QLineEdit>(IDC_EDIT_ID)->setText(QStringLiteral("zz"));
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QCOMPARE(m_dialog->m_strId, QStringLiteral("RF")); // not even read
    m_clock->Release();
    FireTheCheck();
    QTRY_COMPARE(Received(), kWireExample);
    QCOMPARE(m_errorHelps, 1);
}

void TestConfigRun::fixedCommandTwiceGivesOneCheck()
{
    Connect();
    QTest::mouseClick(Button(IDC_BTN_FACTORY), Qt::LeftButton);
    QTest::mouseClick(Button(IDC_BTN_FACTORY), Qt::LeftButton);
    QCOMPARE(Received(), QByteArray("ORBEXFF00\nORBEXFF00\n"));
    FireTheCheck(); // the second press re-armed the one check
    QCOMPARE(m_errorHelps, 1);
}

void TestConfigRun::fixedCommandDuringARunInterleaves()
{
    Connect();
    m_dialog->OnFillDefaults();
    m_clock->HoldAt(12);
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QVERIFY(m_clock->WaitUntilHeld());
    QTest::mouseClick(Button(IDC_BTN_SHOW_SETTINGS), Qt::LeftButton);
    // The button's own check comes while the run goes on; the run's end arms a second one.
    QVERIFY(m_dialog->AckTimerActive());
    m_dialog->OnTimer(module::kAckTimerId);
    QCOMPARE(m_errorHelps, 1);
    QVERIFY(m_dialog->m_bBusy);
    m_clock->Release();
    FireTheCheck();
    QCOMPARE(m_errorHelps, 2);
    QTRY_COMPARE(Received(), kWireExample.left(12) + "ORBEXSS00\n" + kWireExample.mid(12));
    QVERIFY2(IsInterleaving(kWireExample, "ORBEXSS00\n", Received()), Received().constData());
}

void TestConfigRun::disconnectDuringARunStopsTheBytes()
{
    Connect();
    m_dialog->OnFillDefaults();
    m_clock->HoldAt(2);
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QVERIFY(m_clock->WaitUntilHeld());
    QTRY_COMPARE(Received(), QByteArray("ORB"));     // read before the close purges the line
    QTest::mouseClick(Button(IDOK), Qt::LeftButton); // Disconnect
    QVERIFY(!g_comm.m_bOpen);
    const QByteArray sent = Received();
    QCOMPARE(sent, QByteArray("ORB"));
    QVERIFY(m_dialog->m_bBusy); // the run still takes its time
    m_clock->Release();
    FireTheCheck();
    QCOMPARE(m_errorHelps, 1);
    QCOMPARE(Received(), sent);
}

void TestConfigRun::closingTheWindowDuringARunStopsTheWorker()
{
    QTemporaryDir recordDir;
    const QString recordPath = recordDir.filePath(QStringLiteral("record.csv"));
    m_dialog->SetRecordPath(recordPath);
    Connect();
    m_dialog->OnFillDefaults();
    m_clock->HoldAt(2);
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QVERIFY(m_clock->WaitUntilHeld());
    QTRY_COMPARE(Received(), QByteArray("ORB")); // read before the close purges the line
    m_dialog->close();
    m_dialog.reset(); // stops the pause and joins the worker; nothing touches the window afterwards
    QVERIFY(!g_comm.m_bOpen);
    QCOMPARE(Received(), QByteArray("ORB"));
    QCOMPARE(m_clock->Pauses().size(), 3); // the stopped pause was the run's last
    // The run is recorded as stopped.
    const QByteArray lines = RecordText(recordPath);
    QCOMPARE(lines.count("\r\n"), 2);
    QVERIFY2(lines.contains(",stopped,"), lines.constData());
}

// A run cut short lists exactly the commands whose line end reached the module; a stop in the
// command pause after a line sends nothing more.
void TestConfigRun::stoppedRunRecordsOnlyTheLinesThatWentOut_data()
{
    QTest::addColumn<bool>("closeWindow"); // else Disconnect
    QTest::addColumn<int>("pause");        // the run's pause the stop comes in
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("recorded");

    // Pauses 0 to 9 follow the first line's characters, pause 10 is its command pause.
    QTest::newRow("window closed in the command pause")
        << true << 10 << QByteArray("ORBEXPW03\n") << QByteArray(",ORBEXPW03,stopped,");
    QTest::newRow("window closed inside a line")
        << true << 13 << QByteArray("ORBEXPW03\nORB") << QByteArray(",ORBEXPW03,stopped,");
    QTest::newRow("window closed inside the first line")
        << true << 2 << QByteArray("ORB") << QByteArray(",,stopped,");
    QTest::newRow("window closed after the first line's end, before its command pause")
        << true << 9 << QByteArray("ORBEXPW03\n") << QByteArray(",ORBEXPW03,stopped,");
    QTest::newRow("Disconnect in the command pause")
        << false << 10 << QByteArray("ORBEXPW03\n") << QByteArray(",ORBEXPW03,not acknowledged,");
    QTest::newRow("Disconnect inside a line") << false << 13 << QByteArray("ORBEXPW03\nORB")
                                              << QByteArray(",ORBEXPW03,not acknowledged,");
}

void TestConfigRun::stoppedRunRecordsOnlyTheLinesThatWentOut()
{
    QFETCH(bool, closeWindow);
    QFETCH(int, pause);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, recorded);

    QTemporaryDir recordDir;
    const QString recordPath = recordDir.filePath(QStringLiteral("record.csv"));
    m_dialog->SetRecordPath(recordPath);
    Connect();
    m_dialog->OnFillDefaults();
    m_clock->HoldAt(pause);
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QVERIFY(m_clock->WaitUntilHeld());
    QTRY_COMPARE(Received(), sent); // read before the close purges the line
    if (closeWindow) {
        m_dialog->close();
        m_dialog.reset();
    } else {
        QTest::mouseClick(Button(IDOK), Qt::LeftButton);
        m_clock->Release();
        FireTheCheck();
    }
    QVERIFY(!g_comm.m_bOpen);
    QCOMPARE(Received(), sent);

    m_dialog.reset();
    const QByteArray lines = RecordText(recordPath);
    QCOMPARE(lines.count("\r\n"), 2);
    QVERIFY2(lines.contains(recorded), lines.constData());
}

void TestConfigRun::ackSplitAcrossNotifications()
{
    Connect();
    m_dialog->m_bAckSeen = false;
    QVERIFY(m_pty->Send("xMO"));
    QTRY_COMPARE(RecvPane()->toPlainText(), QStringLiteral("xMO"));
    QVERIFY(!m_dialog->m_bAckSeen);
    QVERIFY(m_pty->Send("D"));
    QTRY_VERIFY(m_dialog->m_bAckSeen);
    QCOMPARE(m_dialog->m_strRecv.ToString(), QStringLiteral("xMOD"));
    // The view stands at the beginning of the text after every update.
    QCOMPARE(RecvPane()->CaretPosition(), 0);
}

void TestConfigRun::paneHoldingModAcknowledgesLaterReplies()
{
    Connect();
    QVERIFY(m_pty->Send("MOD OK\r\n"));
    QTRY_VERIFY(m_dialog->m_bAckSeen);
    m_dialog->m_bAckSeen = false;
    QVERIFY(m_pty->Send("noise"));
    QTRY_VERIFY(m_dialog->m_bAckSeen); // the whole pane is searched

    // Typed into the pane by the user: searched too.
    QTest::mouseClick(Button(IDC_BTN_CLEAR_RECV), Qt::LeftButton);
    RecvPane()->setPlainText(QStringLiteral("user MOD"));
    m_dialog->m_bAckSeen = false;
    QVERIFY(m_pty->Send("z"));
    QTRY_COMPARE(RecvPane()->toPlainText(), QStringLiteral("user MODz"));
    QVERIFY(m_dialog->m_bAckSeen);

    // Until the pane is cleared.
    QTest::mouseClick(Button(IDC_BTN_CLEAR_RECV), Qt::LeftButton);
    m_dialog->m_bAckSeen = false;
    QVERIFY(m_pty->Send("later"));
    QTRY_COMPARE(RecvPane()->toPlainText(), QStringLiteral("later"));
    QVERIFY(!m_dialog->m_bAckSeen);
}

void TestConfigRun::notificationWithoutBytesStillSearches()
{
    RecvPane()->setPlainText(QStringLiteral("earlier MOD"));
    for (const int count : {0, -5}) {
        m_dialog->m_bAckSeen = false;
        QCOMPARE(m_dialog->OnCommReceived(count), 0);
        QVERIFY(m_dialog->m_bAckSeen);
        QCOMPARE(RecvPane()->toPlainText(), QStringLiteral("earlier MOD"));
    }
    // A count beyond the buffer takes the buffer and no more.
    g_comm.m_rxBuffer.fill('x');
    m_dialog->OnCommReceived(1 << 20);
    QCOMPARE(RecvPane()->toPlainText().size(),
             QStringLiteral("earlier MOD").size() + int(g_comm.m_rxBuffer.size()));
}

void TestConfigRun::everyHandOffReachesThePaneAtOnce()
{
    // Hand-offs in a row, with no event processed in between: the pane's layout and painting
    // wait for the next frame, its text and what the window knows of it do not.
    m_dialog->m_bAckSeen = false;
    QString shown;
    constexpr int kLines = 200;
    for (int i = 0; i < kLines; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) +
                                (i == 150   ? " MO"
                                 : i == 151 ? "D"
                                            : "") +
                                "\r\n";
        std::copy(line.begin(), line.end(), g_comm.m_rxBuffer.begin());
        m_dialog->OnCommReceived(int(line.size()));
        shown += QString::fromLatin1(line.chopped(2)) + QLatin1Char('\n');
        QCOMPARE(RecvPane()->toPlainText(), shown);
        QCOMPARE(m_dialog->m_strRecv.ToString(), shown);
        QCOMPARE(bool(m_dialog->m_bAckSeen), false); // "MO" and "D" lie on two lines
        QCOMPARE(RecvPane()->CaretPosition(), 0);
    }
    const QByteArray token = "xMOD";
    std::copy(token.begin(), token.end(), g_comm.m_rxBuffer.begin());
    m_dialog->OnCommReceived(int(token.size()));
    QVERIFY(m_dialog->m_bAckSeen);
    m_dialog->UpdateData(true);
    QCOMPARE(m_dialog->m_strRecv.ToString(), shown + "xMOD");

    // Then the scroll range covers every line, with the view still at the beginning.
    QTRY_VERIFY(RecvPane()->verticalScrollBar()->maximum() > kLines / 2);
    QCOMPARE(RecvPane()->verticalScrollBar()->value(), 0);
    QCOMPARE(RecvPane()->TopLine(), 0);
}

void TestConfigRun::receivedTextIsNotUndone()
{
    Connect();
    RecvPane()->setFocus();
    QTest::keyClicks(RecvPane(), QStringLiteral("typed "));
    QVERIFY(m_pty->Send("reply\r\n"));
    QTRY_COMPARE(RecvPane()->toPlainText(), QStringLiteral("typed reply\n"));
    // Undo in the pane never takes back what the module sent.
    QTest::keyClick(RecvPane(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(RecvPane()->toPlainText().endsWith(QStringLiteral("reply\n")));
    QVERIFY(m_pty->Send("more"));
    QTRY_VERIFY(RecvPane()->toPlainText().endsWith(QStringLiteral("reply\nmore")));
    QCOMPARE(m_dialog->m_strRecv.ToString(), RecvPane()->toPlainText());
}

void TestConfigRun::receivedLineEnds_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF") << QByteArray("OK\r\n") << "OK\n";
    QTest::newRow("lone LF runs lines together") << QByteArray("a\nb\n") << "ab";
    QTest::newRow("lone CR") << QByteArray("a\rb") << "a\nb";
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << "a\nb";
    QTest::newRow("NUL dropped, the rest shown") << QByteArray("a\0b\r\n", 5) << "ab\n";
    QTest::newRow("Hangul") << QByteArray("\xc7\xd1\xb1\xdb") << QString::fromUtf8("한글");
}

void TestConfigRun::receivedLineEnds()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, shown);
    Connect();
    QVERIFY(m_pty->Send(received + "|"));
    QTRY_COMPARE(RecvPane()->toPlainText(), shown + "|");
    QCOMPARE(m_dialog->m_strRecv.ToString(), shown + "|");
}

void TestConfigRun::megabytesOfReceivedDataArriveWhole()
{
    Connect();
    QByteArray expected;
    QByteArray line;
    for (int i = 0; i < 40000; ++i) {
        line = QByteArray::number(i).rightJustified(8, '0') + " MOD-free line\r\n";
        expected += line;
    }
    QByteArray shown = expected;
    shown.replace("\r\n", "\n");
    SendAll(expected);
    QTRY_COMPARE_WITH_TIMEOUT(RecvPane()->toPlainText().size(), int(shown.size()), 30000);
    QCOMPARE(RecvPane()->toPlainText().toLatin1(), shown);
    QCOMPARE(m_dialog->m_strRecv.ToString().toLatin1(), shown);
}

void TestConfigRun::garbageIsShownAndNothingBreaks()
{
    Connect();
    QByteArray garbage(64 * 1024, '\0');
    quint32 seed = 12345;
    for (char& byte : garbage) { // every byte value, lead bytes without trail bytes among them
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 24);
    }
    SendAll(garbage + "\r\nMOD end");
    QTRY_VERIFY_WITH_TIMEOUT(RecvPane()->toPlainText().endsWith(QStringLiteral("MOD end")), 10000);
    QVERIFY(m_dialog->m_bAckSeen);
    QCOMPARE(m_dialog->m_strRecv.ToString(), RecvPane()->toPlainText());
    QVERIFY(g_comm.m_bOpen);
}

void TestConfigRun::typingGoesToThePort()
{
    Connect();
    QPlainTextEdit* send = m_dialog->m_editSend;
    QCOMPARE(QApplication::focusWidget(), send);
    QTest::keyClick(send, 'A');
    QCOMPARE(Received(), QByteArray("A"));
    QCOMPARE(send->toPlainText(), QStringLiteral("A"));
    QTest::keyClick(send, Qt::Key_Return);
    QCOMPARE(Received(), QByteArray("A\n\r"));
    QCOMPARE(send->toPlainText(), QStringLiteral("A\n"));

    QInputMethodEvent hangul;
    hangul.setCommitString(QString::fromUtf8("한"));
    QApplication::sendEvent(send, &hangul);
    QCOMPARE(Received(), QByteArray("A\n\r\xc7\xd1"));
    QCOMPARE(send->toPlainText(), QString::fromUtf8("A\n한"));
    // Only Return is LF CR: character code 10 (Ctrl+J, or a line feed an input method commits)
    // goes out as the one byte it is.
    QKeyEvent ctrlJ(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n"));
    QApplication::sendEvent(send, &ctrlJ);
    QInputMethodEvent lineFeed;
    lineFeed.setCommitString(QStringLiteral("\n"));
    QApplication::sendEvent(send, &lineFeed);
    QCOMPARE(Received(), QByteArray("A\n\r\xc7\xd1\n\n"));
}

void TestConfigRun::typingWhileDisconnectedSendsNothing()
{
    QPlainTextEdit* send = m_dialog->m_editSend;
    send->setFocus();
    QTest::keyClicks(send, QStringLiteral("AB"));
    QTest::keyClick(send, Qt::Key_Return);
    QVERIFY(send->toPlainText().isEmpty());
    Connect(); // only now does the port hold anything the test can read
    QCOMPARE(Received(), QByteArray());
}

void TestConfigRun::clearButtonsRestoreLastReadTexts()
{
    Connect();
    QVERIFY(m_pty->Send("reply"));
    QTRY_COMPARE(RecvPane()->toPlainText(), QStringLiteral("reply"));
    // The ID edit typed into after the last data exchange goes back to its last read value.
    m_dialog->Item<QLineEdit>(IDC_EDIT_ID)->setText(QStringLiteral("zz"));
    QTest::mouseClick(Button(IDC_BTN_CLEAR_SEND), Qt::LeftButton);
    QCOMPARE(m_dialog->Item<QLineEdit>(IDC_EDIT_ID)->text(), QString());
    QCOMPARE(RecvPane()->toPlainText(), QStringLiteral("reply"));
    QTest::mouseClick(Button(IDC_BTN_CLEAR_RECV), Qt::LeftButton);
    QCOMPARE(RecvPane()->toPlainText(), QString());
}

void TestConfigRun::demoModuleAnswersTheWholeRun()
{
    m_dialog.reset();
    // config.ini names another port; the demo connects to COM1 all the same and saves nothing.
    const QByteArray userSettings = "PORT\t4\r\nBAUD\t9\r\n";
    {
        QFile config(QStringLiteral("config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(userSettings);
    }
    DemoPort demo; // COM1 is the simulated module while it lives
    OpenWindowOnTheDemo(demo);
    m_dialog->OnFillDefaults();
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(RecvPane()->toPlainText().count(QStringLiteral("MOD OK")), 6,
                              kRunTimeoutMs);
    FireTheCheck();
    QCOMPARE(m_errorHelps, 0);

    QTest::mouseClick(Button(IDC_BTN_SHOW_SETTINGS), Qt::LeftButton);
    QTRY_VERIFY(
        RecvPane()->toPlainText().contains(QStringLiteral("MOD SS PW03 CH00 DR00 IDRF LL01 BD07")));
    FireTheCheck();
    QCOMPARE(m_errorHelps, 0);
    m_dialog.reset(); // closes the port before the demo goes away
    QFile config(QStringLiteral("config.ini"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    QCOMPARE(config.readAll(), userSettings);
    QVERIFY(config.remove());
}

void TestConfigRun::everyTransmissionLeavesARecordLine()
{
    QTemporaryDir recordDir;
    const QString recordPath = recordDir.filePath(QStringLiteral("record.csv"));
    m_dialog->SetRecordPath(recordPath);
    Connect();

    // A run the module answers, a fixed command it does not, then a run cut short by the port.
    m_dialog->Item<QLineEdit>(IDC_EDIT_ID)->setText(QStringLiteral("RF"));
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Received(), QByteArray("ORBEXIDRF\n"), kRunTimeoutMs);
    QVERIFY(m_pty->Send("MOD OK IDRF\r\n"));
    QTRY_VERIFY(m_dialog->m_bAckSeen);
    FireTheCheck();
    QTest::mouseClick(Button(IDC_BTN_SHOW_SETTINGS), Qt::LeftButton);
    FireTheCheck();
    QTest::mouseClick(Button(IDC_BTN_SHOW_COMMANDS), Qt::LeftButton);
    m_dialog->SetMessageBoxFunction([](const QString&, const QString&) {});
    m_pty.reset(); // the adapter is pulled before the check
    QTRY_VERIFY_WITH_TIMEOUT(!g_comm.m_bOpen, 10000);
    m_dialog.reset(); // every line handed to the record's writer is written once the window goes

    QFile file(recordPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Records end their lines with CR LF; the received text inside a field keeps its own LF.
    const QList<QByteArray> lines = file.readAll().split('\r');
    QCOMPARE(lines.size(), 5); // header, three lines, and what follows the last line end
    QVERIFY(lines[0].startsWith("time,"));
    const QString device = QDir(m_ports->path()).filePath(QStringLiteral("com1"));
    struct Expected {
        const char* commands;
        const char* verdict;
    };
    const Expected expected[] = {{"ORBEXIDRF", "acknowledged"},
                                 {"ORBEXSS00", "not acknowledged"},
                                 {"ORBEXHH00", "port lost"}};
    for (int i = 0; i < 3; ++i) {
        const QString line = QString::fromUtf8(lines[i + 1]).mid(1); // after the LF
        QVERIFY2(line.contains(QStringLiteral(",window,1,")), qPrintable(line));
        QVERIFY2(line.contains(QString::fromLatin1(expected[i].commands)), qPrintable(line));
        QVERIFY2(
            line.contains(QStringLiteral(",%1,").arg(QString::fromLatin1(expected[i].verdict))),
            qPrintable(line));
    }
    QVERIFY(QString::fromUtf8(lines[1]).contains(QStringLiteral("MOD OK IDRF")));
}

// Another program keeps the record's lock (a stuck run, `flock record.csv sleep 600`): the check
// opens its help at once, for the line waits for the lock on a thread of its own, the lines after
// it wait behind it in their order, and closing the window ends the wait: each line still due is
// written once the lock is let go, or left out with its warning when the window closes first.
void TestConfigRun::heldRecordLockHoldsNeitherTheCheckNorTheClose_data()
{
    QTest::addColumn<bool>("closeWhileHeld");
    QTest::newRow("the lock let go while the window is open") << false;
    QTest::newRow("the window closed while the lock is held") << true;
}

void TestConfigRun::heldRecordLockHoldsNeitherTheCheckNorTheClose()
{
    QFETCH(bool, closeWhileHeld);
    QTemporaryDir recordDir;
    const QString recordPath = recordDir.filePath(QStringLiteral("record.csv"));
    m_dialog->SetRecordPath(recordPath);
    HeldLock holder(recordPath);
    QVERIFY(holder.Held());
    // A fixed command's pauses are the window thread's own, so the first pause of another thread
    // is the record's first wait for the lock: it waits until released or woken.
    m_clock->HoldAt(0);
    const auto keepingWarnings = KeepRecordWarnings();
    Connect();

    QTest::mouseClick(Button(IDC_BTN_SHOW_SETTINGS), Qt::LeftButton);
    const qsizetype windowSleeps = m_clock->Sleeps().size();
    FireTheCheck();
    QCOMPARE(m_errorHelps, 1);
    QCOMPARE(m_clock->Sleeps().size(), windowSleeps); // the window's thread never waited
    QVERIFY(m_clock->WaitUntilHeld());                // while the line waits for the lock
    QTest::mouseClick(Button(IDC_BTN_SHOW_COMMANDS), Qt::LeftButton);
    FireTheCheck();
    QCOMPARE(m_errorHelps, 2);
    QCOMPARE(RecordText(recordPath), QByteArray());

    if (!closeWhileHeld) {
        holder.Release();
        m_clock->Release();
        QTRY_COMPARE(RecordText(recordPath).count("\r\n"), 3);
        const QByteArray lines = RecordText(recordPath);
        const qsizetype first = lines.indexOf(",ORBEXSS00,not acknowledged,");
        QVERIFY2(first >= 0 && lines.indexOf(",ORBEXHH00,not acknowledged,") > first,
                 lines.constData());
        QCOMPARE(RecordWarnings(), QStringList());
        return;
    }
    // A close that did not end the wait would leave it held: released after a while instead, so
    // the test fails on the warnings rather than hangs.
    std::atomic<bool> closed{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !closed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_clock->Release();
    });
    m_dialog->close();
    m_dialog.reset();
    closed = true;
    watchdog.join();
    QCOMPARE(RecordText(recordPath), QByteArray());
    const QStringList warnings = RecordWarnings();
    QCOMPARE(warnings.size(), 2); // one per line left out
    for (const QString& warning : warnings)
        QVERIFY2(warning.contains(QStringLiteral("cannot be written: stopped while another "
                                                 "program held the lock on ") +
                                  recordPath),
                 qPrintable(warning));
}

void TestConfigRun::demoModuleAtAnotherUartRateShowsTheErrorHelp()
{
    m_dialog.reset();
    DemoPort demo(57600); // the window connects at 115,200 bit/s
    OpenWindowOnTheDemo(demo);
    // The check a second after the command is what gives the module's noise time to come.
    UseTheRealClock();
    QTest::mouseClick(Button(IDC_BTN_SHOW_SETTINGS), Qt::LeftButton);
    WaitForTheCheck();
    QCOMPARE(m_errorHelps, 1);
    QVERIFY(!RecvPane()->toPlainText().contains(QStringLiteral("MOD")));
    m_dialog.reset(); // closes the port before the demo goes away
}

// A write the port does not take (a scripted device in its place), a device that hangs up right
// after a line's end, or a pause the system cannot make, ends the transmission there, as on the
// command line: one message names the failure, the record line says so and lists only the lines
// sent whole on a device still there, and no error help follows, for there is nothing to check.
void TestConfigRun::writeThatFailsIsNamedNotChecked_data()
{
    QTest::addColumn<QString>("what"); // "run", "fixed" or "typed"
    QTest::addColumn<QList<int>>("writeResults");
    QTest::addColumn<bool>("laterWritesWait");
    QTest::addColumn<int>("hangUpAfterWrites"); // -1: never
    QTest::addColumn<int>("pauseFailsAt");      // -1: never
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("recorded"); // commands and verdict; empty: no record line
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("stillConnected");

    QList<int> lastLineEndFails(59, 1);
    lastLineEndFails << -ENOSPC;
    QList<int> goneInTheThirdCommand(22, 1);
    goneInTheThirdCommand << -EIO;
    QTest::newRow("run, the first character fails")
        << "run" << QList<int>{-ENOSPC} << false << -1 << -1
        << "COM1: write failed: No space left on device. The configuration stopped there: 0 of 6 "
           "commands went out."
        << QByteArray(",,write failed,") << QByteArray() << true;
    QTest::newRow("run, the last command's LF fails")
        << "run" << lastLineEndFails << false << -1 << -1
        << "COM1: write failed: No space left on device. The configuration stopped there: 5 of 6 "
           "commands went out."
        << QByteArray(",ORBEXPW03|ORBEXCH00|ORBEXDR00|ORBEXIDRF|ORBEXLL01,write failed,")
        << kWireExample.chopped(1) << true;
    QTest::newRow("run, the device takes nothing")
        << "run" << QList<int>{} << true << -1 << -1
        << "COM1: write timed out after 1 s. The configuration stopped there: 0 of 6 commands "
           "went out."
        << QByteArray(",,write failed,") << QByteArray() << true;
    QTest::newRow("run, the device is gone in the third command")
        << "run" << goneInTheThirdCommand << false << -1 << -1
        << "COM1 was disconnected: the port has gone away."
        << QByteArray(",ORBEXPW03|ORBEXCH00,port lost,") << kWireExample.left(22) << false;
    QTest::newRow("fixed command, its third character fails")
        << "fixed" << QList<int>{1, 1, -ENOSPC} << false << -1 << -1
        << "COM1: write failed: No space left on device. The command was not sent."
        << QByteArray(",,write failed,") << QByteArray("OR") << true;
    QTest::newRow("typed text, every character fails")
        << "typed" << QList<int>(8, -ENOSPC) << false << -1 << -1
        << "COM1: write failed: No space left on device. The typed text was not sent."
        << QByteArray() << QByteArray() << true;
    QTest::newRow("run, the far side hangs up right after the first line's end")
        << "run" << QList<int>{} << false << 10 << -1
        << "COM1 was disconnected: the port has gone away." << QByteArray(",,port lost,")
        << QByteArray("ORBEXPW03\n") << false;
    QTest::newRow("fixed command, the far side hangs up right after its end")
        << "fixed" << QList<int>{} << false << 10 << -1
        << "COM1 was disconnected: the port has gone away." << QByteArray(",,port lost,")
        << QByteArray("ORBEXSS00\n") << false;
    QTest::newRow("run, the pause after the second line's first character cannot be made")
        << "run" << QList<int>{} << false << -1 << 11
        << "COM1: waiting failed: Cannot allocate memory. The configuration stopped there: 1 of 6 "
           "commands went out."
        << QByteArray(",ORBEXPW03,stopped,") << QByteArray("ORBEXPW03\nO") << true;
    QTest::newRow("fixed command, the pause after its third character cannot be made")
        << "fixed" << QList<int>{} << false << -1 << 2
        << "COM1: waiting failed: Cannot allocate memory. The command stopped there."
        << QByteArray(",,stopped,") << QByteArray("ORB") << true;
}

void TestConfigRun::writeThatFailsIsNamedNotChecked()
{
    QFETCH(QString, what);
    QFETCH(QList<int>, writeResults);
    QFETCH(bool, laterWritesWait);
    QFETCH(int, hangUpAfterWrites);
    QFETCH(int, pauseFailsAt);
    QFETCH(QString, message);
    QFETCH(QByteArray, recorded);
    QFETCH(QByteArray, written);
    QFETCH(bool, stillConnected);

    FakeSerialDevice::Log log;
    FakeSerialDevice::Script script;
    script.writeResults.assign(writeResults.begin(), writeResults.end());
    script.laterWritesWait = laterWritesWait;
    script.hangUpAfterWrites = hangUpAfterWrites;
    if (pauseFailsAt >= 0)
        m_clock->FailAt(pauseFailsAt, ENOMEM);
    g_comm.SetDeviceOpener([&](int) -> std::unique_ptr<SerialDevice> {
        return std::make_unique<FakeSerialDevice>(script, log);
    });
    const auto restore = qScopeGuard([] { g_comm.SetDeviceOpener(CComm::DeviceOpener{}); });
    QStringList messages;
    m_dialog->SetMessageBoxFunction([&](const QString& text, const QString&) { messages << text; });
    QTemporaryDir recordDir;
    const QString recordPath = recordDir.filePath(QStringLiteral("record.csv"));
    m_dialog->SetRecordPath(recordPath);
    Connect();

    if (what == QLatin1String("run")) {
        m_dialog->OnFillDefaults();
        QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->m_bBusy, kRunTimeoutMs);
    } else if (what == QLatin1String("fixed")) {
        QTest::mouseClick(Button(IDC_BTN_SHOW_SETTINGS), Qt::LeftButton);
    } else {
        QTest::keyClicks(m_dialog->m_editSend, QStringLiteral("ABC"));
        QTest::keyClick(m_dialog->m_editSend, Qt::Key_Return);
    }
    QTRY_COMPARE(messages.size(), 1);
    QApplication::processEvents();
    QCOMPARE(messages, QStringList{message}); // one message, not one per character
    QVERIFY(!m_dialog->AckTimerActive());     // nothing to check, so no error help
    QCOMPARE(m_errorHelps, 0);
    QCOMPARE(g_comm.m_bOpen, stillConnected);
    {
        std::scoped_lock lock(log.mutex);
        QCOMPARE(log.written, written);
    }
    m_dialog.reset();
    const QByteArray record = RecordText(recordPath);
    if (recorded.isEmpty()) {
        QVERIFY(record.isEmpty());
        return;
    }
    QCOMPARE(record.count("\r\n"), 2);
    QVERIFY2(record.contains(recorded), record.constData());
}

// The device going away during a pause of a run ends the run then and there, as on the command
// line: no pause after it, no check, the loss told once and recorded.
void TestConfigRun::lostPortEndsTheRunAtOnce()
{
    QTemporaryDir recordDir;
    const QString recordPath = recordDir.filePath(QStringLiteral("record.csv"));
    m_dialog->SetRecordPath(recordPath);
    QStringList messages;
    m_dialog->SetMessageBoxFunction([&](const QString& text, const QString&) { messages << text; });
    Connect();
    m_dialog->OnFillDefaults();
    m_clock->HoldAt(12); // after the second line's second character
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    QVERIFY(m_clock->WaitUntilHeld());
    QTRY_COMPARE(Received(), QByteArray("ORBEXPW03\nOR"));
    m_pty.reset(); // the adapter is pulled with its module
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->m_bBusy, kRunTimeoutMs);
    QTRY_COMPARE(messages, QStringList{"COM1 was disconnected: the port has gone away."});
    QCOMPARE(m_clock->Pauses().size(), 13); // the held pause was the run's last
    QVERIFY(!m_dialog->AckTimerActive());
    QCOMPARE(m_errorHelps, 0);
    m_dialog.reset();
    const QByteArray record = RecordText(recordPath);
    QCOMPARE(record.count("\r\n"), 2);
    QVERIFY2(record.contains(",ORBEXPW03,port lost,"), record.constData());
}

// Every pause of a run and of a fixed command is paced as the command line paces it: the sending
// thread asks the kernel for no timer slack, so no pause ends late by the default 50 us; the
// window's own thread gets its slack back after a fixed command.
void TestConfigRun::pausesAskForNoTimerSlack()
{
    const long slackBefore = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    Connect();
    m_dialog->Item<QLineEdit>(IDC_EDIT_ID)->setText(QStringLiteral("RF"));
    QTest::mouseClick(Button(IDC_BTN_APPLY), Qt::LeftButton);
    FireTheCheck();
    QTest::mouseClick(Button(IDC_BTN_SHOW_SETTINGS), Qt::LeftButton);
    FireTheCheck();
    QCOMPARE(m_clock->Pauses().size(), 11);
    QCOMPARE(m_clock->Sleeps().size(), 10);
    QCOMPARE(m_clock->Slacks(), QList<long>(21, 1));
    QCOMPARE(::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), slackBefore);
}

QTEST_MAIN(TestConfigRun)
#include "tst_configrun.moc"
