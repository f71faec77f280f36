#include "app/COrbexDlg.h"

#include "dialog/CStaticPicture.h"
#include "dialog/ScrollbackView.h"
#include "help/CComErrorDlg.h"
#include "help/COrbexSetting.h"
#include "module/CommandBuilder.h"
#include "module/ConfigurationRun.h"
#include "module/Cp949.h"
#include "module/ModuleCommands.h"
#include "module/MonotonicClock.h"
#include "ports/CPortSetting.h"
#include "ports/SettingsFile.h"
#include "res/ResourceIds.h"
#include "run/PortDescription.h"
#include "run/RecordLine.h"
#include "run/Transmission.h"
#include "serial/CComm.h"
#include "serial/LineConfig.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

using namespace res;

namespace {

// The button's two texts and the messages of the connection.
constexpr char kConnectText[] = "Connect";
constexpr char kDisconnectText[] = "Disconnect";
constexpr char kRunNotStartedFormat[] = "The configuration could not start (%1). Nothing was sent.";
// Received bytes the watcher may hand over before the GUI thread has taken the earlier ones. One
// turn of the GUI thread takes them all, so this also bounds how long a key press or a timer
// waits behind a flood of received text (about 10 ms for 256 KiB).
constexpr int kHandOffBytes = 256 * 1024;
constexpr char kLinkLostFormat[] = "COM%lld was disconnected: the port has gone away.";
// A write the port did not take: the port, then why ("write failed: ...", "write timed out ...").
constexpr char kRunWriteFailedFormat[] =
    "COM%1: %2. The configuration stopped there: %3 of %4 commands went out.";
constexpr char kCommandWriteFailedFormat[] = "COM%1: %2. The command was not sent.";
// A pause of a fixed command that could not be made: why ("waiting failed: ...").
constexpr char kCommandStoppedFormat[] = "COM%1: %2. The command stopped there.";
constexpr char kTypedWriteFailedFormat[] = "COM%1: %2. The typed text was not sent.";
// After the Port Setting dialog's title where its choice is for this run alone.
constexpr char kThisRunOnlyNote[] = " (demo: this run only, not saved)";

// The field text and the list selection are read apart; a field that no longer shows the selected
// item's label counts as having no selection, so the box never sends an item it does not show.
ComboSelection SelectionOf(const QComboBox* combo)
{
    const QString text = combo->currentText();
    int index = combo->currentIndex();
    if (index >= 0 && combo->itemText(index) != text)
        index = -1;
    return {Cp949::ByteLength(text), index};
}

} // namespace

COrbexDlg::COrbexDlg(QWidget* parent)
    : CTemplateDialog(MainDialogTemplate(), parent),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_startThread([](std::function<void()> body) { return std::thread(std::move(body)); }),
      m_runClock(std::make_shared<MonotonicClock>())
{
    m_stopRun.Create();
    m_linkLostEvent.Create();
    SetRecordPath(ConfigurationRecord::DefaultPath());
    for (int size : {48, 32, 16})
        m_hIcon.addFile(IconPath(IDR_MAINFRAME, size), QSize(size, size));
    DoDataExchange();
    m_ackTimer.setInterval(module::kAckTimerMs);
    // A coarse timer may fire up to 5 % early, and a reply in that last stretch would be missed.
    m_ackTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_ackTimer, &QTimer::timeout, this, [this] { OnTimer(module::kAckTimerId); });
    BindMessageMap();
}

COrbexDlg::~COrbexDlg()
{
    // Neither the configuration worker nor the link's watcher may outlive the window they use.
    StopConfigThread();
    // A run or a check cut short by the window going away.
    m_record.EndAll(record::kStopped);
    g_comm.DetachReceiver(this);
}

void COrbexDlg::MessageBox(const QString& text, const QString& caption)
{
    if (m_messageBox) {
        m_messageBox(text, caption);
        return;
    }
    QMessageBox box(QMessageBox::Warning,
                    caption.isEmpty() ? QCoreApplication::applicationName() : caption, text,
                    QMessageBox::Ok, this);
    box.exec();
}

QUrl COrbexDlg::MakerSiteUrl()
{
    // The build setting holds a bare host name; the browser needs a scheme.
    return QUrl(QStringLiteral("http://") + QStringLiteral(ORBEX_MAKER_HOST));
}

