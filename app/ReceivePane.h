// Appends received text to the Receive data pane without reading or replacing what it holds, and
// notices when anyone else (the user, a data exchange) changes the pane.
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

class ReceivePane : public QObject {
    Q_OBJECT
public:
    explicit ReceivePane(QPlainTextEdit* pane, QObject* parent = nullptr);

    // Adds text at the end, then shows the pane from the beginning with the caret there, as if
    // the whole text had been written anew. The document holds the text at once; the pane's
    // scroll range and picture follow within one frame, however many appends came meanwhile.
    void Append(const QString& text);

    // Whether the pane changed other than by Append since the last call of MarkInSync.
    bool ChangedElsewhere() const { return m_changedElsewhere; }
    void MarkInSync() { m_changedElsewhere = false; }

    // How long appended text may wait for the pane's layout and painting.
    static constexpr int kFrameMs = 16;

private:
    void OnContentsChange(int position, int removed, int added);
    // Brings the scroll range and the picture up to date with everything appended so far.
    void ShowAppended();

    QPointer<QPlainTextEdit> m_pane;
    QTimer m_frame;
    bool m_appending = false;
    bool m_changedElsewhere = false;
};
