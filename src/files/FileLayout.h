#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace orbix {

// The two layouts of Design, bootloader and Node OS files.
constexpr std::uint32_t CurrentFormatMark = 0x00010000;
constexpr qint64 EarlyFileSize = 32768; // or one byte more
// Larger files are not ours; reading them whole would only waste memory.
constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

inline bool IsEarlyFileSize(qint64 size)
{
    return size == EarlyFileSize || size == EarlyFileSize + 1;
}

// Byte offsets of the fixed parts of the current layout. Positions stored inside the resource
// block count the first byte of the file as 1; offsets count it as 0.
namespace layout {
constexpr qint64 RegionCountOffset = 4;
constexpr qint64 RegionTableOffset = 8;
constexpr qint64 RegionEntrySize = 16;
constexpr qint64 EntrySizeField = 6;
constexpr qint64 EntryOffsetField = 10;
constexpr qint64 BlockSignature = 4;
constexpr qint64 BlockRegionListPosition = 14;
constexpr qint64 BlockNodeRecordPosition = 18;
constexpr qint64 BlockNodeRecordLength = 22;
constexpr qint64 BlockHeaderSize = 30;
constexpr qint64 DescriptorReadSize = 26;
constexpr int DescriptorWithParam6 = 23;
constexpr qint64 EarlyOSSignatureOffset = 0x7FC2;
} // namespace layout

struct RegionTableEntry {
    std::uint32_t size = 0;
    std::uint32_t dataOffset = 0;
};

struct RegionDescriptor {
    std::uint32_t placementType = 0;
    std::uint32_t location = 0;
    std::uint32_t size = 0;
    std::uint16_t params[7] = {};
    bool hasParam6 = false;

    int phase() const { return int((location >> 8) & 0xFF); }
    int regionNumber() const { return int(location & 0xFF); }
};

// A file in the current layout: region table, region data, resource block, region list.
struct CurrentLayout {
    std::vector<RegionTableEntry> table;
    qint64 blockOffset = 0;
    QByteArray signature; // "oxRS-a" .. "oxRS-d" in files we know
    std::uint32_t regionListPosition = 0;
    std::uint32_t nodeRecordPosition = 0;
    std::uint32_t nodeRecordLength = 0;
    int descriptorSize = 0;
    std::vector<RegionDescriptor> descriptors;

    bool nodeRecordLengthGiven() const { return (nodeRecordLength & 0xFFFF) != 0xFFFF; }
    qint64 nodeRecordOffset() const { return qint64(nodeRecordPosition) - 1; }
};

std::uint32_t ReadFormatMark(const QByteArray &file);

// Reads the region table and the resource block header. Nothing when the block lies outside
// the file or fails its length check.
std::optional<CurrentLayout> ReadResourceBlock(const QByteArray &file);

// Reads the region descriptors as well. Refuses files that contradict themselves: a region
// list with another number of regions than the table, a descriptor size differing from its
// table entry, or region data outside the data area.
std::optional<CurrentLayout> ReadCurrentLayout(const QByteArray &file);

} // namespace orbix
