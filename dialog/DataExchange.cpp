/*
 * Each BindText records a save and load closure pair, and UpdateData runs every pair in one
 * direction. The closures hold a reference to the member and the control pointer, so both must
 * outlive this exchange.
 */
#include "dialog/DataExchange.h"

#include "dialog/ScrollbackView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

template <typename Control, typename Read, typename Write>
void DataExchange::BindQString(QString& member, Control* control, Read read, Write write)
{
    m_bindings.push_back({[&member, control, read] { member = (control->*read)(); },
                          [&member, control, read, write] {
                              // The text is read once more at load time so that an equal text
                              // skips the write.
                              if ((control->*read)() != member)
                                  (control->*write)(member);
                          }});
}

void DataExchange::BindText(QString& member, QLineEdit* control)
{
    BindQString(member, control, &QLineEdit::text, &QLineEdit::setText);
}

void DataExchange::BindText(QString& member, QPlainTextEdit* control)
{
    BindQString(member, control, &QPlainTextEdit::toPlainText, &QPlainTextEdit::setPlainText);
}

void DataExchange::BindText(QString& member, QComboBox* control)
{
    BindQString(member, control, &QComboBox::currentText, &QComboBox::setEditText);
}

void DataExchange::BindText(ScrollbackText& member, ScrollbackView* control)
{
    // From here on the pane reads the member directly. Saving copies nothing, so its closure is
    // empty. Loading only asks the pane to refresh from the member.
    control->SetText(&member);
    m_bindings.push_back({[] {}, [control] { control->Refresh(); }});
}

void DataExchange::UpdateData(bool saveAndValidate)
{
    for (const Binding& binding : m_bindings) {
        if (saveAndValidate)
            binding.save();
        else
            binding.load();
    }
}
