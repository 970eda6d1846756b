#pragma once

#include <QByteArray>

#include <cstdint>

namespace orbix {

// Little-endian reads from a file held in memory. A read that does not lie wholly inside the
// data returns 0 and clears ok, so a parser can read a whole record and check once.
class ByteReader {
public:
    explicit ByteReader(const QByteArray &data) : m_data(data) {}

    qint64 size() const { return m_data.size(); }
    bool contains(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= size() && length <= size() - offset;
    }
    bool ok() const { return m_ok; }

    std::uint8_t u8(qint64 offset) { return std::uint8_t(read(offset, 1)); }
    std::uint16_t u16(qint64 offset) { return std::uint16_t(read(offset, 2)); }
    std::uint32_t u32(qint64 offset) { return std::uint32_t(read(offset, 4)); }
    QByteArray bytes(qint64 offset, qint64 length)
    {
        if (!contains(offset, length)) {
            m_ok = false;
            return {};
        }
        return m_data.mid(offset, length);
    }

private:
    std::uint64_t read(qint64 offset, int width)
    {
        if (!contains(offset, width)) {
            m_ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | std::uint8_t(m_data[offset + i]);
        return value;
    }

    const QByteArray &m_data;
    bool m_ok = true;
};

} // namespace orbix
