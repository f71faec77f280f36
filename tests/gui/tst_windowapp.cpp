// The window as the program runs it: the application object's modal run of the main window,
// driven from inside that run, against a pseudo-terminal as COM1 or the simulated module. What the
// demo records and saves, and a stop asked by a signal in the middle of a configuration run.
#include "app/COrbexApp.h"
#include "app/COrbexDlg.h"
#include "cli/StopSignal.h"
#include "demo/DemoPort.h"
#include "module/ModuleCommands.h"
#include "ports/CPortSetting.h"
#include "res/ResourceIds.h"
#include "serial/CComm.h"

#include "gui/FakeRunClock.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace res;

namespace {

constexpr int kWindowTimeoutMs = 30000; // a window still open after this has failed its test

} // namespace

class TestWindowApp : public QObject {
    Q_OBJECT
public:
    explicit TestWindowApp(COrbexApp& app) : m_app(app) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void demoRecordsNothing_data();
    void demoRecordsNothing();
    void demoPortSettingSavesNothing_data();
    void demoPortSettingSavesNothing();
    // Last: the stop ends every event loop of the program for good, as it should.
    void signalStopsTheRunAndRecordsIt();

private:
    // Runs the main window modally as the program does; `drive` acts inside that run on the
    // window and ends it (or has it ended). A window that is still open long after is closed and
    // fails the test.
    bool RunWindow(const std::function<void(COrbexDlg&)>& drive);
    QString RecordPath() const { return m_data.filePath("orbex-util/record.csv"); }
    QByteArray RecordText() const
    {
        QFile file(RecordPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList LocksLeft() const
    {
        return QDir(m_locks.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    static QPushButton* Button(COrbexDlg& dialog, int id) { return dialog.Item<QPushButton>(id); }

    COrbexApp& m_app;
    QTemporaryDir m_ports, m_work, m_data, m_locks;
    std::unique_ptr<PtyPair> m_pty;
};

void TestWindowApp::initTestCase()
{
    QVERIFY(m_ports.isValid() && m_work.isValid() && m_data.isValid() && m_locks.isValid());
    qputenv("ORBEX_PORTS_DIR", QFile::encodeName(m_ports.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    qputenv("ORBEX_LOCK_DIR", QFile::encodeName(m_locks.path()));
    QVERIFY(QDir::setCurrent(m_work.path()));
}

void TestWindowApp::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->IsValid());
    QVERIFY(m_pty->MapAs(QDir(m_ports.path()), 1));
    ::fcntl(m_pty->Master(), F_SETFL, ::fcntl(m_pty->Master(), F_GETFL) | O_NONBLOCK);
    QFile::remove(RecordPath());
    QFile::remove(QStringLiteral("config.ini"));
}

void TestWindowApp::cleanup()
{
    QVERIFY(!g_comm.m_bOpen);
    m_pty.reset();
}

bool TestWindowApp::RunWindow(const std::function<void(COrbexDlg&)>& drive)
{
    bool driven = false;
    bool timedOut = false;
    QTimer::singleShot(0, &m_app, [&] {
        auto* dialog = qobject_cast<COrbexDlg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        driven = true;
        QTimer::singleShot(kWindowTimeoutMs, dialog, [&, dialog] {
            timedOut = true;
            dialog->OnExit();
        });
        drive(*dialog);
        if (QTest::currentTestFailed())
            dialog->OnExit();
    });
    m_app.InitInstance();
    return driven && !timedOut;
}

void TestWindowApp::demoRecordsNothing_data()
{
    QTest::addColumn<bool>("demo");
    QTest::addColumn<int>("recordLines"); // the header and one per checked transmission
    QTest::newRow("a real port") << false << 2;
    QTest::newRow("the simulated module") << true << 0;
}

void TestWindowApp::demoRecordsNothing()
{
    QFETCH(bool, demo);
    QFETCH(int, recordLines);
    std::unique_ptr<DemoPort> demoPort;
    if (demo) {
        demoPort = std::make_unique<DemoPort>();
        QVERIFY2(demoPort->IsRunning(), qPrintable(demoPort->ErrorString()));
    }
    m_app.SetDemoComPort(demo ? DemoPort::kComNumber : 0);
    const bool ran = RunWindow([](COrbexDlg& dialog) {
        dialog.SetRunClock(std::make_shared<FakeRunClock>());
        dialog.SetErrorHelpFunction([] {});
        QTest::mouseClick(Button(dialog, IDOK), Qt::LeftButton);
        QVERIFY(g_comm.m_bOpen);
        QTest::mouseClick(Button(dialog, IDC_BTN_SHOW_SETTINGS), Qt::LeftButton);
        QVERIFY(dialog.AckTimerActive());
        dialog.OnTimer(module::kAckTimerId); // the check writes the transmission's line
        dialog.OnExit();
    });
    QVERIFY(ran);
    m_app.SetDemoComPort(0);
    demoPort.reset();
    QCOMPARE(RecordText().count("\r\n"), recordLines);
    QCOMPARE(QFile::exists(RecordPath()), recordLines > 0);
}

// The demo's COM1 is its own temporary port: a Setting in Port Setting holds for the demo's run
// and leaves the user's config.ini as it is, and the dialog's title says so.
void TestWindowApp::demoPortSettingSavesNothing_data()
{
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("savedPortLine"); // empty: config.ini stays as it was
    QTest::newRow("a real port") << false << "Port Setting" << QByteArray("PORT\t2\r\n");
    QTest::newRow("the simulated module")
        << true << "Port Setting (demo: this run only, not saved)" << QByteArray();
}

void TestWindowApp::demoPortSettingSavesNothing()
{
    QFETCH(bool, demo);
    QFETCH(QString, title);
    QFETCH(QByteArray, savedPortLine);
    const QByteArray before("PORT\t4\r\nBAUD\t7\r\n# the user's own\r\n");
    {
        QFile config(QStringLiteral("config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(before);
    }
    std::unique_ptr<DemoPort> demoPort;
    if (demo) {
        demoPort = std::make_unique<DemoPort>();
        QVERIFY2(demoPort->IsRunning(), qPrintable(demoPort->ErrorString()));
    }
    m_app.SetDemoComPort(demo ? DemoPort::kComNumber : 0);
    QString shownTitle;
    int portForTheRun = -1;
    const bool ran = RunWindow([&](COrbexDlg& dialog) {
        dialog.SetPortSettingSetup([](CPortSetting& setting) {
            setting.SetDiscovery([](QList<SSerInfo>& ports) {
                for (const char* name : {"Communications Port (COM1)", "USB Serial Port (COM3)"}) {
                    SSerInfo info;
                    info.friendlyName = QString::fromLatin1(name);
                    ports.append(info);
                }
            });
        });
        // Inside the dialog's own modal run: COM3, then Setting.
        QTimer::singleShot(0, &dialog, [&] {
            auto* setting = qobject_cast<CPortSetting*>(QApplication::activeModalWidget());
            if (!setting)
                return;
            shownTitle = setting->windowTitle();
            setting->m_cbPort->setCurrentIndex(1);
            QTest::mouseClick(setting->GetDlgItem(IDOK), Qt::LeftButton);
        });
        QTest::mouseClick(Button(dialog, IDC_BTN_PORT_SETTING), Qt::LeftButton);
        portForTheRun = dialog.m_settings.port;
        dialog.OnExit();
    });
    QVERIFY(ran);
    m_app.SetDemoComPort(0);
    demoPort.reset();
    QFile config(QStringLiteral("config.ini"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray after = config.readAll();
    if (savedPortLine.isEmpty())
        QCOMPARE(after, before);
    else
        QVERIFY2(after.startsWith(savedPortLine), after.constData());
    QCOMPARE(portForTheRun, 2); // the choice holds for this run either way
    QCOMPARE(shownTitle, title);
}

void TestWindowApp::signalStopsTheRunAndRecordsIt()
{
    // As the program starts the window: the stop's handlers first, then the window watches them.
    QVERIFY(cli::StopSignal::Install(true));
    m_app.SetStopDescriptor(cli::StopSignal::Descriptor());
    auto clock = std::make_shared<FakeRunClock>();
    QByteArray received;
    const bool ended = RunWindow([&](COrbexDlg& dialog) {
        dialog.SetRunClock(clock);
        QTest::mouseClick(Button(dialog, IDOK), Qt::LeftButton);
        QVERIFY(g_comm.m_bOpen);
        QVERIFY(!LocksLeft().isEmpty());
        dialog.OnFillDefaults();
        clock->HoldAt(12); // after the second command's second character
        QTest::mouseClick(Button(dialog, IDC_BTN_APPLY), Qt::LeftButton);
        QVERIFY(clock->WaitUntilHeld());
        QTRY_COMPARE((received += m_pty->Receive(0)), QByteArray("ORBEXPW03\nOR"));
        ::kill(::getpid(), SIGTERM);
    });
    QVERIFY2(ended, "the window stayed open after SIGTERM");
    QCOMPARE(cli::StopSignal::SignalNumber(), SIGTERM);
    // The window has gone, its run stopped where it was: nothing more went out.
    QVERIFY(!g_comm.m_bOpen);
    received += m_pty->Receive(50);
    QCOMPARE(received, QByteArray("ORBEXPW03\nOR"));
    // The run's record line lists the one command that went out whole.
    const QByteArray record = RecordText();
    QCOMPARE(record.count("\r\n"), 2);
    QVERIFY2(record.contains(",window,1,") && record.contains(",ORBEXPW03,stopped,"),
             record.constData());
    // The port was let go with its lock file.
    QTRY_VERIFY(g_comm.ClosesFinished());
    QCOMPARE(LocksLeft(), QStringList());
}

int main(int argc, char** argv)
{
    // The program's own application object: only one may exist, so the test runs inside it.
    COrbexApp app(argc, argv);
    TestWindowApp test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowapp.moc"
