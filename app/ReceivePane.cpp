#include "app/ReceivePane.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>

ReceivePane::ReceivePane(QPlainTextEdit* pane, QObject* parent) : QObject(parent), m_pane(pane)
{
    connect(m_pane->document(), &QTextDocument::contentsChange, this,
            &ReceivePane::OnContentsChange);
    m_frame.setSingleShot(true);
    m_frame.setInterval(kFrameMs);
    connect(&m_frame, &QTimer::timeout, this, &ReceivePane::ShowAppended);
}

void ReceivePane::Append(const QString& text)
{
    if (!m_pane || text.isEmpty())
        return;
    QTextDocument* document = m_pane->document();
    {
        // The layout's notices make the pane measure its last lines for the scroll range and
        // repaint itself; for a stream of hand-offs once per frame is enough (ShowAppended).
        // The document itself, and so the pane's text, takes the text now.
        const QSignalBlocker quiet(document->documentLayout());
        // Received text is not the user's typing: it is never undone, and keeps no undo record.
        const bool undo = document->isUndoRedoEnabled();
        document->setUndoRedoEnabled(false);
        m_appending = true;
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        end.insertText(text);
        m_appending = false;
        document->setUndoRedoEnabled(undo);
    }
    if (!m_frame.isActive())
        m_frame.start();

    const QTextCursor caret = m_pane->textCursor();
    if (caret.position() != 0 || caret.hasSelection())
        m_pane->moveCursor(QTextCursor::Start);
    m_pane->horizontalScrollBar()->setValue(0);
    m_pane->verticalScrollBar()->setValue(0);
}

void ReceivePane::ShowAppended()
{
    if (!m_pane)
        return;
    QAbstractTextDocumentLayout* layout = m_pane->document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    emit layout->update();
}

void ReceivePane::OnContentsChange(int, int removed, int added)
{
    if (!m_appending && (removed > 0 || added > 0))
        m_changedElsewhere = true;
}
