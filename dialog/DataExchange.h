// Copies bound control texts into QString members and back, as a dialog's data exchange does.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QComboBox;

class DataExchange {
public:
    // Bindings run in the order they were made.
    void BindText(QString& member, QLineEdit* control);
    void BindText(QString& member, QPlainTextEdit* control);
    void BindText(QString& member, QComboBox* control);

    // true: control texts into the members; false: members into the controls. A control whose
    // text already equals its member is not rewritten, so its caret and view stay where they are.
    void UpdateData(bool saveAndValidate);

private:
    struct Binding {
        QString* member;
        std::function<QString()> read;
        std::function<void(const QString&)> write;
    };
    std::vector<Binding> m_bindings;
};
