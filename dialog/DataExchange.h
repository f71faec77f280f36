// Copies bound control texts into QString members and back, as a dialog's data exchange does.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class ScrollbackText;
class ScrollbackView;

class DataExchange {
public:
    // Bindings run in the order they were made.
    void BindText(QString& member, QLineEdit* control);
    void BindText(QString& member, QPlainTextEdit* control);
    void BindText(QString& member, QComboBox* control);
    // The pane shows the member itself, so the exchange copies nothing: towards the control it
    // only shows what the member holds now, the caret and view staying where they can.
    void BindText(ScrollbackText& member, ScrollbackView* control);

    // true: control texts into the members; false: members into the controls. A control whose
    // text already equals its member is not rewritten, so its caret and view stay where they are.
    void UpdateData(bool saveAndValidate);

private:
    struct Binding {
        std::function<void()> save;
        std::function<void()> load;
    };
    template <typename Control, typename Read, typename Write>
    void BindQString(QString& member, Control* control, Read read, Write write);
    std::vector<Binding> m_bindings;
};
