/*
 * Keeps a growing text as UTF-8 byte lines, the last one open for Append to extend. Running totals
 * change with every edit: a count of lines per byte size, the total UTF-16 length, the number of
 * lines holding the token, and a revision number. Append and Replace edit the lines and then call
 * Trim, which drops the oldest text once a line or byte limit is passed. They return a Change: the
 * lines dropped from the front, the first changed line after that shift, and the UTF-16 units
 * dropped. Positions are a line and a UTF-16 column; Offset and PositionAt convert them to flat
 * offsets, counting one unit per line break.
 */
#include "dialog/ScrollbackText.h"

#include <QStringList>
#include <algorithm>

namespace {

constexpr char kLineBreak = '\n';

bool IsUtf8Continuation(char byte)
{
    // Continuation bytes match 10xxxxxx; stepping over them keeps every cut on the start of a
    // character.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// UTF-16 units of valid UTF-8, counted without decoding it: one per character, two for one that
// takes four bytes.
qsizetype Utf16Length(const char* utf8, qsizetype size)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // Every non-continuation byte starts one character. A lead byte at 0xF0 or above starts a
        // four-byte character, which takes a surrogate pair, so it adds one more. A four-byte
        // character counts 2, and a three-byte one counts 1.
        units += int((byte & 0xC0) != 0x80) + int(byte >= 0xF0);
    }
    return units;
}

qsizetype Utf16Length(const QByteArray& utf8)
{
    return Utf16Length(utf8.constData(), utf8.size());
}

} // namespace

ScrollbackText::ScrollbackText(QByteArray token) : m_token(std::move(token))
{
    // Clear leaves one empty line. No method shown ever empties m_lines, so front() and back() are
    // always valid.
    Clear();
}

void ScrollbackText::SetLimits(qsizetype lines, qsizetype bytes)
{
    // A limit of 0 (or a negative one) means no limit to Trim. The revision moves only if the
    // lowered limits removed text.
    m_lineLimit = std::max<qsizetype>(lines, 0);
    m_byteLimit = std::max<qsizetype>(bytes, 0);
    if (Trim().length > 0)
        ++m_revision;
}

bool ScrollbackText::HasToken(const QByteArray& line) const
{
    return !m_token.isEmpty() && line.contains(m_token);
}

void ScrollbackText::AddSize(qsizetype size)
{
    // m_sizes maps a byte size to its number of lines, so the longest line is the largest key. A
    // size leaves the map when its count reaches zero.
    ++m_sizes[size];
    m_textBytes += size;
}

void ScrollbackText::RemoveSize(qsizetype size)
{
    const auto it = m_sizes.find(size);
    if (it != m_sizes.end() && --it->second == 0)
        m_sizes.erase(it);
    m_textBytes -= size;
}

ScrollbackText::Change ScrollbackText::Append(QStringView text)
{
    const qsizetype lastBefore = LineCount() - 1;
    if (text.isEmpty())
        return {0, lastBefore, 0};
    ++m_revision;
    const QByteArray utf8 = text.toUtf8();
    // The bytes hold as many UTF-16 units as the text (a lone surrogate becomes one replacement
    // character), so the count costs nothing here.
    m_length += text.size();
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = utf8.indexOf(kLineBreak, start);
        const qsizetype length = (end < 0 ? utf8.size() : end) - start;
        QByteArray& last = m_lines.back();
        if (length > 0) {
            // The token may begin in the last bytes the line already holds.
            if (!m_lastHasToken && !m_token.isEmpty()) {
                // Only the last token-size-minus-one old bytes can join new bytes in a match. A
                // match lying wholly in the old bytes was already counted. The check is skipped
                // once the open line counts.
                const qsizetype keep = std::min(last.size(), m_token.size() - 1);
                const QByteArray window = last.right(keep) + utf8.mid(start, length);
                if (window.contains(m_token)) {
                    m_lastHasToken = true;
                    ++m_tokenLines;
                }
            }
            // The line's old size leaves and its new size enters, keeping m_sizes and m_textBytes
            // in step.
            RemoveSize(last.size());
            last.append(utf8.constData() + start, length);
            AddSize(last.size());
        }
        if (end < 0)
            break;
        last.squeeze(); // complete: it grows no more
        m_lines.emplace_back();
        AddSize(0);
        m_lastHasToken = false;
        start = end + 1;
    }
    const Trimmed trimmed = Trim();
    // Trimming shifts line indices down. For example, if the open line was 5 and 7 lines went, the
    // first changed line becomes 0.
    return {trimmed.lines, std::max<qsizetype>(lastBefore - trimmed.lines, 0), trimmed.length};
}

