#include "ports/CPortSetting.h"

#include "ports/DiscoveryError.h"
#include "ports/ListSerialPorts.h"
#include "res/ResourceIds.h"
#include "serial/PortMap.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <limits>

using namespace res;

namespace {

// The items of the baud box and the rate codes they stand for; the rate table's codes 0
// (1,200 bit/s) and 7 (56,000 bit/s) have no item.
constexpr std::array<int, 9> kBaudCodeOfItem{1, 2, 3, 4, 5, 6, 8, 9, 10};
constexpr int kBaudFallbackItem = 7; // "115,200 bps", for a code without an item
// The other boxes' items are their codes.
constexpr std::array<int, 2> kDataBitCodes{0, 1};    // "7 bit", "8 bit"
constexpr std::array<int, 2> kStopBitCodes{0, 1};    // "1", "2"
constexpr std::array<int, 4> kFlowCodes{0, 1, 2, 3}; // "None", "DTR/DSR", "RTS/CTS", "XON/XOFF"

const QString kPortPrefix = QStringLiteral("COM");

const char kPortMessage[] = "Port must be selected!\n";
const char kBaudMessage[] = "Baud Rate must be selected!\n";
const char kDataBitMessage[] = "Data Bit must be selected!\n";
const char kStopBitMessage[] = "Stop Bit must be selected!\n";
const char kFlowMessage[] = "Flow Control must be selected!\n";

// A port name counts for the search text ("COM3") when it holds that text, not as the start of a
// longer number ("COM33"), somewhere after its first character.
bool NameCounts(const QString& name, const QString& searchText)
{
    for (qsizetype at = name.indexOf(searchText); at >= 0; at = name.indexOf(searchText, at + 1)) {
        const qsizetype next = at + searchText.size();
        if (next < name.size() && name[next].isDigit())
            continue;
        return at > 0;
    }
    return false;
}

// The leading integer of a text, read as atoi reads it: blanks skipped, an optional sign, the
// digits up to the first other character, 0 when there are none. Saturates instead of overflowing.
qint64 LeadingInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    constexpr qint64 kCap = std::numeric_limits<int>::max();
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(kCap + 1, value * 10 + (text[i].unicode() - u'0'));
    return negative ? -value : value;
}

void SelectCode(QComboBox* box, int code, int count)
{
    if (code >= 0 && code < count) {
        box->setCurrentIndex(code);
    } else {
        box->setCurrentIndex(-1);
        box->clearEditText();
    }
}

// Typing into a box drops its selected item and keeps the typed text, so Setting never stores an
// item the box no longer shows.
void DropSelectionOnTyping(QComboBox* box)
{
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, [box](const QString& text) {
        if (box->currentIndex() < 0)
            return;
        const int cursor = box->lineEdit()->cursorPosition();
        box->setCurrentIndex(-1);
        box->setEditText(text);
        box->lineEdit()->setCursorPosition(cursor);
    });
}

// The selected item, or -1 when there is none or the field shows other text than its label:
// the field text and the list selection are read apart, and a box never stores an item it does
// not show, however its text came to differ.
int ShownSelection(const QComboBox* box)
{
    const int index = box->currentIndex();
    return index >= 0 && box->itemText(index) == box->currentText() ? index : -1;
}

