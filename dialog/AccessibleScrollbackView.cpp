/*
 * Exposes a ScrollbackView to assistive technology through Qt's accessibility interfaces.
 * InstallFactory registers Factory once, and Factory makes one of these for each ScrollbackView
 * that Qt asks about. Clients work in flat character offsets, while the view works in line and
 * column positions, so every method converts between the two with the text's Offset and
 * PositionAt. Line and paragraph requests are answered here through LineText; other boundaries go
 * to Qt's default, which works from text(). At most one selection exists, the span between the
 * view's anchor and its caret.
 */
#include "dialog/AccessibleScrollbackView.h"

#include "dialog/ScrollbackView.h"

#include <algorithm>
#include <limits>

namespace {

// A paragraph is answered as one scrollback line, the same as a line.
bool IsLineBoundary(QAccessible::TextBoundaryType type)
{
    return type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary;
}

// A null return lets Qt fall back on its other factories; the qobject_cast guards against another
// class that reports the same name.
QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ScrollbackView"))
        if (auto* view = qobject_cast<ScrollbackView*>(object))
            return new AccessibleScrollbackView(view);
    return nullptr;
}

} // namespace

AccessibleScrollbackView::AccessibleScrollbackView(ScrollbackView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

void AccessibleScrollbackView::InstallFactory()
{
    // A function-local static runs its initialiser only once, even across threads, so repeated
    // calls never install the factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    Q_UNUSED(installed);
}

ScrollbackView* AccessibleScrollbackView::View() const
{
    // The static_cast holds because the only constructor takes a ScrollbackView.
    return static_cast<ScrollbackView*>(widget());
}

void* AccessibleScrollbackView::interface_cast(QAccessible::InterfaceType type)
{
    // Without this, clients would not find the text interface this class implements.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State AccessibleScrollbackView::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    // readOnly and editable come from the same flag, so they are always opposite.
    state.readOnly = View()->isReadOnly();
    state.editable = !View()->isReadOnly();
    return state;
}

QString AccessibleScrollbackView::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return View()->toPlainText();
    return QAccessibleWidget::text(type);
}

void AccessibleScrollbackView::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const ScrollbackView* view = View();
    // With no selection or an index other than 0, both offsets stay 0.
    if (selectionIndex != 0 || !view->HasSelection())
        return;
    const ScrollbackText& text = view->Text();
    *startOffset = ScrollbackView::ToInt(text.Offset(std::min(view->m_anchor, view->m_caret)));
    *endOffset = ScrollbackView::ToInt(text.Offset(std::max(view->m_anchor, view->m_caret)));
}

int AccessibleScrollbackView::selectionCount() const
{
    return View()->HasSelection() ? 1 : 0;
}

void AccessibleScrollbackView::addSelection(int startOffset, int endOffset)
{
    // One selection at most: a new one takes the place of the old.
    setSelection(0, startOffset, endOffset);
}

void AccessibleScrollbackView::removeSelection(int selectionIndex)
{
    // Collapsing the selection onto the caret removes it but leaves the caret where it was.
    if (selectionIndex == 0)
        View()->Select(View()->m_caret, View()->m_caret);
}

void AccessibleScrollbackView::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const ScrollbackText& text = View()->Text();
    View()->Select(text.PositionAt(startOffset), text.PositionAt(endOffset));
}

int AccessibleScrollbackView::cursorPosition() const
{
    return ScrollbackView::ToInt(View()->CaretPosition());
}

void AccessibleScrollbackView::setCursorPosition(int position)
{
    View()->MoveCaret(View()->Text().PositionAt(position), false);
}

QString AccessibleScrollbackView::text(int startOffset, int endOffset) const
{
    const ScrollbackText& text = View()->Text();
    // An empty or reversed range gives an empty string.
    if (endOffset <= startOffset)
        return {};
    return text.Text(text.PositionAt(startOffset), text.PositionAt(endOffset));
}

QString AccessibleScrollbackView::LineText(qsizetype line, int* startOffset, int* endOffset) const
{
    const ScrollbackText& text = View()->Text();
    // Line -1, from textBeforeOffset on the first line, and LineCount, from textAfterOffset on the
    // last, both land here and give -1, -1.
    if (line < 0 || line >= text.LineCount() || text.Length() == 0) {
        *startOffset = *endOffset = -1;
        return {};
    }
    const qsizetype start = text.Offset({line, 0});
    const bool last = line + 1 == text.LineCount();
    QString content = text.Line(line) + (last ? QString() : QStringLiteral("\n"));
    *startOffset = ScrollbackView::ToInt(start);
    *endOffset = ScrollbackView::ToInt(start + content.size());
    return content;
}

QString AccessibleScrollbackView::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                               int* startOffset, int* endOffset) const
{
    if (!IsLineBoundary(type))
        return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
    // An offset equal to the length is allowed: it is the caret after the last character.
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return LineText(View()->Text().PositionAt(offset).line, startOffset, endOffset);
}

QString AccessibleScrollbackView::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                                   int* startOffset, int* endOffset) const
{
    if (!IsLineBoundary(type))
        return QAccessibleTextInterface::textBeforeOffset(offset, type, startOffset, endOffset);
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return LineText(View()->Text().PositionAt(offset).line - 1, startOffset, endOffset);
}

QString AccessibleScrollbackView::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                                  int* startOffset, int* endOffset) const
{
    if (!IsLineBoundary(type))
        return QAccessibleTextInterface::textAfterOffset(offset, type, startOffset, endOffset);
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return LineText(View()->Text().PositionAt(offset).line + 1, startOffset, endOffset);
}

int AccessibleScrollbackView::characterCount() const
{
    return ScrollbackView::ToInt(View()->Text().Length());
}

QRect AccessibleScrollbackView::characterRect(int offset) const
{
    const ScrollbackView* view = View();
    // The view gives the rectangle in viewport coordinates, and clients expect screen coordinates,
    // so only its corner is mapped and its size is kept.
    const QRect inViewport = view->CharacterRect(view->Text().PositionAt(offset));
    return {view->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size()};
}

int AccessibleScrollbackView::offsetAtPoint(const QPoint& point) const
{
    const ScrollbackView* view = View();
    const QPoint inViewport = view->viewport()->mapFromGlobal(point);
    // A point outside the viewport, even if it lies over the widget's frame, has no offset.
    if (!view->viewport()->rect().contains(inViewport))
        return -1;
    return ScrollbackView::ToInt(view->Text().Offset(view->PositionAt(inViewport)));
}

void AccessibleScrollbackView::scrollToSubstring(int startIndex, int endIndex)
{
    ScrollbackView* view = View();
    // The start is made visible last, so the scroll that stands at the end is the one for the
    // start.
    view->EnsureVisible(view->Text().PositionAt(endIndex));
    view->EnsureVisible(view->Text().PositionAt(startIndex));
}

QString AccessibleScrollbackView::attributes(int offset, int* startOffset, int* endOffset) const
{
    // One font and colour throughout.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    // No attributes at all, reported over the whole text so a client asks only once.
    return {};
}
