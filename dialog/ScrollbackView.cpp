/*
 * Paints a ScrollbackText as a scrolling text pane, turns keys and mouse points into positions in
 * it, and edits it through ScrollbackText::Replace. Appends made by the text's owner are gathered
 * by one single-shot timer: ScheduleFrame picks the nearest due time, and ShowFrame then updates
 * the scroll ranges and repaints if a repaint was asked for. The vertical scroll bar counts lines
 * and the horizontal one counts pixels, and painting reads both on every frame. m_reportedText,
 * m_reportedRevision and m_reportedLength record what screen readers were last told. Changes are
 * told in pieces only when they follow straight on from that record, and the whole text is told
 * otherwise. Every method that moves the caret or anchor makes a CaretReport first, so the move is
 * told when the method returns.
 */
#include "dialog/ScrollbackView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>

namespace {

constexpr int kMarginPx = 4; // around the text, as a plain text edit's document margin
// How much of a line is decoded for painting, per pixel of width up to the view's right edge:
// enough for the narrowest characters, so a very long line costs no more than a short one.
constexpr qsizetype kBytesPerPixel = 4;

// Changes are told only while a screen reader listens: what they cost then is left out otherwise.
bool Listening()
{
    return QAccessible::isActive();
}

void ReportInserted(QObject* view, qsizetype at, const QString& text)
{
    // Qt's accessibility events take int offsets, so ToInt clamps larger offsets to the int
    // maximum.
    QAccessibleTextInsertEvent event(view, ScrollbackView::ToInt(at), text);
    QAccessible::updateAccessibility(&event);
}

void ReportRemoved(QObject* view, qsizetype at, const QString& text)
{
    QAccessibleTextRemoveEvent event(view, ScrollbackView::ToInt(at), text);
    QAccessible::updateAccessibility(&event);
}

// Text the limits dropped is no longer there to tell: as Qt's own text edits do, blanks of its
// length stand for it.
void ReportDropped(QObject* view, qsizetype length)
{
    if (length > 0)
        ReportRemoved(view, 0, QString(length, u' '));
}

} // namespace

// paintEvent fills the damaged rectangle with Base itself, so Qt need not clear the background
// first (opaque paint, no auto-fill).
ScrollbackView::ScrollbackView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // One vertical step is one line, because the scroll bar value is the top line's index.
    verticalScrollBar()->setSingleStep(1);
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &ScrollbackView::ShowFrame);
    UpdateScrollRanges();
    // The empty text the view starts with counts as already told, so its first change can be
    // reported in pieces.
    MarkReported();
}

void ScrollbackView::SetText(ScrollbackText* text)
{
    // A null pointer returns the view to its own text, and Reset then tells screen readers the
    // whole text, since m_reportedText no longer matches.
    m_text = text ? text : &m_ownText;
    Reset();
}

void ScrollbackView::setPlainText(const QString& text)
{
    m_text->SetText(text);
    Reset();
}

void ScrollbackView::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    viewport()->update();
}

int ScrollbackView::LineHeight() const
{
    // Kept at least 1, so the row arithmetic elsewhere never divides by zero.
    return std::max(1, fontMetrics().height());
}

int ScrollbackView::VisibleRows() const
{
    // The rows that fit inside the margins, at least 1; a 100 px viewport with 15 px lines gives
    // (100 - 8) / 15 = 6.
    return std::max(1, (viewport()->height() - 2 * kMarginPx) / LineHeight());
}

qsizetype ScrollbackView::TopLine() const
{
    return verticalScrollBar()->value();
}