void COrbexDlg::DoDataExchange()
{
    m_editSend = Item<QPlainTextEdit>(IDC_EDIT_SEND);
    m_dataExchange.BindText(m_strRecv, Item<ScrollbackView>(IDC_EDIT_RECV));
    m_dataExchange.BindText(m_strSend, m_editSend);
    m_editRecv = Item<ScrollbackView>(IDC_EDIT_RECV);
    m_btnPortSetting = Item<QPushButton>(IDC_BTN_PORT_SETTING);
    m_btnApply = Item<QPushButton>(IDC_BTN_APPLY);
    m_cbPower = Item<QComboBox>(IDC_CB_POWER);
    m_cbChannel = Item<QComboBox>(IDC_CB_CHANNEL);
    m_cbDataRate = Item<QComboBox>(IDC_CB_DATA_RATE);
    m_cbDataLength = Item<QComboBox>(IDC_CB_DATA_LENGTH);
    m_cbBaud = Item<QComboBox>(IDC_CB_BAUD);
    m_dataExchange.BindText(m_strId, Item<QLineEdit>(IDC_EDIT_ID));
    m_btnFactory = Item<QPushButton>(IDC_BTN_FACTORY);
    m_btnShowSettings = Item<QPushButton>(IDC_BTN_SHOW_SETTINGS);
    m_btnShowCommands = Item<QPushButton>(IDC_BTN_SHOW_COMMANDS);
}

// Control notifications and their handlers, in one table.
void COrbexDlg::BindMessageMap()
{
    connect(Item<QPushButton>(IDOK), &QPushButton::clicked, this, &COrbexDlg::OnConnectToggle);
    connect(Item<QPushButton>(IDC_BTN_PORT_SETTING), &QPushButton::clicked, this,
            &COrbexDlg::OnPortSetting);
    connect(Item<QPushButton>(IDC_BTN_SETTING_GUIDE), &QPushButton::clicked, this,
            &COrbexDlg::OnSettingGuide);
    connect(Item<QPushButton>(IDC_BTN_APPLY), &QPushButton::clicked, this,
            &COrbexDlg::OnApplySetting);
    connect(Item<QPushButton>(IDC_BTN_CLEAR_SEND), &QPushButton::clicked, this,
            &COrbexDlg::OnClearSend);
    connect(Item<QPushButton>(IDC_BTN_CLEAR_RECV), &QPushButton::clicked, this,
            &COrbexDlg::OnClearRecv);
    connect(Item<QPushButton>(IDC_BTN_FACTORY), &QPushButton::clicked, this,
            &COrbexDlg::OnFactoryDefault);
    connect(Item<QPushButton>(IDC_BTN_SHOW_SETTINGS), &QPushButton::clicked, this,
            &COrbexDlg::OnShowSettings);
    connect(Item<QPushButton>(IDC_BTN_SHOW_COMMANDS), &QPushButton::clicked, this,
            &COrbexDlg::OnShowCommands);
    for (int logo : {IDC_LOGO_1, IDC_LOGO_2, IDC_LOGO_3})
        connect(Item<CStaticPicture>(logo), &CStaticPicture::clicked, this,
                &COrbexDlg::OnLogoClicked);
    connect(Item<QPushButton>(IDC_BTN_FILL_DEFAULTS), &QPushButton::clicked, this,
            &COrbexDlg::OnFillDefaults);
    connect(Item<QPushButton>(IDCANCEL), &QPushButton::clicked, this, &COrbexDlg::OnExit);
}

bool COrbexDlg::OnInitDialog()
{
    UpdateData(false);
    setWindowIcon(m_hIcon);
    g_comm.m_hNotifyWnd = this;
    LoadPortSettings();
    if (m_portForThisRun > 0)
        m_settings.port = m_portForThisRun - 1;
    m_bPortOpen = false;
    m_editTrans.SubclassDlgItem(
        m_editSend, [this](const char* bytes, unsigned count) { return WriteTyped(bytes, count); });
    return true;
}

void COrbexDlg::LoadPortSettings()
{
    m_settings = SettingsFile(config_ini::kFileName).Load();
}

void COrbexDlg::SavePortSettings()
{
    // A save that cannot be done leaves the old file and stays silent; m_settings keep the choice.
    SettingsFile(config_ini::kFileName).Save(m_settings);
}

