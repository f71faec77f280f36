#include "dialog/ScrollbackText.h"

#include <QStringList>
#include <algorithm>

namespace {

constexpr char kLineBreak = '\n';

bool IsUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

ScrollbackText::ScrollbackText(QByteArray token) : m_token(std::move(token))
{
    Clear();
}

void ScrollbackText::SetLimits(qsizetype lines, qsizetype bytes)
{
    m_lineLimit = std::max<qsizetype>(lines, 0);
    m_byteLimit = std::max<qsizetype>(bytes, 0);
    Trim();
}

bool ScrollbackText::HasToken(const QByteArray& line) const
{
    return !m_token.isEmpty() && line.contains(m_token);
}

void ScrollbackText::AddSize(qsizetype size)
{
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
        return {0, lastBefore};
    const QByteArray utf8 = text.toUtf8();
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = utf8.indexOf(kLineBreak, start);
        const qsizetype length = (end < 0 ? utf8.size() : end) - start;
        QByteArray& last = m_lines.back();
        if (length > 0) {
            // The token may begin in the last bytes the line already holds.
            if (!m_lastHasToken && !m_token.isEmpty()) {
                const qsizetype keep = std::min(last.size(), m_token.size() - 1);
                const QByteArray window = last.right(keep) + utf8.mid(start, length);
                if (window.contains(m_token)) {
                    m_lastHasToken = true;
                    ++m_tokenLines;
                }
            }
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
    const qsizetype dropped = Trim();
    return {dropped, std::max<qsizetype>(lastBefore - dropped, 0)};
}

ScrollbackText::Change ScrollbackText::Replace(Position from, Position to, QStringView text)
{
    from = Clamp(from);
    to = Clamp(to);
    if (to < from)
        std::swap(from, to);
    const QString joined =
        Line(from.line).left(from.column) + text.toString() + Line(to.line).mid(to.column);
    for (qsizetype i = from.line; i <= to.line; ++i) {
        if (HasToken(m_lines[i]))
            --m_tokenLines;
        RemoveSize(m_lines[i].size());
    }
    m_lines.erase(m_lines.begin() + from.line, m_lines.begin() + to.line + 1);
    qsizetype at = from.line;
    for (const QString& piece : joined.split(QLatin1Char(kLineBreak))) {
        QByteArray line = piece.toUtf8();
        if (HasToken(line))
            ++m_tokenLines;
        AddSize(line.size());
        m_lines.insert(m_lines.begin() + at++, std::move(line));
    }
    m_lastHasToken = HasToken(m_lines.back());
    const qsizetype dropped = Trim();
    return {dropped, std::max<qsizetype>(from.line - dropped, 0)};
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
    AddSize(0);
    m_tokenLines = 0;
    m_lastHasToken = false;
    m_trimmedToken = false;
}

qsizetype ScrollbackText::Trim()
{
    qsizetype dropped = 0;
    auto over = [this](qsizetype lineLimit, qsizetype byteLimit) {
        const qsizetype lines = LineCount() - (m_lines.back().isEmpty() ? 1 : 0);
        return (lineLimit > 0 && lines > lineLimit) || (byteLimit > 0 && ByteSize() > byteLimit);
    };
    // Past a limit, a share of it goes at once: a pane that shows its oldest lines then changes
    // once per share, not with every line that arrives.
    const bool trimming = over(m_lineLimit, m_byteLimit);
    const qsizetype lineTarget = m_lineLimit - m_lineLimit / kTrimShare;
    const qsizetype byteTarget = m_byteLimit - m_byteLimit / kTrimShare;
    while (trimming && LineCount() > 1 && over(lineTarget, byteTarget)) {
        const QByteArray& first = m_lines.front();
        if (HasToken(first)) {
            --m_tokenLines;
            m_trimmedToken = true;
        }
        RemoveSize(first.size());
        m_lines.pop_front();
        ++dropped;
    }
    if (m_byteLimit > 0 && ByteSize() > m_byteLimit) {
        // One line longer than the byte limit: its oldest characters go.
        QByteArray& line = m_lines.front();
        qsizetype cut = ByteSize() - m_byteLimit;
        while (cut < line.size() && IsUtf8Continuation(line.at(cut)))
            ++cut;
        if (m_lastHasToken)
            m_trimmedToken = true;
        RemoveSize(line.size());
        line.remove(0, cut);
        line.squeeze();
        AddSize(line.size());
        const bool has = HasToken(line);
        m_tokenLines += int(has) - int(m_lastHasToken);
        m_lastHasToken = has;
    }
    return dropped;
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
    while (size > 0 && size < bytes.size() && IsUtf8Continuation(bytes.at(size)))
        --size;
    return QString::fromUtf8(bytes.constData(), size);
}

qsizetype ScrollbackText::LongestLineBytes() const
{
    return m_sizes.empty() ? 0 : m_sizes.rbegin()->first;
}

qsizetype ScrollbackText::Offset(Position position) const
{
    position = Clamp(position);
    qsizetype offset = 0;
    for (qsizetype i = 0; i < position.line; ++i)
        offset += LineLength(i) + 1;
    return offset + position.column;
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
