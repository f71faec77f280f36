#include "dialog/DataExchange.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

void DataExchange::BindText(QString& member, QLineEdit* control)
{
    m_bindings.push_back({&member, [control] { return control->text(); },
                          [control](const QString& text) { control->setText(text); }});
}

void DataExchange::BindText(QString& member, QPlainTextEdit* control)
{
    m_bindings.push_back({&member, [control] { return control->toPlainText(); },
                          [control](const QString& text) { control->setPlainText(text); }});
}

void DataExchange::BindText(QString& member, QComboBox* control)
{
    m_bindings.push_back({&member, [control] { return control->currentText(); },
                          [control](const QString& text) { control->setEditText(text); }});
}

void DataExchange::UpdateData(bool saveAndValidate)
{
    for (const Binding& binding : m_bindings) {
        if (saveAndValidate) {
            *binding.member = binding.read();
        } else if (binding.read() != *binding.member) {
            binding.write(*binding.member);
        }
    }
}