ScrollbackText::Change ScrollbackText::Replace(Position from, Position to, QStringView text)
{
    from = Clamp(from);
    to = Clamp(to);
    if (to < from)
        std::swap(from, to);
    ++m_revision;
    // Keeps the head of the first line and the tail of the last, with the new text between them.
    // Replacing (0,2)..(1,1) in "abcd\nxyz" with "Q" gives "abQyz".
    const QString joined =
        Line(from.line).left(from.column) + text.toString() + Line(to.line).mid(to.column);
    for (qsizetype i = from.line; i <= to.line; ++i) {
        if (HasToken(m_lines[i]))
            --m_tokenLines;
        RemoveSize(m_lines[i].size());
        // One extra unit is taken per line here and one added per line below. The ranges removed
        // and inserted both hold at least one line, so m_length still counts one unit per break.
        m_length -= Utf16Length(m_lines[i]) + 1;
    }
    m_lines.erase(m_lines.begin() + from.line, m_lines.begin() + to.line + 1);
    qsizetype at = from.line;
    for (const QString& piece : joined.split(QLatin1Char(kLineBreak))) {
        QByteArray line = piece.toUtf8();
        if (HasToken(line))
            ++m_tokenLines;
        AddSize(line.size());
        m_length += Utf16Length(line) + 1;
        m_lines.insert(m_lines.begin() + at++, std::move(line));
    }
    // The last line may be a rebuilt one, so its token flag is recomputed.
    m_lastHasToken = HasToken(m_lines.back());
    const Trimmed trimmed = Trim();
    return {trimmed.lines, std::max<qsizetype>(from.line - trimmed.lines, 0), trimmed.length};
}

void ScrollbackText::SetText(QStringView text)
{
    Clear();
    Append(text);
}

void ScrollbackText::Clear()
{
    m_lines.clear();
    m_lines.emplace_back();
    m_sizes.clear();
    m_textBytes = 0;
    m_length = 0;
    ++m_revision;
    AddSize(0);
    m_tokenLines = 0;
    m_lastHasToken = false;
    // Only Clear resets this; Trim sets it when a token line goes.
    m_trimmedToken = false;
}

ScrollbackText::Trimmed ScrollbackText::Trim()
{
    Trimmed trimmed;
    auto over = [this](qsizetype lineLimit, qsizetype byteLimit) {
        // An empty last line, the open line after a final break, does not count: "a\nb\n" stores 3
        // lines and counts 2.
        const qsizetype lines = LineCount() - (m_lines.back().isEmpty() ? 1 : 0);
        return (lineLimit > 0 && lines > lineLimit) || (byteLimit > 0 && ByteSize() > byteLimit);
    };
    // Past a limit, a share of it goes at once: a pane that shows its oldest lines then changes
    // once per share, not with every line that arrives.
    const bool trimming = over(m_lineLimit, m_byteLimit);
    // A limit L trims down to L - L / kTrimShare. A zero limit gives a zero target, which over()
    // ignores.
    const qsizetype lineTarget = m_lineLimit - m_lineLimit / kTrimShare;
    const qsizetype byteTarget = m_byteLimit - m_byteLimit / kTrimShare;
    // Whole lines go from the front, but the last one always stays.
    while (trimming && LineCount() > 1 && over(lineTarget, byteTarget)) {
        const QByteArray& first = m_lines.front();
        if (HasToken(first)) {
            --m_tokenLines;
            m_trimmedToken = true;
        }
        RemoveSize(first.size());
        trimmed.length += Utf16Length(first) + 1;
        m_lines.pop_front();
        ++trimmed.lines;
    }
    // The loop only stops while ByteSize is still over the byte limit when a single line is left.
    // That line is also the open last line, which is why its flag is m_lastHasToken.
    if (m_byteLimit > 0 && ByteSize() > m_byteLimit) {
        // One line longer than the byte limit: its oldest characters go.
        QByteArray& line = m_lines.front();
        qsizetype cut = ByteSize() - m_byteLimit;
        // Moves the cut forward past continuation bytes so that the line still starts on a
        // character.
        while (cut < line.size() && IsUtf8Continuation(line.at(cut)))
            ++cut;
        if (m_lastHasToken)
            m_trimmedToken = true;
        RemoveSize(line.size());
        trimmed.length += Utf16Length(line.constData(), cut);
        line.remove(0, cut);
        line.squeeze();
        AddSize(line.size());
        const bool has = HasToken(line);
        // The token count changes by the difference between the line's old flag and its new one.
        m_tokenLines += int(has) - int(m_lastHasToken);
        m_lastHasToken = has;
    }
    m_length -= trimmed.length;
    return trimmed;
}

