// Appends received text to the Receive data pane without reading or replacing what it holds, and
// notices when anyone else (the user, a data exchange) changes the pane.
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>

class ReceivePane : public QObject {
    Q_OBJECT
public:
    explicit ReceivePane(QPlainTextEdit* pane, QObject* parent = nullptr);

    // Adds text at the end, then shows the pane from the beginning with the caret there, as if
    // the whole text had been written anew.
    void Append(const QString& text);

    // Whether the pane changed other than by Append since the last call of MarkInSync.
    bool ChangedElsewhere() const { return m_changedElsewhere; }
    void MarkInSync() { m_changedElsewhere = false; }

private:
    void OnContentsChange(int position, int removed, int added);

    QPointer<QPlainTextEdit> m_pane;
    bool m_appending = false;
    bool m_changedElsewhere = false;
};