void ScrollbackView::Appended(const ScrollbackText::Change& change)
{
    // Text below the view, with the view standing where it stood, needs no painting.
    const bool moved = TopLine() != 0 || horizontalScrollBar()->value() != 0 || HasSelection() ||
                       m_caret != Position{};
    // The row just past the last full one counts as visible, since it may be partly shown. Dropped
    // lines move every line up, and any change of view or caret forces a repaint.
    const bool visible =
        change.dropped > 0 || change.firstChanged <= TopLine() + VisibleRows() || moved;
    // The text change is told before the caret move, so the caret offset is read against text the
    // reader already has.
    ReportAppended(change);
    const CaretReport caretReport(*this);
    m_caret = m_anchor = Position{};
    if (moved) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    // When nothing in view changed, only the scroll range is due, which can wait kScrollRangeMs.
    ScheduleFrame(visible);
}

void ScrollbackView::Reset()
{
    // Everything is redone at once here, so a pending frame would only repeat the work.
    m_frame.stop();
    m_repaintDue = false;
    ReportReplaced();
    const CaretReport caretReport(*this);
    m_caret = m_anchor = Position{};
    UpdateScrollRanges();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void ScrollbackView::Refresh()
{
    ReportReplaced();
    const CaretReport caretReport(*this);
    // The text may have shrunk, so the caret and anchor are pulled back inside it.
    m_caret = m_text->Clamp(m_caret);
    m_anchor = m_text->Clamp(m_anchor);
    UpdateScrollRanges();
    viewport()->update();
}

void ScrollbackView::ScheduleFrame(bool repaint)
{
    // A repaint request stays due until ShowFrame runs, even if a later call asks only for the
    // range.
    m_repaintDue = m_repaintDue || repaint;
    const int due = m_repaintDue ? kFrameMs : kScrollRangeMs;
    // The timer restarts only if it would fire later than needed, so a steady stream of appends
    // cannot keep pushing the frame back. A range-only timer with 80 ms left is restarted at 16 ms
    // once a repaint is due; with 10 ms left it is left alone.
    if (!m_frame.isActive() || m_frame.remainingTime() > due)
        m_frame.start(due);
}

void ScrollbackView::ShowFrame()
{
    UpdateScrollRanges();
    if (m_repaintDue)
        viewport()->update();
    m_repaintDue = false;
}

void ScrollbackView::UpdateScrollRanges()
{
    const int rows = VisibleRows();
    const qsizetype lines = m_text->LineCount();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(rows);
    // The highest top line puts the last line on the bottom row: 10 lines and 6 rows give 4. The
    // value is clamped to the range of int.
    vertical->setRange(0, int(std::min<qsizetype>(std::max<qsizetype>(lines - rows, 0),
                                                  std::numeric_limits<int>::max())));
    // The width is estimated from the longest line's UTF-8 byte count, so no line has to be
    // decoded. The extra average character leaves room for the caret past the end of a line.
    const qsizetype width = m_text->LongestLineBytes() * fontMetrics().averageCharWidth() +
                            2 * kMarginPx + fontMetrics().averageCharWidth();
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
    horizontal->setRange(
        0, int(std::min<qsizetype>(std::max<qsizetype>(width - viewport()->width(), 0),
                                   std::numeric_limits<int>::max())));
}

void ScrollbackView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPalette& colors = palette();
    painter.fillRect(event->rect(), colors.brush(QPalette::Base));
    painter.setPen(colors.color(QPalette::Text));
    const QFontMetrics metrics = fontMetrics();
    const int height = LineHeight();
    const int left = kMarginPx - horizontalScrollBar()->value();
    const qsizetype top = TopLine();
    // Each row is decoded only as far as the right edge of the viewport, plus a line height. At
    // scroll 0, width 800 and height 16, that is 4 * 816 = 3264 bytes, however long the line is.
    const qsizetype decodeBytes =
        kBytesPerPixel * (horizontalScrollBar()->value() + viewport()->width() + height);
    const Position selFrom = std::min(m_anchor, m_caret);
    const Position selTo = std::max(m_anchor, m_caret);
    // Only the rows that meet the damaged rectangle are drawn; rows past the last line stop the
    // loop.
    const int firstRow = std::max(0, (event->rect().top() - kMarginPx) / height);
    const int lastRow = (event->rect().bottom() - kMarginPx) / height;
    for (int row = firstRow; row <= lastRow; ++row) {
        const qsizetype line = top + row;
        if (line >= m_text->LineCount())
            break;
        const QString text = m_text->LineStart(line, decodeBytes);
        const int y = kMarginPx + row * height;
        painter.drawText(QPoint(left, y + metrics.ascent()), text);
        // A selected row is drawn twice: first in the text colour, then over a highlight band with
        // the text redrawn in the highlighted colour, clipped to that band.
        if (HasSelection() && line >= selFrom.line && line <= selTo.line) {
            const int from = line == selFrom.line ? ColumnX(text, selFrom.column) : 0;
            // Rows before the selection's last row extend a blank's width past their end, to show
            // that the line break is selected.
            const int to = line == selTo.line ? ColumnX(text, selTo.column)
                                              : ColumnX(text, text.size()) +
                                                    metrics.horizontalAdvance(QLatin1Char(' '));
            const QRect band(left + from, y, to - from, height);
            painter.fillRect(band, colors.brush(QPalette::Highlight));
            painter.save();
            painter.setClipRect(band);
            painter.setPen(colors.color(QPalette::HighlightedText));
            painter.drawText(QPoint(left, y + metrics.ascent()), text);
            painter.restore();
        }
        // The caret is a one-pixel bar, drawn only while the pane is editable and has focus.
        if (!m_readOnly && hasFocus() && line == m_caret.line)
            painter.fillRect(QRect(left + ColumnX(text, m_caret.column), y, 1, height),
                             colors.brush(QPalette::Text));
    }
}

