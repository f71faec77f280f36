// The main window: the module selections, the configuration buttons, the two terminal panes and
// the connection buttons. It holds the state the other parts of the program share.
#pragma once

#include "app/CEditTrans.h"
#include "dialog/CTemplateDialog.h"
#include "dialog/DataExchange.h"
#include "dialog/ScrollbackText.h"
#include "module/CommandTable.h"
#include "module/ConfigurationRun.h"
#include "module/ModuleCommands.h"
#include "module/RunClock.h"
#include "module/TerminalText.h"
#include "ports/PortSettingsHolder.h"
#include "run/Acknowledgement.h"
#include "run/PendingRecord.h"
#include "run/Transmission.h"
#include "serial/CommReceiver.h"
#include "serial/EventFd.h"
#include "serial/PortSettings.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QIcon>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CPortSetting;
struct LineConfig;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class ScrollbackView;

class COrbexDlg : public CTemplateDialog, public CommReceiver, public PortSettingsHolder {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    explicit COrbexDlg(QWidget* parent = nullptr);
    ~COrbexDlg() override;

    // Shows one message box: OK button, exclamation icon, the caption or else the executable's
    // name as title. A modal QMessageBox unless replaced (tests record the texts instead).
    using MessageBoxFunction = std::function<void(const QString& text, const QString& caption)>;
    void SetMessageBoxFunction(MessageBoxFunction show) { m_messageBox = std::move(show); }
    void MessageBox(const QString& text, const QString& caption = {});

    // Replaces how the error help is shown (a modal CComErrorDlg by default).
    void SetErrorHelpFunction(std::function<void()> show) { m_showErrorHelp = std::move(show); }

    // Replaces how the configuration worker is started (a std::thread by default); tests make it
    // fail. May throw std::system_error as std::thread does.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;
    void SetThreadStarter(ThreadStarter start) { m_startThread = std::move(start); }

    // Replaces the clock that the run's pauses and the fixed commands' pacing wait on (the
    // monotonic clock by default); set before the first transmission. Tests give one that
    // returns at once.
    void SetRunClock(std::shared_ptr<RunClock> clock);

    // Replaces what opens the maker's site (the desktop's browser by default).
    void SetUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    static QUrl MakerSiteUrl();
    // Prepares every Port Setting dialog before it runs (tests give it their own port list).
    using PortSettingSetup = std::function<void(CPortSetting&)>;
    void SetPortSettingSetup(PortSettingSetup setup) { m_portSettingSetup = std::move(setup); }

    // The Receive pane keeps at most this many lines (and ScrollbackText::kDefaultByteLimit
    // bytes); 0 keeps everything. Set before the window opens.
    void SetScrollbackLines(qsizetype lines);

    // Data exchange: three texts, the panes and the ID box.
    void UpdateData(bool saveAndValidate) { m_dataExchange.UpdateData(saveAndValidate); }

    // For this run only, connect to this COM number whatever config.ini names (demo mode);
    // set before the window opens. Nothing is saved for it.
    void UseComPortForThisRun(int comNumber) { m_portForThisRun = comNumber; }

    // Where the Port Setting dialog's "Setting" puts its choice: into config.ini as well (the
    // default), or into this run alone (the demo, which leaves config.ini as it is; the dialog's
    // title says so).
    enum class PortSettingScope { ConfigIni, ThisRun };
    void SetPortSettingScope(PortSettingScope scope) { m_portSettingScope = scope; }

    // Where every run and fixed command is recorded (the user's record file by default); an
    // empty path records nothing.
    void SetRecordPath(const QString& path);

    // config.ini in the working directory: load at start, save after the Port Setting dialog.
    void LoadPortSettings();
    void SavePortSettings();

    // Handlers.
    void OnPortSetting();
    void OnSettingGuide();
    void OnApplySetting();
    void OnClearSend();
    void OnClearRecv();
    void OnFactoryDefault();
    void OnShowSettings();
    void OnShowCommands();
    void OnTimer(int id);
    void OnFillDefaults();
    void OnLogoClicked();
    void OnConnectToggle();
    void OnExit();
    void OnClose();
    // The program is asked to stop (SIGTERM, Ctrl+C, a hang-up): the window closes at once, a
    // run under way stops at its next character and is recorded as stopped, the port is let go.
    void OnStopRequest();
    // The watcher's hand-off: the first `count` bytes of g_comm.m_rxBuffer are new.
    int OnCommReceived(int count);
    // The device went away while connected: back to disconnected, panes as they are.
    void OnCommLinkLost();

