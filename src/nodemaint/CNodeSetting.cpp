/*
 * Reads and writes node settings records: a length byte followed by fields in little-endian order.
 * The cursor returns 0 for any read past the end and sets cutOff, so ReadFromFile can walk a
 * damaged file record by record without leaving its bounds.
 */
#include "nodemaint/CNodeSetting.h"

#include "files/NodeTypes.h"

namespace orbix {

std::uint8_t NodeSettingsCursor::u8()
{
    if (remaining() < 1) {
        m_cutOff = true;
        // The position still advances, so remaining() stays 0 and the caller's seek target stays
        // consistent.
        ++m_pos;
        return 0;
    }
    return std::uint8_t(m_bytes[m_pos++]);
}

std::int16_t NodeSettingsCursor::i16()
{
    const std::uint8_t low = u8();
    const std::uint8_t high = u8();
    // Low byte first: the bytes 0x34 then 0x12 give 0x1234.
    return std::int16_t(std::uint16_t(low | (high << 8)));
}

namespace {

void appendInt16(QByteArray &file, std::int16_t v)
{
    const auto u = std::uint16_t(v);
    file.append(char(u & 0xFF));
    file.append(char(u >> 8));
}

} // namespace

CNodeSetting CNodeSetting::ByteParameter(std::uint8_t nodeType, int address, int value)
{
    CNodeSetting s;
    s.SettingSize = kRecordSize;
    s.Reserved = -1;
    s.NodeType = nodeType;
    s.Address = std::int16_t(address);
    s.BitPosition = 0;
    s.BitSize = 8;
    s.Value = std::int16_t(value);
    return s;
}

void CNodeSetting::WriteToFile(QByteArray &file) const
{
    file.append(char(SettingSize));
    appendInt16(file, Reserved);
    file.append(char(NodeType));
    appendInt16(file, Address);
    file.append(char(BitPosition));
    file.append(char(BitSize));
    appendInt16(file, Value);
}

bool CNodeSetting::ReadFromFile(NodeSettingsCursor &file)
{
    *this = CNodeSetting();
    if (file.atEnd())
        return false;
    // SettingSize counts the bytes after itself, so the next record begins there.
    const qint64 next = file.pos() + 1 + file.peek();

    // The head is four bytes (size, Reserved, NodeType). A truncated head is still read, but it is
    // never accepted.
    const bool wholeHead = file.remaining() >= 4;
    SettingSize = file.u8();
    Reserved = file.i16();
    NodeType = file.u8();
    bool accepted = false;
    // The body is read only after an acceptable head. A short body still fills the fields (with
    // zeros past the end), but accepted stays false.
    if (wholeHead && Reserved == -1 && NodeType != NoNodeType) {
        const bool wholeBody = file.remaining() >= 6;
        Address = file.i16();
        BitPosition = file.u8();
        BitSize = file.u8();
        Value = file.i16();
        accepted = wholeBody;
    }
    // Moves on by SettingSize, however many bytes the fields used. A size of 0 simply moves one
    // byte on.
    file.seek(next);
    return accepted;
}

} // namespace orbix