int ScrollbackView::ColumnX(const QString& line, qsizetype column) const
{
    // QString::left clamps, so a column past the end measures the whole line.
    return fontMetrics().horizontalAdvance(line.left(column));
}

ScrollbackView::Position ScrollbackView::PositionAt(const QPoint& point) const
{
    // Negative y maps to row 0, and Clamp keeps the line inside the text.
    const qsizetype row = std::max(0, (point.y() - kMarginPx)) / LineHeight();
    Position position{TopLine() + row, 0};
    position = m_text->Clamp(position);
    const QString line = m_text->Line(position.line);
    const int x = point.x() - kMarginPx + horizontalScrollBar()->value();
    // The first column whose left edge lies beyond x, less one, rounded to the nearer edge.
    qsizetype low = 0;
    qsizetype high = line.size();
    while (low < high) {
        // Rounding middle upwards ensures that low = middle always makes progress, so the search
        // ends.
        const qsizetype middle = (low + high + 1) / 2;
        if (ColumnX(line, middle) <= x)
            low = middle;
        else
            high = middle - 1;
    }
    // With column edges at 0, 8 and 16 px and x = 13, the search gives column 1. Because 13 is
    // nearer to 16 than to 8, the result becomes column 2.
    if (low < line.size()) {
        const int before = ColumnX(line, low);
        const int after = ColumnX(line, low + 1);
        if (x - before > after - x)
            ++low;
    }
    position.column = low;
    return position;
}

void ScrollbackView::MoveCaret(Position position, bool select)
{
    // Without select, the anchor collapses onto the new caret and the selection empties.
    Select(select ? m_anchor : position, position);
}

void ScrollbackView::Select(Position anchor, Position caret)
{
    const CaretReport caretReport(*this);
    // Clamping here lets callers pass lines above 0 or below the end, as Up and PageDown do.
    m_caret = m_text->Clamp(caret);
    m_anchor = m_text->Clamp(anchor);
    EnsureCaretVisible();
    viewport()->update();
}

void ScrollbackView::EnsureCaretVisible()
{
    EnsureVisible(m_caret);
}

