// The text of a terminal pane that keeps what it receives: lines of UTF-8, the newest kept up to a
// limit of lines and of bytes, the oldest whole lines dropped first. It remembers whether its text
// has held the acknowledgement token since it was last cleared, trimmed lines included.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <deque>
#include <map>

class ScrollbackText {
public:
    // A place in the text: a line and a column in UTF-16 units of that line.
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        friend bool operator==(const Position&, const Position&) = default;
        // clang-tidy 14 takes the defaulted comparison's 0 for a null pointer.
        // NOLINTNEXTLINE(modernize-use-nullptr)
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    // What one change did, for a view: lines dropped from the top, and the first line whose text
    // changed, counted after the drop. For screen readers, in UTF-16 units as QString counts
    // them: how much of its beginning the limits took afterwards (line breaks included). Every
    // change of the text's length moves Revision() on.
    struct Change {
        qsizetype dropped = 0;
        qsizetype firstChanged = 0;
        qsizetype trimmed = 0;
    };

    static constexpr qsizetype kDefaultLineLimit = 1'000'000;
    static constexpr qsizetype kDefaultByteLimit = qsizetype{64} * 1024 * 1024;
    // Past a limit, the oldest lines go until this share of the limit is free again.
    static constexpr qsizetype kTrimShare = 16;

    // Remembers whether the text held `token` (ASCII).
    explicit ScrollbackText(QByteArray token);

    // At most this many lines (an empty line after the last line break does not count) and this
    // many bytes of UTF-8 text; 0 lifts that limit. Past a limit the oldest whole lines go until
    // 1/kTrimShare of it is free (none for limits below kTrimShare). Trims at once.
    void SetLimits(qsizetype lines, qsizetype bytes);
    qsizetype LineLimit() const { return m_lineLimit; }
    qsizetype ByteLimit() const { return m_byteLimit; }

    // Text at the end; '\n' breaks lines. Then trims to the limits.
    Change Append(QStringView text);
    // Replaces the text between two places (from <= to) with text, as typing does; then trims.
    Change Replace(Position from, Position to, QStringView text);
    // Replaces the whole text and forgets any token it held before.
    void SetText(QStringView text);
    void Clear();

    QString ToString() const;
    // The length of ToString(), without making it.
    qsizetype Length() const { return m_length; }
    // Goes up with every change of the text, so a view can tell one it has not been told of.
    quint64 Revision() const { return m_revision; }
    QString Text(Position from, Position to) const;
    bool IsEmpty() const { return ByteSize() == 0; }
    // Bytes of UTF-8 text, line breaks included.
    qsizetype ByteSize() const { return m_textBytes + LineCount() - 1; }
    // Always at least 1: an empty text is one empty line.
    qsizetype LineCount() const { return qsizetype(m_lines.size()); }
    QString Line(qsizetype line) const;
    // The first characters of a line that fit in `maxBytes` bytes of UTF-8, without cutting one.
    QString LineStart(qsizetype line, qsizetype maxBytes) const;
    qsizetype LineLength(qsizetype line) const;
    qsizetype LongestLineBytes() const;
    // The offset of a place in ToString(), and the place of an offset (clamped to the text).
    // Each counts from the nearer end of the text.
    qsizetype Offset(Position position) const;
    Position PositionAt(qsizetype offset) const;
    Position End() const;
    // The place nearest to `position` that lies in the text.
    Position Clamp(Position position) const;

    // The token is in the text now, or was in text trimmed since the last Clear or SetText.
    bool HeldToken() const { return m_trimmedToken || m_tokenLines > 0; }

private:
    // What a trim took: whole lines, and UTF-16 units in all.
    struct Trimmed {
        qsizetype lines = 0;
        qsizetype length = 0;
    };

    bool HasToken(const QByteArray& line) const;
    void RemoveSize(qsizetype size);
    void AddSize(qsizetype size);
    Trimmed Trim();

    QByteArray m_token;
    std::deque<QByteArray> m_lines; // never empty
    qsizetype m_textBytes = 0;      // of all lines, without their breaks
    qsizetype m_length = 0;         // UTF-16 units of ToString()
    quint64 m_revision = 0;
    std::map<qsizetype, qsizetype> m_sizes; // how many lines have each length in bytes
    qsizetype m_tokenLines = 0;             // lines holding the token
    bool m_lastHasToken = false;
    bool m_trimmedToken = false;
    qsizetype m_lineLimit = kDefaultLineLimit;
    qsizetype m_byteLimit = kDefaultByteLimit;
};
