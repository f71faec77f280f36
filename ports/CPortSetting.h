// The "Port Setting" dialog: the port from those found on this machine, and the baud rate, data
// bits, stop bits and flow control. Its choices reach the main window's settings only when all
// five boxes hold a valid choice.
#pragma once

#include "dialog/CTemplateDialog.h"
#include "ports/PortSettingsHolder.h"
#include "ports/SSerInfo.h"

#include <QList>
#include <functional>
#include <optional>
#include <span>

class QComboBox;
struct PortSettings;

class CPortSetting : public CTemplateDialog {
    Q_OBJECT
public:
    // Fills the list with the ports of the machine; may raise a DiscoveryError.
    using Discovery = std::function<void(QList<SSerInfo>&)>;
    // Shows one message to the user and returns when it has been read.
    using MessageBox = std::function<void(QWidget* owner, const QString& text)>;

    explicit CPortSetting(QWidget* parent = nullptr);

    // The system's discovery and a warning box unless replaced (tests replace both).
    void SetDiscovery(Discovery discovery) { m_discover = std::move(discovery); }
    void SetMessageBox(MessageBox messageBox) { m_messageBox = std::move(messageBox); }

    // The Setting button: checks all five boxes, then stores them and closes, or reports.
    void OnSetting();

    PortSettingsHolder* m_pMainDlg =
        nullptr; // whose settings are read at start and written on Setting
    QComboBox* m_cbPort = nullptr;
    QComboBox* m_cbBaudRate = nullptr;
    QComboBox* m_cbDataBit = nullptr;
    QComboBox* m_cbStopBit = nullptr;
    QComboBox* m_cbFlowControl = nullptr;

protected:
    bool OnInitDialog() override;

private:
    // One box's verdict: invalid, valid with a code to store, or valid with nothing to store.
    struct Check {
        bool valid = false;
        std::optional<int> value;
    };

    void DoDataExchange();
    void BindMessageMap();
    PortSettings* Settings() const;

    void FillPorts(const QString& searchText);
    Check CheckPort() const;
    static Check CheckItem(const QComboBox* box, std::span<const int> codes);

    Discovery m_discover;
    MessageBox m_messageBox;
};
