// A multi-line text pane over a ScrollbackText: it lays out and paints only the lines in view,
// so a pane holding a million lines costs no more to show than one holding ten. Editable as a
// plain text edit unless read-only; selection, Select All and Copy work either way. Screen readers
// read it as a plain text edit (AccessibleScrollbackView): its text, caret, selection and changes.
#pragma once

#include "dialog/ScrollbackText.h"

#include <QAbstractScrollArea>
#include <QTimer>

class ScrollbackView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ScrollbackView(QWidget* parent = nullptr);

    // The text shown; the view keeps its own until given another, which must outlive it.
    void SetText(ScrollbackText* text);
    ScrollbackText& Text() { return *m_text; }
    const ScrollbackText& Text() const { return *m_text; }

    // Text appended to Text() by its owner: the caret goes to the beginning and the view shows
    // the beginning, as after the whole text had been written anew. Scroll range and picture
    // follow within one frame, however many appends came meanwhile.
    void Appended(const ScrollbackText::Change& change);
    // Text() was replaced by its owner: caret and view at the beginning, repainted.
    void Reset();
    // Text() may have changed in any way: caret and view stay where they can, repainted.
    void Refresh();

    // As a plain text edit names them.
    QString toPlainText() const { return m_text->ToString(); }
    void setPlainText(const QString& text);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // The caret as an offset into toPlainText(), and the selected text.
    qsizetype CaretPosition() const { return m_text->Offset(m_caret); }
    QString SelectedText() const { return m_text->Text(m_anchor, m_caret); }
    void SelectAll();
    void Copy() const;
    // The first line in view.
    qsizetype TopLine() const;

    // How long appended text may wait for painting, and for the scroll range alone.
    static constexpr int kFrameMs = 16;
    static constexpr int kScrollRangeMs = 100;

    // An offset into the text as screen readers count it, in an int.
    static int ToInt(qsizetype offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    friend class AccessibleScrollbackView;
    using Position = ScrollbackText::Position;

    int LineHeight() const;
    int VisibleRows() const;
    void ShowFrame();
    void UpdateScrollRanges();
    void ScheduleFrame(bool repaint);
    Position PositionAt(const QPoint& point) const;
    int ColumnX(const QString& line, qsizetype column) const;
    void MoveCaret(Position position, bool select);
    // Selects from anchor to caret, and shows the caret.
    void Select(Position anchor, Position caret);
    void EnsureCaretVisible();
    void EnsureVisible(Position position);
    // Where a character is drawn, in the viewport's coordinates (a blank's width past a line's
    // end).
    QRect CharacterRect(Position position) const;
    void Insert(const QString& text);
    void DeleteSelection();
    bool HasSelection() const { return m_anchor != m_caret; }

    // Tells screen readers what changed, so they can speak it: text appended by the owner, text
    // changed in any other way (told whole), and the caret and selection.
    void ReportAppended(const ScrollbackText::Change& change);
    void ReportReplaced();
    void ReportCaret(Position caretBefore, Position anchorBefore);
    void MarkReported();
    bool ReportedUpToDate() const;

    // Takes the caret and selection where they stand, and tells screen readers where they went
    // at the end of the scope that moves them.
    class CaretReport {
    public:
        explicit CaretReport(ScrollbackView& view)
            : m_view(view), m_caret(view.m_caret), m_anchor(view.m_anchor)
        {
        }
        ~CaretReport() { m_view.ReportCaret(m_caret, m_anchor); }
        CaretReport(const CaretReport&) = delete;
        CaretReport& operator=(const CaretReport&) = delete;

    private:
        ScrollbackView& m_view;
        const Position m_caret;
        const Position m_anchor;
    };

    ScrollbackText m_ownText{{}};
    ScrollbackText* m_text = &m_ownText;
    Position m_caret;
    Position m_anchor;
    bool m_readOnly = false;
    bool m_repaintDue = false;
    QTimer m_frame;
    // The text as screen readers were last told of it.
    const ScrollbackText* m_reportedText = nullptr;
    quint64 m_reportedRevision = 0;
    qsizetype m_reportedLength = 0;
};
