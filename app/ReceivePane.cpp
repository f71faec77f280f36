#include "app/ReceivePane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

ReceivePane::ReceivePane(QPlainTextEdit* pane, QObject* parent) : QObject(parent), m_pane(pane)
{
    connect(m_pane->document(), &QTextDocument::contentsChange, this,
            &ReceivePane::OnContentsChange);
}

void ReceivePane::Append(const QString& text)
{
    if (!m_pane || text.isEmpty())
        return;
    m_appending = true;
    QTextCursor end(m_pane->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    m_appending = false;

    m_pane->moveCursor(QTextCursor::Start);
    m_pane->horizontalScrollBar()->setValue(0);
    m_pane->verticalScrollBar()->setValue(0);
}

void ReceivePane::OnContentsChange(int, int removed, int added)
{
    if (!m_appending && (removed > 0 || added > 0))
        m_changedElsewhere = true;
}
