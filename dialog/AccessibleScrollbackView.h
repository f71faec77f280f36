// How screen readers read a ScrollbackView: an editable text with its caret, selection and lines,
// as Qt's own text edits offer theirs. The view draws its own lines, so Qt knows none of this.
#pragma once

#include <QAccessibleWidget>

class ScrollbackView;

class AccessibleScrollbackView : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleScrollbackView(ScrollbackView* view);

    // Makes Qt ask here for the interface of every ScrollbackView; once per process.
    static void InstallFactory();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    // The text is the view's whole content: its viewport and scroll bars are not told apart.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // Offsets count UTF-16 units of the whole text, line breaks included.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    // Lines (and paragraphs, which are lines here) are found without making the whole text; a
    // line holds its line break. Other boundaries are Qt's own.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    ScrollbackView* View() const;
    // The line with this index as a screen reader takes it, or an empty text when there is none.
    QString LineText(qsizetype line, int* startOffset, int* endOffset) const;
};
