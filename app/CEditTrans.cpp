#include "app/CEditTrans.h"

#include "module/Cp949.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <array>
#include <cstring>

namespace {

constexpr unsigned kCarriageReturn = 13;

// Keys that the dialog or the editor handle without typing a character.
bool TypesNothing(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return true;
    default:
        return key.text().isEmpty();
    }
}

} // namespace

CEditTrans::CEditTrans(QObject* parent) : QObject(parent) {}

void CEditTrans::SubclassDlgItem(QPlainTextEdit* pane, Write write)
{
    if (m_pane)
        m_pane->removeEventFilter(this);
    m_pane = pane;
    m_write = std::move(write);
    m_pane->installEventFilter(this);
}

bool CEditTrans::OnChar(unsigned charCode, unsigned, unsigned)
{
    std::array<char, 10> buffer{};
    if (charCode == kCarriageReturn) {
        buffer[0] = 0x0A; // line feed first, then carriage return
        buffer[1] = 0x0D;
    } else {
        buffer[0] = static_cast<char>(charCode & 0xFF);
    }
    const auto length = static_cast<unsigned>(strnlen(buffer.data(), buffer.size()));
    if (length > 0 && m_write)
        return m_write(buffer.data(), length) > 0;
    return true;
}

void CEditTrans::SendTyped(const QString& text)
{
    // A character the port did not take ends the text there: the rest would only fail (or wait)
    // the same way.
    for (const QChar c : text) {
        if (c == QLatin1Char('\r')) {
            if (!OnChar(kCarriageReturn, 1, 0))
                return;
            continue;
        }
        // A double-byte character goes out as two characters of one byte each.
        for (const char byte : Cp949::Encode(QString(c)))
            if (!OnChar(static_cast<unsigned char>(byte), 1, 0))
                return;
    }
}

bool CEditTrans::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pane) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!TypesNothing(*key))
                SendTyped(key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                              ? QStringLiteral("\r")
                              : key->text());
        } else if (event->type() == QEvent::InputMethod) {
            SendTyped(static_cast<QInputMethodEvent*>(event)->commitString());
        }
    }
    return QObject::eventFilter(watched, event); // the pane shows the character itself
}