QString ScrollbackText::ToString() const
{
    QByteArray all;
    all.reserve(ByteSize());
    for (const QByteArray& line : m_lines) {
        if (&line != &m_lines.front())
            all.append(kLineBreak);
        all.append(line);
    }
    return QString::fromUtf8(all);
}

QString ScrollbackText::Text(Position from, Position to) const
{
    from = Clamp(from);
    to = Clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from.line == to.line)
        return Line(from.line).mid(from.column, to.column - from.column);
    QString text = Line(from.line).mid(from.column);
    for (qsizetype i = from.line + 1; i < to.line; ++i)
        text += QLatin1Char(kLineBreak) + Line(i);
    return text + QLatin1Char(kLineBreak) + Line(to.line).left(to.column);
}

QString ScrollbackText::Line(qsizetype line) const
{
    if (line < 0 || line >= LineCount())
        return {};
    return QString::fromUtf8(m_lines[line]);
}

QString ScrollbackText::LineStart(qsizetype line, qsizetype maxBytes) const
{
    if (line < 0 || line >= LineCount())
        return {};
    const QByteArray& bytes = m_lines[line];
    qsizetype size = std::min(bytes.size(), maxBytes);
    // Backs the end off onto a character start. With maxBytes 4 and three-byte characters, one
    // character (3 bytes) comes back.
    while (size > 0 && size < bytes.size() && IsUtf8Continuation(bytes.at(size)))
        --size;
    return QString::fromUtf8(bytes.constData(), size);
}

qsizetype ScrollbackText::LongestLineBytes() const
{
    return m_sizes.empty() ? 0 : m_sizes.rbegin()->first;
}

qsizetype ScrollbackText::LineLength(qsizetype line) const
{
    return line < 0 || line >= LineCount() ? 0 : Utf16Length(m_lines[line]);
}

qsizetype ScrollbackText::Offset(Position position) const
{
    position = Clamp(position);
    // Walks from the nearer end. In the front half it sums the lines before; in the back half it
    // subtracts the units after the position from m_length.
    if (position.line <= LineCount() / 2) {
        qsizetype offset = position.column;
        for (qsizetype i = 0; i < position.line; ++i)
            offset += Utf16Length(m_lines[i]) + 1;
        return offset;
    }
    qsizetype fromEnd = LineLength(position.line) - position.column;
    for (qsizetype i = position.line + 1; i < LineCount(); ++i)
        fromEnd += Utf16Length(m_lines[i]) + 1;
    // "ab\ncd\nef" has length 8. Position (2,1) leaves 1 unit after it, so the offset is 7.
    return m_length - fromEnd;
}

ScrollbackText::Position ScrollbackText::PositionAt(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, m_length);
    if (offset <= m_length / 2) {
        for (qsizetype line = 0;; ++line) {
            const qsizetype length = Utf16Length(m_lines[line]);
            if (offset <= length || line + 1 == LineCount())
                return {line, std::min(offset, length)};
            offset -= length + 1;
        }
    }
    // Units between the place and the end of the text.
    qsizetype fromEnd = m_length - offset;
    for (qsizetype line = LineCount() - 1;; --line) {
        const qsizetype length = Utf16Length(m_lines[line]);
        if (fromEnd <= length || line == 0)
            return {line, std::max<qsizetype>(length - fromEnd, 0)};
        fromEnd -= length + 1;
    }
}

ScrollbackText::Position ScrollbackText::End() const
{
    return {LineCount() - 1, LineLength(LineCount() - 1)};
}

ScrollbackText::Position ScrollbackText::Clamp(Position position) const
{
    position.line = std::clamp<qsizetype>(position.line, 0, LineCount() - 1);
    position.column = std::clamp<qsizetype>(position.column, 0, LineLength(position.line));
    return position;
}
