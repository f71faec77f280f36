// The main window: the module selections, the configuration buttons, the two terminal panes and
// the connection buttons. It holds the state the other parts of the program share.
#pragma once

#include "app/CTemplateDialog.h"
#include "app/DataExchange.h"
#include "module/CommandTable.h"
#include "serial/PortSettings.h"

#include <QIcon>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

class COrbexDlg : public CTemplateDialog {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    explicit COrbexDlg(QWidget* parent = nullptr);
    ~COrbexDlg() override;

    // Replaces what opens the maker's site (the desktop's browser by default).
    void SetUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    static QUrl MakerSiteUrl();

    // Data exchange: three texts, the panes and the ID box.
    void UpdateData(bool saveAndValidate) { m_dataExchange.UpdateData(saveAndValidate); }

    // config.ini in the working directory: load at start, save after the Port Setting dialog.
    void LoadPortSettings();
    void SavePortSettings();

    // Handlers.
    void OnApplySetting();
    void OnFillDefaults();
    void OnLogoClicked();

    void BuildCommandTable();

    // Shared state, in the order the rest of the program knows it.
    QPlainTextEdit* m_editSend = nullptr;
    CommandTable m_commands;
    PortSettings m_settings;
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bAckSeen{false};
    bool m_bPortOpen = false;
    QIcon m_hIcon;
    QString m_strRecv;
    QString m_strSend;
    QPlainTextEdit* m_editRecv = nullptr;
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

private:
    void DoDataExchange();
    void BindMessageMap();

    DataExchange m_dataExchange;
    UrlOpener m_openUrl;
};