void ScrollbackView::EnsureVisible(Position position)
{
    const qsizetype rows = VisibleRows();
    // Scrolls just far enough to put the line on the top or bottom row.
    if (position.line < TopLine())
        verticalScrollBar()->setValue(int(position.line));
    else if (position.line >= TopLine() + rows)
        verticalScrollBar()->setValue(int(position.line - rows + 1));
    const int x = ColumnX(m_text->Line(position.line), position.column);
    QScrollBar* horizontal = horizontalScrollBar();
    const int room = viewport()->width() - 2 * kMarginPx;
    if (x < horizontal->value())
        horizontal->setValue(x);
    else if (x > horizontal->value() + room) {
        // The range is an estimate and can lag behind appends; setValue clamps to the range, so
        // the range is recomputed before scrolling past its end.
        if (x > horizontal->maximum())
            UpdateScrollRanges();
        horizontal->setValue(x - room);
    }
}

QRect ScrollbackView::CharacterRect(Position position) const
{
    position = m_text->Clamp(position);
    const QString line = m_text->Line(position.line);
    const int left = ColumnX(line, position.column);
    const int right = position.column < line.size()
                          ? ColumnX(line, position.column + 1)
                          : left + fontMetrics().horizontalAdvance(QLatin1Char(' '));
    // The row may be negative or below the viewport when the position is out of view.
    const qsizetype row = position.line - TopLine();
    return {kMarginPx - horizontalScrollBar()->value() + left, kMarginPx + int(row) * LineHeight(),
            right - left, LineHeight()};
}

void ScrollbackView::SelectAll()
{
    const CaretReport caretReport(*this);
    // The view is not scrolled to the caret here.
    m_anchor = Position{};
    m_caret = m_text->End();
    viewport()->update();
}

void ScrollbackView::Copy() const
{
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText());
}

void ScrollbackView::Insert(const QString& text)
{
    const CaretReport caretReport(*this);
    const Position from = std::min(m_anchor, m_caret);
    const Position to = std::max(m_anchor, m_caret);
    // Told as it happens while screen readers know the text as it stands, else told whole.
    const bool tellChange = Listening() && ReportedUpToDate();
    // Offset and replaced text are read before Replace changes the text.
    const qsizetype at = tellChange ? m_text->Offset(from) : 0;
    const QString replaced = tellChange && from != to ? m_text->Text(from, to) : QString();
    // Where the caret lands: after the inserted text, counted from the insertion point.
    const qsizetype lastBreak = text.lastIndexOf(QLatin1Char('\n'));
    Position after = from;
    if (lastBreak < 0) {
        // With a break, the caret lands on the last inserted line, after its text: from {2,5},
        // "ab\ncd" gives {3,2}.
        after.column += text.size();
    } else {
        after.line += text.count(QLatin1Char('\n'));
        after.column = text.size() - lastBreak - 1;
    }
    const ScrollbackText::Change change = m_text->Replace(from, to, text);
    if (tellChange) {
        if (!replaced.isEmpty())
            ReportRemoved(this, at, replaced);
        if (!text.isEmpty())
            ReportInserted(this, at, text);
        // The removal is told before the insertion at the same offset. The beginning that the
        // limits took then goes from offset 0.
        ReportDropped(this, change.trimmed);
        MarkReported();
    } else {
        ReportReplaced();
    }
    // Lines dropped by the limits move the caret up; Clamp covers a caret that fell above the
    // first line.
    after.line -= change.dropped;
    m_caret = m_anchor = m_text->Clamp(after);
    UpdateScrollRanges();
    EnsureCaretVisible();
    viewport()->update();
}

void ScrollbackView::DeleteSelection()
{
    // Replacing the selection with nothing; with no selection, nothing changes.
    Insert(QString());
}

