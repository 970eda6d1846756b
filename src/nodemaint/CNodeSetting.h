#pragma once

#include <QByteArray>

#include <cstdint>

namespace orbix {

// A read position in a node settings file held in memory. A read that runs past the end gives
// 0 and remembers that the file was cut off, so a damaged file is read as far as it goes and
// never out of bounds.
class NodeSettingsCursor {
public:
    explicit NodeSettingsCursor(const QByteArray &bytes) : m_bytes(bytes) {}

    qint64 size() const { return m_bytes.size(); }
    qint64 pos() const { return m_pos; }
    void seek(qint64 pos) { m_pos = pos; }
    bool atEnd() const { return m_pos >= size(); }
    qint64 remaining() const { return atEnd() ? 0 : size() - m_pos; }
    // The byte at the position, without moving; 0 at the end.
    std::uint8_t peek() const { return atEnd() ? 0 : std::uint8_t(m_bytes[m_pos]); }

    std::uint8_t u8();
    std::int16_t i16();

    // Some read ran past the end of the file.
    bool cutOff() const { return m_cutOff; }

private:
    const QByteArray &m_bytes;
    qint64 m_pos = 0;
    bool m_cutOff = false;
};

// One node parameter as the node default settings file keeps it: where it lives in the node's
// non-volatile memory and the value to put there. A new object holds the values below.
class CNodeSetting {
public:
    // Bytes of a record that follow its SettingSize byte, as this program writes them.
    static constexpr std::uint8_t kRecordSize = 9;
    // Bytes of a whole record in the file, the SettingSize byte included.
    static constexpr int kRecordBytes = 1 + kRecordSize;

    std::uint8_t SettingSize = 0; // bytes of the record after this one
    std::int16_t Reserved = -1;   // a record is accepted only with -1 here
    std::uint8_t NodeType = 254;  // 254: no node type
    std::int16_t Address = 0;     // parameter index in the node's non-volatile memory
    std::uint8_t BitPosition = 0;
    std::uint8_t BitSize = 8;
    std::int16_t Value = 0;

    // A whole record for one byte of the node type's non-volatile memory at address.
    static CNodeSetting ByteParameter(std::uint8_t nodeType, int address, int value = 0);

    // Appends the seven fields in order, little-endian, as they stand.
    void WriteToFile(QByteArray &file) const;

    // Reads one record at the cursor into this object (reset first) and says whether it was
    // accepted: Reserved -1, a node type other than 254, and all its fields in the file. The
    // cursor moves on by the record's own SettingSize, so a record of another length is
    // skipped whole. Nothing is accepted at the end of the file.
    bool ReadFromFile(NodeSettingsCursor &file);

    // Whether both describe the same node parameter (the value is not compared).
    bool SameParameter(const CNodeSetting &other) const
    {
        return NodeType == other.NodeType && Address == other.Address && BitPosition == other.BitPosition &&
               BitSize == other.BitSize;
    }

    bool operator==(const CNodeSetting &) const = default;
};

} // namespace orbix