    // The port settings as the line configuration for OpenPort; returns config.
    LineConfig* MakeLineConfig(LineConfig* config) const;

    // The serial link reports here (see CommReceiver); the hand-off runs on the GUI thread.
    void CommReceived(int count) override;
    void CommLinkLost() override;
    void CommMessageBox(const QString& text, const QString& caption) override;
    void CommAbandonPending() override;
    // The Port Setting dialog reads and writes m_settings.
    PortSettings& HeldPortSettings() override { return m_settings; }

    void BuildCommandTable();

    // A configuration run on its worker thread: every non-empty slot, paced, then the check.
    static unsigned ConfigThreadProc(COrbexDlg* dialog);
    void TransmitCommandTable();
    // Arms the acknowledgement check; re-arming restarts the full second.
    void SetAckTimer();
    bool AckTimerActive() const { return m_ackTimer.isActive(); }

    // Shared state, in the order the rest of the program knows it.
    QPlainTextEdit* m_editSend = nullptr; // its typing goes through m_editTrans
    CEditTrans m_editTrans;
    CommandTable m_commands;
    PortSettings m_settings;
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bAckSeen{false};
    bool m_bPortOpen = false;
    QIcon m_hIcon;
    // The Receive pane's text itself: the pane shows it, and it remembers the token.
    ScrollbackText m_strRecv{QByteArray(module::kAckToken)};
    QString m_strSend;
    ScrollbackView* m_editRecv = nullptr;
    QPushButton* m_btnPortSetting = nullptr;
    QPushButton* m_btnApply = nullptr;
    QComboBox* m_cbPower = nullptr;
    QComboBox* m_cbChannel = nullptr;
    QComboBox* m_cbDataRate = nullptr;
    QComboBox* m_cbDataLength = nullptr;
    QComboBox* m_cbBaud = nullptr;
    QString m_strId;
    QPushButton* m_btnFactory = nullptr;
    QPushButton* m_btnShowSettings = nullptr;
    QPushButton* m_btnShowCommands = nullptr;

protected:
    bool OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;
    // Esc and the default close handling end up here: Exit.
    void reject() override;

private:
    void DoDataExchange();
    void BindMessageMap();
    void SendFixedCommand(const char* line);
    // GUI thread, the worker's last word: the check armed, or the failure that ended the run named.
    void EndRun(const Transmission::Result& result);
    // A typed character to the port: 1 when it went out, 0 when not (the rest of what was typed
    // with it is then not sent); a failure is told once until a typed character goes out again.
    int WriteTyped(const char* bytes, unsigned count);
    void StopConfigThread();

    DataExchange m_dataExchange;
    UrlOpener m_openUrl;
    MessageBoxFunction m_messageBox;
    std::function<void()> m_showErrorHelp;

    // Received bytes into the Receive pane, the members and the pending records.
    void TakeReceived(const char* bytes, qsizetype count);
    // GUI thread: everything the watcher has handed over since the last time.
    void TakeHandedOver();

    TerminalText m_recvText;

    QTimer m_ackTimer; // timer 1001, one check per arming
    // The run engine's rule over m_bAckSeen, for runs, fixed commands, received text and check.
    Acknowledgement m_ack{m_bAckSeen};

    std::thread m_configThread;
    ThreadStarter m_startThread;
    std::shared_ptr<RunClock> m_runClock;
    EventFd m_stopRun;       // signalled once, when the window goes away: the run's pauses end
    EventFd m_linkLostEvent; // signalled when the link's device goes away; drained at Connect
    // Receives only the watcher's hand-offs, so pending ones can be dropped without touching
    // anything else queued for the window.
    QObject m_handOff;
    // The watcher's bytes on their way to the GUI thread: one posted call takes all that came
    // meanwhile. A watcher finding it full waits, and further bytes wait in the port's queue.
    std::mutex m_handOffMutex;
    std::condition_variable m_handOffRoom;
    QByteArray m_handedOver;       // guarded by m_handOffMutex
    bool m_handOffPosted = false;  // guarded by m_handOffMutex
    bool m_handOffDropped = false; // guarded by m_handOffMutex: the closed link's bytes go
    PortSettingSetup m_portSettingSetup;
    int m_portForThisRun = 0; // a COM number, 0 for the one config.ini names
    PortSettingScope m_portSettingScope = PortSettingScope::ConfigIni;
    PendingRecord m_record;
    int m_runRecordId = 0;           // the record line of the configuration run under way
    bool m_typedWriteFailed = false; // a typed character's write failed and was told
};