void ShowWarning(QWidget* owner, const QString& text)
{
    QMessageBox::warning(owner, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

} // namespace

CPortSetting::CPortSetting(QWidget* parent)
    : CTemplateDialog(PortSettingTemplate(), parent),
      m_discover([](QList<SSerInfo>& ports) { ListSerialPorts(ports); }), m_messageBox(ShowWarning)
{
    DoDataExchange();
    BindMessageMap();
    for (QComboBox* box : {m_cbPort, m_cbBaudRate, m_cbDataBit, m_cbStopBit, m_cbFlowControl})
        DropSelectionOnTyping(box);
}

void CPortSetting::DoDataExchange()
{
    m_cbPort = Item<QComboBox>(IDC_CB_PORT);
    m_cbBaudRate = Item<QComboBox>(IDC_CB_BAUD_RATE);
    m_cbDataBit = Item<QComboBox>(IDC_CB_DATA_BIT);
    m_cbStopBit = Item<QComboBox>(IDC_CB_STOP_BIT);
    m_cbFlowControl = Item<QComboBox>(IDC_CB_FLOW_CONTROL);
}

// Control notifications and their handlers. Esc and the close box end the dialog through reject.
void CPortSetting::BindMessageMap()
{
    connect(Item<QPushButton>(IDOK), &QPushButton::clicked, this, &CPortSetting::OnSetting);
    connect(Item<QPushButton>(IDCANCEL), &QPushButton::clicked, this, &CPortSetting::reject);
}

PortSettings* CPortSetting::Settings() const
{
    return m_pMainDlg ? &m_pMainDlg->HeldPortSettings() : nullptr;
}

bool CPortSetting::OnInitDialog()
{
    const PortSettings settings = Settings() ? *Settings() : PortSettings{};
    FillPorts(QStringLiteral("COM%1").arg(qint64(settings.port) + 1));

    const auto baudItem = std::find(kBaudCodeOfItem.begin(), kBaudCodeOfItem.end(), settings.baud);
    m_cbBaudRate->setCurrentIndex(baudItem == kBaudCodeOfItem.end()
                                      ? kBaudFallbackItem
                                      : int(baudItem - kBaudCodeOfItem.begin()));
    SelectCode(m_cbDataBit, settings.dataBit, int(kDataBitCodes.size()));
    SelectCode(m_cbStopBit, settings.stopBit, int(kStopBitCodes.size()));
    SelectCode(m_cbFlowControl, settings.flow, int(kFlowCodes.size()));
    return true;
}

// Lists the discovered ports by their friendly names and selects the last that counts for the
// search text. A discovery that fails is reported, and the list stays empty.
void CPortSetting::FillPorts(const QString& searchText)
{
    QList<SSerInfo> ports;
    try {
        m_discover(ports);
    } catch (const DiscoveryError& error) {
        ports.clear();
        m_messageBox(isVisible() ? this : parentWidget(), error.text());
    }

    m_cbPort->clear();
    m_cbPort->clearEditText();
    int selected = -1;
    for (const SSerInfo& port : ports) {
        m_cbPort->addItem(port.friendlyName);
        if (NameCounts(port.friendlyName, searchText))
            selected = m_cbPort->count() - 1;
    }
    m_cbPort->setCurrentIndex(selected);
    if (selected < 0)
        m_cbPort->clearEditText();
}

CPortSetting::Check CPortSetting::CheckPort() const
{
    const int index = ShownSelection(m_cbPort);
    if (m_cbPort->currentText().isEmpty() || index < 0)
        return {};
    const QString item = m_cbPort->itemText(index);
    const qsizetype at = item.indexOf(kPortPrefix);
    if (at < 0)
        return {};
    const qint64 number = LeadingInteger(QStringView(item).mid(at + kPortPrefix.size()));
    // A number the port map cannot open would wrap around in the line configuration.
    if (number <= 0 || number > PortMap::kMaxComNumber)
        return {};
    return {true, int(number - 1)};
}

CPortSetting::Check CPortSetting::CheckItem(const QComboBox* box, std::span<const int> codes)
{
    if (box->currentText().isEmpty())
        return {};
    const int index = ShownSelection(box);
    if (index < 0)
        return {true, std::nullopt}; // typed text only: the setting keeps its value
    if (std::size_t(index) >= codes.size())
        return {};
    return {true, codes[std::size_t(index)]};
}

void CPortSetting::OnSetting()
{
    // The boxes in the fixed order Port, Baud Rate, Data Bit, Stop Bit, Flow Control.
    static constexpr std::int32_t PortSettings::*kFields[] = {
        &PortSettings::port, &PortSettings::baud, &PortSettings::dataBit, &PortSettings::stopBit,
        &PortSettings::flow};
    static constexpr const char* kMessages[] = {kPortMessage, kBaudMessage, kDataBitMessage,
                                                kStopBitMessage, kFlowMessage};
    enum class Pass { Check, Store };

    QString message; // starts empty at every press: messages never pile up
    bool allValid = true;
    PortSettings* settings = Settings();
    for (const Pass pass : {Pass::Check, Pass::Store}) {
        const Check checks[] = {
            CheckPort(),
            CheckItem(m_cbBaudRate, kBaudCodeOfItem),
            CheckItem(m_cbDataBit, kDataBitCodes),
            CheckItem(m_cbStopBit, kStopBitCodes),
            CheckItem(m_cbFlowControl, kFlowCodes),
        };
        for (std::size_t i = 0; i < std::size(checks); ++i) {
            if (pass == Pass::Check && !checks[i].valid) {
                message += QLatin1String(kMessages[i]);
                allValid = false;
            } else if (pass == Pass::Store && settings && checks[i].value) {
                settings->*kFields[i] = *checks[i].value;
            }
        }
        if (pass == Pass::Check && !allValid) {
            m_messageBox(this, message);
            return;
        }
    }
    accept();
}