void ScrollbackView::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // The standard key sequences are matched before single keys, so Ctrl+A and the like never
    // reach the cases below.
    if (event == QKeySequence::SelectAll) {
        SelectAll();
    } else if (event == QKeySequence::Copy) {
        Copy();
    } else if (event == QKeySequence::Cut) {
        if (!m_readOnly && HasSelection()) {
            Copy();
            DeleteSelection();
        }
    } else if (event == QKeySequence::Paste) {
        if (!m_readOnly)
            Insert(QApplication::clipboard()->text());
    } else if (event->key() == Qt::Key_Left) {
        // At column 0 the caret goes to the end of the previous line.
        Position p = m_caret;
        if (p.column > 0)
            --p.column;
        else if (p.line > 0)
            p = {p.line - 1, m_text->LineLength(p.line - 1)};
        MoveCaret(p, shift);
    } else if (event->key() == Qt::Key_Right) {
        Position p = m_caret;
        if (p.column < m_text->LineLength(p.line))
            ++p.column;
        else if (p.line + 1 < m_text->LineCount())
            p = {p.line + 1, 0};
        MoveCaret(p, shift);
    } else if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
               event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        const qsizetype step = (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)
                                   ? VisibleRows()
                                   : 1;
        const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp;
        // The column is kept as it is; Select clamps both line and column to the text.
        MoveCaret({m_caret.line + (up ? -step : step), m_caret.column}, shift);
    } else if (event->key() == Qt::Key_Home) {
        MoveCaret(event->modifiers() & Qt::ControlModifier ? Position{} : Position{m_caret.line, 0},
                  shift);
    } else if (event->key() == Qt::Key_End) {
        MoveCaret(event->modifiers() & Qt::ControlModifier
                      ? m_text->End()
                      : Position{m_caret.line, m_text->LineLength(m_caret.line)},
                  shift);
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Taken even while read-only, so the window's default button never sees it.
        if (!m_readOnly)
            Insert(QStringLiteral("\n"));
    } else if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        if (m_readOnly)
            return;
        // With no selection, the anchor is set one column or line break away, so DeleteSelection
        // removes just that. At either end of the text, anchor and caret stay equal and nothing is
        // removed.
        if (!HasSelection()) {
            const bool back = event->key() == Qt::Key_Backspace;
            Position other = m_caret;
            if (back && other.column > 0)
                --other.column;
            else if (back && other.line > 0)
                other = {other.line - 1, m_text->LineLength(other.line - 1)};
            else if (!back && other.column < m_text->LineLength(other.line))
                ++other.column;
            else if (!back && other.line + 1 < m_text->LineCount())
                other = {other.line + 1, 0};
            m_anchor = other;
        }
        DeleteSelection();
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Control and Alt combinations are left for shortcuts; other keys are ignored so the
        // parent can take them.
        if (!m_readOnly)
            Insert(event->text());
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void ScrollbackView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Shift extends from the current anchor; otherwise the click places a plain caret.
    MoveCaret(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void ScrollbackView::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging extends from the anchor that the press set.
    if (event->buttons() & Qt::LeftButton)
        MoveCaret(PositionAt(event->position().toPoint()), true);
}

void ScrollbackView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer: letters and digits either side of the place clicked.
    const Position at = PositionAt(event->position().toPoint());
    const QString line = m_text->Line(at.line);
    qsizetype from = at.column;
    qsizetype to = at.column;
    // If the click lands on a character that is neither letter nor digit, from equals to, and only
    // the caret moves.
    while (from > 0 && line.at(from - 1).isLetterOrNumber())
        --from;
    while (to < line.size() && line.at(to).isLetterOrNumber())
        ++to;
    const CaretReport caretReport(*this);
    m_anchor = {at.line, from};
    m_caret = {at.line, to};
    viewport()->update();
}

void ScrollbackView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("&Copy"), this, &ScrollbackView::Copy);
    // The menu offers only Copy and Select All, whether or not the pane is read-only.
    copy->setEnabled(HasSelection());
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &ScrollbackView::SelectAll);
    menu.exec(event->globalPos());
}

void ScrollbackView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The caret is drawn only with focus, so gaining or losing focus repaints.
    viewport()->update();
}

void ScrollbackView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ScrollbackView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page steps and both ranges depend on the viewport's size.
    UpdateScrollRanges();
}

