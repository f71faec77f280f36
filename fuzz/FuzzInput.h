// Reading a fuzzer's input as the parts a target needs, in one layout that seed files can be
// written by hand (see README.md): small numbers from the front, the payload after them.
#pragma once

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // The next byte, 0 once the input is used up.
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // The next two bytes, little-endian.
    std::uint16_t Word()
    {
        const std::uint16_t low = Byte();
        return std::uint16_t(low | (Byte() << 8));
    }
    // The next four bytes as a signed number, little-endian.
    std::int32_t Int()
    {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= std::uint32_t(Byte()) << shift;
        return std::int32_t(value);
    }
    // At most count bytes.
    QByteArray Bytes(std::size_t count)
    {
        const std::size_t n = std::min(count, m_size - m_pos);
        QByteArray bytes(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(n));
        m_pos += n;
        return bytes;
    }
    // A byte giving the length, then that many bytes.
    QByteArray Counted() { return Bytes(Byte()); }
    // Everything not read yet.
    QByteArray Rest() { return Bytes(m_size - m_pos); }

    // A stream cut into notifications: a byte N (taken modulo 32), N chunk lengths of one byte
    // each, then the stream. The last chunk is what the lengths leave over; lengths past the end
    // give empty chunks, as a notification with no bytes does.
    QList<QByteArray> Chunks(QByteArray& whole)
    {
        const int splits = Byte() % 32;
        QList<int> lengths;
        for (int i = 0; i < splits; ++i)
            lengths.append(Byte());
        whole = Rest();
        QList<QByteArray> chunks;
        qsizetype at = 0;
        for (const int length : lengths) {
            chunks.append(whole.mid(at, length));
            at = std::min(whole.size(), at + length);
        }
        chunks.append(whole.mid(at));
        return chunks;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A broken property: says which, and ends the run so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, const QByteArray& detail = {})
{
    std::fprintf(stderr, "PROPERTY BROKEN: %s\n%s\n", what, detail.toHex(' ').constData());
    std::abort();
}

inline void Check(bool holds, const char* what, const QByteArray& detail = {})
{
    if (!holds)
        Fail(what, detail);
}

} // namespace fuzz
