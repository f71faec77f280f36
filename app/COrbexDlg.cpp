#include "app/COrbexDlg.h"

#include "app/CStaticPicture.h"
#include "module/CommandBuilder.h"
#include "module/Cp949.h"
#include "module/ModuleCommands.h"
#include "ports/SettingsFile.h"
#include "res/ResourceIds.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace res;

namespace {

ComboSelection SelectionOf(const QComboBox* combo)
{
    return {Cp949::ByteLength(combo->currentText()), combo->currentIndex()};
}

} // namespace

COrbexDlg::COrbexDlg(QWidget* parent)
    : CTemplateDialog(MainDialogTemplate(), parent),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    for (int size : {48, 32, 16})
        m_hIcon.addFile(IconPath(IDR_MAINFRAME, size), QSize(size, size));
    DoDataExchange();
    BindMessageMap();
}

COrbexDlg::~COrbexDlg() = default;

QUrl COrbexDlg::MakerSiteUrl()
{
    // The build setting holds a bare host name; the browser needs a scheme.
    return QUrl(QStringLiteral("http://") + QStringLiteral(ORBEX_MAKER_HOST));
}

void COrbexDlg::DoDataExchange()
{
    m_editSend = Item<QPlainTextEdit>(IDC_EDIT_SEND);
    m_dataExchange.BindText(m_strRecv, Item<QPlainTextEdit>(IDC_EDIT_RECV));
    m_dataExchange.BindText(m_strSend, m_editSend);
    m_editRecv = Item<QPlainTextEdit>(IDC_EDIT_RECV);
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
    connect(Item<QPushButton>(IDC_BTN_APPLY), &QPushButton::clicked, this,
            &COrbexDlg::OnApplySetting);
    for (int logo : {IDC_LOGO_1, IDC_LOGO_2, IDC_LOGO_3})
        connect(Item<CStaticPicture>(logo), &CStaticPicture::clicked, this,
                &COrbexDlg::OnLogoClicked);
    connect(Item<QPushButton>(IDC_BTN_FILL_DEFAULTS), &QPushButton::clicked, this,
            &COrbexDlg::OnFillDefaults);
    connect(Item<QPushButton>(IDCANCEL), &QPushButton::clicked, this, &COrbexDlg::reject);
}

bool COrbexDlg::OnInitDialog()
{
    UpdateData(false);
    setWindowIcon(m_hIcon);
    LoadPortSettings();
    m_bPortOpen = false;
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

void COrbexDlg::OnApplySetting()
{
    if (m_bBusy)
        return;
    UpdateData(true);
    BuildCommandTable();
}

void COrbexDlg::BuildCommandTable()
{
    ModuleSelections selections;
    selections.power = SelectionOf(m_cbPower);
    selections.channel = SelectionOf(m_cbChannel);
    selections.dataRate = SelectionOf(m_cbDataRate);
    selections.id = Cp949::Encode(m_strId);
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