void ScrollbackView::scrollContentsBy(int, int)
{
    // Painting reads the scroll bar values directly, so there is nothing to move, only repaint.
    viewport()->update();
}

void ScrollbackView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // Line height and character widths change with the font.
    if (event->type() == QEvent::FontChange)
        UpdateScrollRanges();
}

bool ScrollbackView::ReportedUpToDate() const
{
    // A different text object counts as untold even when the revisions match.
    return m_reportedText == m_text && m_reportedRevision == m_text->Revision();
}

void ScrollbackView::MarkReported()
{
    m_reportedText = m_text;
    m_reportedRevision = m_text->Revision();
    // The length the reader holds is what ReportAppended and ReportReplaced later count removals
    // from.
    m_reportedLength = m_text->Length();
}

void ScrollbackView::ReportAppended(const ScrollbackText::Change& change)
{
    if (!Listening()) {
        MarkReported(); // a screen reader that starts listening reads the text afresh
        return;
    }
    // One revision since the last report means this append is the only change to tell.
    if (m_reportedText != m_text || m_text->Revision() != m_reportedRevision + 1) {
        // Not this append alone: the text is told whole.
        ReportReplaced();
        return;
    }
    // Appended at the end, then the limits took the beginning: told as the beginning going
    // first, then what the end gained. This change alone came since the last report, so the
    // length reported then is the length before it.
    const qsizetype dropped = std::min(change.trimmed, m_reportedLength);
    ReportDropped(this, dropped);
    const qsizetype at = m_reportedLength - dropped;
    if (m_text->Length() > at)
        ReportInserted(this, at, m_text->Text(m_text->PositionAt(at), m_text->End()));
    MarkReported();
}

void ScrollbackView::ReportReplaced()
{
    if (ReportedUpToDate())
        return;
    if (!Listening()) {
        MarkReported();
        return;
    }
    const QString now = m_text->ToString();
    // From empty only an insert is told, and to empty only a removal. Otherwise, one update
    // replaces blanks the length of the old text with the new text.
    if (m_reportedLength == 0) {
        if (!now.isEmpty())
            ReportInserted(this, 0, now);
    } else if (now.isEmpty()) {
        ReportDropped(this, m_reportedLength);
    } else {
        QAccessibleTextUpdateEvent event(this, 0, QString(m_reportedLength, u' '), now);
        QAccessible::updateAccessibility(&event);
    }
    MarkReported();
}

int ScrollbackView::ToInt(qsizetype offset)
{
    return int(std::min<qsizetype>(offset, std::numeric_limits<int>::max()));
}

void ScrollbackView::ReportCaret(Position caretBefore, Position anchorBefore)
{
    if (!Listening())
        return;
    const bool hadSelection = caretBefore != anchorBefore;
    // Comparing the ordered ends means that swapping anchor and caret over the same span is a
    // caret move, not a selection change. A caret move with no selection before or after tells
    // only the caret.
    const bool selectionChanged =
        (hadSelection || HasSelection()) &&
        (std::min(caretBefore, anchorBefore) != std::min(m_caret, m_anchor) ||
         std::max(caretBefore, anchorBefore) != std::max(m_caret, m_anchor));
    if (m_caret == caretBefore && !selectionChanged)
        return;
    const int caret = ScrollbackView::ToInt(m_text->Offset(m_caret));
    if (m_caret != caretBefore) {
        QAccessibleTextCursorEvent event(this, caret);
        QAccessible::updateAccessibility(&event);
    }
    if (selectionChanged) {
        const int anchor = ScrollbackView::ToInt(m_text->Offset(m_anchor));
        QAccessibleTextSelectionEvent event(this, std::min(anchor, caret), std::max(anchor, caret));
        // The selection event also carries the caret offset, so the reader knows which end is
        // moving.
        event.setCursorPosition(caret);
        QAccessible::updateAccessibility(&event);
    }
}