void COrbexDlg::OnSettingGuide()
{
    // A fresh guide for every showing; owned by the main window while it runs, released after.
    COrbexSetting guide(this);
    guide.DoModal();
}

void COrbexDlg::OnPortSetting()
{
    // One dialog per click, released when its run ends; config.ini is written only after Setting,
    // and never for a choice meant for this run alone.
    CPortSetting dialog(this);
    dialog.m_pMainDlg = this;
    dialog.SetMessageBox([this](QWidget*, const QString& text) { MessageBox(text); });
    const bool thisRunOnly = m_portSettingScope == PortSettingScope::ThisRun;
    if (thisRunOnly)
        dialog.setWindowTitle(dialog.windowTitle() + QLatin1String(kThisRunOnlyNote));
    if (m_portSettingSetup)
        m_portSettingSetup(dialog);
    if (dialog.DoModal() == IDOK && !thisRunOnly)
        SavePortSettings();
}

void COrbexDlg::OnApplySetting()
{
    if (m_bBusy)
        return;
    UpdateData(true);
    BuildCommandTable();
    // The run: busy first, so a second press finds it set; the worker of the last run has ended
    // or is about to (it clears nothing after handing the check to this thread).
    m_bBusy = true;
    if (m_configThread.joinable())
        m_configThread.join();
    // Without its stop the run could not be cut short when the window goes away.
    if (!m_stopRun.IsValid()) {
        if (!m_stopRun.Create()) {
            m_bBusy = false;
            MessageBox(QString::fromLatin1(kRunNotStartedFormat)
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        SetRecordPath(QString(m_record.Path())); // the record's waits end with the stop too
    }
    // A run that sends nothing configures nothing, so it leaves no line in the record. Its line
    // lists the commands as they go out.
    m_runRecordId = ConfigurationRun::Lines(m_commands).isEmpty() ? 0 : m_record.Begin(m_settings);
    try {
        m_configThread = m_startThread([this] { ConfigThreadProc(this); });
    } catch (const std::system_error& error) {
        // No worker, no run: nothing was sent and the next press may try again.
        m_record.Drop(m_runRecordId);
        m_bBusy = false;
        MessageBox(
            QString::fromLatin1(kRunNotStartedFormat).arg(QString::fromLocal8Bit(error.what())));
    }
}

unsigned COrbexDlg::ConfigThreadProc(COrbexDlg* dialog)
{
    dialog->TransmitCommandTable();
    return 0;
}

void COrbexDlg::TransmitCommandTable()
{
    // The transmission keeps the acknowledgement's rule: raised as it begins, cleared as each
    // command starts.
    Transmission transmission(g_comm, *m_runClock, m_stopRun.Descriptor(),
                              m_linkLostEvent.Descriptor(), &m_ack);
    const Transmission::Result result = transmission.Send(
        ConfigurationRun::Lines(m_commands), Transmission::Pacing::Run, {},
        [this](const QByteArray& line) { m_record.LineSent(m_runRecordId, line); });
    if (result.ending == Transmission::Ending::Stopped)
        return; // the window is going away: no check
    // The timer and the record belong to the GUI thread; busy ends there.
    QMetaObject::invokeMethod(
        this, [this, result] { EndRun(result); }, Qt::QueuedConnection);
}

void COrbexDlg::EndRun(const Transmission::Result& result)
{
    QString message;
    switch (result.ending) {
    case Transmission::Ending::Finished:
        SetAckTimer();
        m_record.Sent(m_runRecordId);
        break;
    case Transmission::Ending::WriteFailed:
    case Transmission::Ending::PauseFailed:
        // What did not go out needs no check: the run ends here, with its failure named (a
        // pause that could not be made, too: the run may not go on unpaced).
        m_record.End(m_runRecordId, result.ending == Transmission::Ending::WriteFailed
                                        ? record::kWriteFailed
                                        : record::kStopped);
        message = QString::fromLatin1(kRunWriteFailedFormat)
                      .arg(qint64{m_settings.port} + 1)
                      .arg(result.Error())
                      .arg(result.sent.size())
                      .arg(ConfigurationRun::Lines(m_commands).size());
        break;
    case Transmission::Ending::LinkLost:
        // The loss itself is told once, by OnCommLinkLost, which may have ended this line already.
        m_record.End(m_runRecordId, record::kPortLost);
        break;
    case Transmission::Ending::Stopped:
        break;
    }
    m_bBusy = false;
    if (!message.isEmpty())
        MessageBox(message);
}

void COrbexDlg::StopConfigThread()
{
    m_stopRun.Signal();
    if (m_configThread.joinable())
        m_configThread.join();
}

void COrbexDlg::SendFixedCommand(const char* line)
{
    const int recordId = m_record.Begin(m_settings);
    // On the window's own thread, with no stop: only the device going away cuts it short. Its
    // line clears the acknowledgement as it starts.
    Transmission transmission(g_comm, *m_runClock, -1, m_linkLostEvent.Descriptor(), &m_ack);
    const Transmission::Result result =
        transmission.Send({QByteArray(line)}, Transmission::Pacing::Fixed, {},
                          [&](const QByteArray& sent) { m_record.LineSent(recordId, sent); });
    switch (result.ending) {
    case Transmission::Ending::Finished:
    case Transmission::Ending::Stopped:
        SetAckTimer();
        m_record.Sent(recordId);
        break;
    case Transmission::Ending::WriteFailed:
        // Not sent, so nothing to check: the failure is named instead of the error help.
        m_record.End(recordId, record::kWriteFailed);
        MessageBox(QString::fromLatin1(kCommandWriteFailedFormat)
                       .arg(qint64{m_settings.port} + 1)
                       .arg(result.Error()));
        break;
    case Transmission::Ending::PauseFailed:
        m_record.End(recordId, record::kStopped);
        MessageBox(QString::fromLatin1(kCommandStoppedFormat)
                       .arg(qint64{m_settings.port} + 1)
                       .arg(result.Error()));
        break;
    case Transmission::Ending::LinkLost:
        m_record.End(recordId, record::kPortLost); // OnCommLinkLost says so, once
        break;
    }
}

int COrbexDlg::WriteTyped(const char* bytes, unsigned count)
{
    const serial::WriteOutcome outcome = g_comm.WriteAll(bytes, count);
    if (outcome.IsWritten()) {
        m_typedWriteFailed = false;
        return 1;
    }
    // One message for a failure, not one per character typed while it lasts; a device gone is
    // told by OnCommLinkLost.
    if (outcome.How() != serial::WriteOutcome::Ending::DeviceGone && outcome.IsFailure() &&
        !m_typedWriteFailed) {
        m_typedWriteFailed = true;
        const QString text = QString::fromLatin1(kTypedWriteFailedFormat)
                                 .arg(qint64{m_settings.port} + 1)
                                 .arg(outcome.Describe());
        // After the key has been dealt with, not inside its handling.
        QMetaObject::invokeMethod(
            this, [this, text] { MessageBox(text); }, Qt::QueuedConnection);
    }
    return 0;
}

void COrbexDlg::OnFactoryDefault()
{
    SendFixedCommand(module::kFactoryDefaultLine);
}

void COrbexDlg::OnShowSettings()
{
    SendFixedCommand(module::kShowSettingsLine);
}

void COrbexDlg::OnShowCommands()
{
    SendFixedCommand(module::kShowCommandsLine);
}

void COrbexDlg::SetAckTimer()
{
    m_ackTimer.start();
}

void COrbexDlg::OnTimer(int id)
{
    if (id != module::kAckTimerId)
        return;
    m_ackTimer.stop(); // one check per arming
    const bool answered = m_ack.Answered();
    m_record.Checked(answered);
    if (answered)
        return;
    if (m_showErrorHelp) {
        m_showErrorHelp();
        return;
    }
    CComErrorDlg help(this);
    help.DoModal();
}

void COrbexDlg::BuildCommandTable()
{
    ModuleSelections selections;
    selections.power = SelectionOf(m_cbPower);
    selections.channel = SelectionOf(m_cbChannel);
    selections.dataRate = SelectionOf(m_cbDataRate);
    selections.id = CommandBuilder::IdBytes(m_strId);
    selections.dataLength = SelectionOf(m_cbDataLength);
    selections.baud = SelectionOf(m_cbBaud);
    CommandBuilder::Build(m_commands, selections);
}

void COrbexDlg::OnFillDefaults()
{
    m_cbPower->setCurrentIndex(module::kDefaultPowerIndex);
    m_cbChannel->setCurrentIndex(module::kDefaultChannelIndex);
    m_cbDataRate->setCurrentIndex(module::kDefaultDataRateIndex);
    m_strId = QString::fromLatin1(module::kDefaultId);
    m_cbDataLength->setCurrentIndex(module::kDefaultDataLengthIndex);
    m_cbBaud->setCurrentIndex(module::kDefaultBaudIndex);
    UpdateData(false);
}

void COrbexDlg::OnLogoClicked()
{
    m_openUrl(MakerSiteUrl());
}

LineConfig* COrbexDlg::MakeLineConfig(LineConfig* config) const
{
    return ::MakeLineConfig(m_settings, config);
}

void COrbexDlg::OnConnectToggle()
{
    UpdateData(true);
    if (!m_bPortOpen) {
        LineConfig config;
        {
            // What an earlier link handed over and the window has not taken belongs to it.
            std::scoped_lock lock(m_handOffMutex);
            m_handedOver.clear();
        }
        m_linkLostEvent.Drain(); // an earlier link's loss
        const bool opened = g_comm.OpenPort(MakeLineConfig(&config)) == 1;
        {
            // The new link hands over from here on: the earlier one's watcher has ended.
            std::scoped_lock lock(m_handOffMutex);
            m_handOffDropped = false;
        }
        if (!opened) {
            MessageBox(g_comm.LastOpenFailure().Text(qint64{m_settings.port} + 1));
            return;
        }
        m_bPortOpen = true;
        // Discovery walks the device tree: once per connection, not once per transmission. The
        // device is the one opened, whatever its comN link names later.
        PortDescription port(LineRequest{m_settings, {}});
        port.SetOpenedDevice(g_comm.OpenedDevice());
        m_record.SetPort(std::move(port));
        m_recvText.Reset(); // a new session: no half character from the last one
        m_typedWriteFailed = false;
        Item<QPushButton>(IDOK)->setText(QString::fromLatin1(kDisconnectText));
        m_strSend.clear();
        m_strRecv.Clear();
        m_editSend->setReadOnly(false);
        m_editRecv->setReadOnly(false);
        m_editSend->setFocus(Qt::OtherFocusReason);
        m_btnPortSetting->setEnabled(false);
        for (QPushButton* button : {m_btnApply, m_btnFactory, m_btnShowSettings, m_btnShowCommands})
            button->setEnabled(true);
    } else {
        if (g_comm.m_bOpen)
            g_comm.ClosePort();
        m_bPortOpen = false;
        m_record.SetPort(std::nullopt);
        Item<QPushButton>(IDOK)->setText(QString::fromLatin1(kConnectText));
        m_editSend->setReadOnly(true);
        m_editRecv->setReadOnly(true);
        m_btnPortSetting->setEnabled(true);
        for (QPushButton* button : {m_btnApply, m_btnFactory, m_btnShowSettings, m_btnShowCommands})
            button->setEnabled(false);
    }
    UpdateData(false);
}

void COrbexDlg::OnExit()
{
    if (g_comm.m_bOpen)
        OnConnectToggle();
    // Ends the dialog with IDCANCEL, as the framework's cancel does.
    CTemplateDialog::reject();
}

void COrbexDlg::OnStopRequest()
{
    // Every modal run ends, this window's and any message box or dialog open over it, and none
    // starts again; the window's destructor then stops the worker and writes the record lines of
    // what was under way as stopped, as when the window is closed during a run.
    m_stopRun.Signal();
    QCoreApplication::exit(IDCANCEL);
}

void COrbexDlg::OnClose()
{
    m_ackTimer.stop();
    if (g_comm.m_bOpen)
        g_comm.ClosePort();
}

void COrbexDlg::closeEvent(QCloseEvent* event)
{
    OnClose();
    // The default handling: a visible dialog is cancelled, which is Exit.
    QDialog::closeEvent(event);
}

void COrbexDlg::reject()
{
    OnExit();
}

int COrbexDlg::OnCommReceived(int count)
{
    // No more than the buffer holds, whatever the count says; 0 or less takes nothing.
    const int taken = std::clamp(count, 0, int(g_comm.m_rxBuffer.size()));
    TakeReceived(g_comm.m_rxBuffer.data(), taken);
    return 0;
}

void COrbexDlg::TakeReceived(const char* bytes, qsizetype count)
{
    const QString chunk = m_recvText.Decode(bytes, count);

    // Towards the members. The Receive pane and m_strRecv are one text, so it needs no reading.
    m_strSend = m_editSend->toPlainText();
    m_strId = Item<QLineEdit>(IDC_EDIT_ID)->text();

    // The text remembers the token wherever it appeared since the pane was last cleared: in what
    // it holds now, typed or received, or in lines the scrollback limit has dropped.
    const ScrollbackText::Change change = m_strRecv.Append(chunk);
    m_ack.Received(m_strRecv.HeldToken());

    // Towards the controls: the Send pane and the ID box hold what was just read; the Receive
    // pane shows its beginning, as a rewrite would.
    m_editRecv->Appended(change);
    // It belongs to every transmission whose record line is not written yet.
    m_record.Received(chunk);
}

void COrbexDlg::OnClearSend()
{
    m_strSend.clear();
    UpdateData(false);
}

void COrbexDlg::OnClearRecv()
{
    m_strRecv.Clear();
    UpdateData(false);
}

void COrbexDlg::OnCommLinkLost()
{
    // A report about an earlier open, or one already dealt with, changes nothing.
    if (!m_bPortOpen || !g_comm.m_bOpen || !g_comm.LinkLost())
        return;
    OnConnectToggle();
    m_record.EndAll(record::kPortLost);
    MessageBox(QString::asprintf(kLinkLostFormat, qint64{m_settings.port} + 1));
}

void COrbexDlg::CommReceived(int count)
{
    if (QThread::currentThread() == m_handOff.thread()) {
        OnCommReceived(count);
        return;
    }
    // The bytes are copied before this returns, so m_rxBuffer is never shared; the GUI thread
    // takes them in order, however many reads one of its turns covers.
    const int taken = std::clamp(count, 0, int(g_comm.m_rxBuffer.size()));
    std::unique_lock lock(m_handOffMutex);
    m_handOffRoom.wait(lock, [this] {
        return m_handedOver.size() < qsizetype{kHandOffBytes} || m_handOffDropped;
    });
    if (m_handOffDropped)
        return;
    m_handedOver.append(g_comm.m_rxBuffer.data(), taken);
    if (m_handOffPosted)
        return;
    m_handOffPosted = true;
    lock.unlock();
    QMetaObject::invokeMethod(
        &m_handOff, [this] { TakeHandedOver(); }, Qt::QueuedConnection);
}

void COrbexDlg::TakeHandedOver()
{
    QByteArray bytes;
    {
        std::scoped_lock lock(m_handOffMutex);
        bytes.swap(m_handedOver);
        m_handOffPosted = false;
    }
    m_handOffRoom.notify_all();
    if (!bytes.isEmpty())
        TakeReceived(bytes.constData(), bytes.size());
}

void COrbexDlg::CommLinkLost()
{
    // A transmission under way wakes at once (on the worker, or the window's own thread).
    m_linkLostEvent.Signal();
    QMetaObject::invokeMethod(this, &COrbexDlg::OnCommLinkLost, Qt::QueuedConnection);
}

void COrbexDlg::CommMessageBox(const QString& text, const QString& caption)
{
    if (QThread::currentThread() == thread()) {
        MessageBox(text, caption);
        return;
    }
    // Shown by the GUI thread; the caller goes on at once, so nothing can wait on a modal box.
    QMetaObject::invokeMethod(
        this, [this, text, caption] { MessageBox(text, caption); }, Qt::QueuedConnection);
}

void COrbexDlg::CommAbandonPending()
{
    // The closed link's bytes are dropped, and a watcher waiting for room goes on and ends.
    {
        std::scoped_lock lock(m_handOffMutex);
        m_handedOver.clear();
        m_handOffDropped = true;
    }
    m_handOffRoom.notify_all();
}

void COrbexDlg::SetRecordPath(const QString& path)
{
    // Another program's lock on the record is waited for on the window's clock, off the window's
    // thread, and only briefly once the window goes away or is asked to stop.
    m_record.SetRecord(path, *m_runClock, m_stopRun.Descriptor());
}

void COrbexDlg::SetRunClock(std::shared_ptr<RunClock> clock)
{
    m_runClock = std::move(clock);
    SetRecordPath(QString(m_record.Path()));
}

void COrbexDlg::SetScrollbackLines(qsizetype lines)
{
    m_strRecv.SetLimits(lines, lines > 0 ? ScrollbackText::kDefaultByteLimit : 0);
}
