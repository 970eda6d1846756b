/*
 * Parses the current layout from bytes in memory in two stages. ReadResourceBlock reads the region
 * table and the resource block header that follows the region data. ReadCurrentLayout adds the
 * region list and checks it against the table. Reads go through ByteReader, so an out-of-range
 * read is caught by one ok() check instead of at each read. Any contradiction yields nothing
 * rather than a partial layout.
 */
#include "files/FileLayout.h"

#include "files/ByteReader.h"

namespace orbix {

using namespace layout;

std::uint32_t ReadFormatMark(const QByteArray &file)
{
    ByteReader r(file);
    return r.u32(0);
}

std::optional<CurrentLayout> ReadResourceBlock(const QByteArray &file)
{
    ByteReader r(file);
    if (r.u32(0) != CurrentFormatMark)
        return std::nullopt;
    CurrentLayout out;
    const int count = r.u16(RegionCountOffset);
    // Example: 3 regions put the table at bytes 8 to 56; checking that whole span keeps every
    // entry read below in range.
    const qint64 tableEnd = RegionTableOffset + count * RegionEntrySize;
    if (!r.ok() || !r.contains(RegionTableOffset, tableEnd - RegionTableOffset))
        return std::nullopt;
    qint64 dataTotal = 0;
    for (int i = 0; i < count; ++i) {
        const qint64 entry = RegionTableOffset + i * RegionEntrySize;
        RegionTableEntry e;
        e.size = r.u32(entry + EntrySizeField);
        e.dataOffset = r.u32(entry + EntryOffsetField);
        dataTotal += e.size;
        out.table.push_back(e);
    }
    // The block follows the region data directly: a first data offset of 56 with sizes 100 and 200
    // puts it at 356.
    out.blockOffset = count == 0 ? RegionTableOffset : qint64(out.table.front().dataOffset) + dataTotal;
    if (!r.contains(out.blockOffset, BlockHeaderSize))
        return std::nullopt;
    // The word count only has to promise the fixed fields. It is not held against the file's
    // length: a block whose last word is not padded out is still whole, and every field read
    // below is bounds-checked on its own.
    const qint64 wordCount = r.u32(out.blockOffset);
    // The count includes its own word: 6 words leave 20 bytes and pass, 5 leave 16 and fail.
    if (wordCount * 4 - 4 < 20)
        return std::nullopt;
    out.signature = r.bytes(out.blockOffset + BlockSignature, 6);
    out.regionListPosition = r.u32(out.blockOffset + BlockRegionListPosition);
    out.nodeRecordPosition = r.u32(out.blockOffset + BlockNodeRecordPosition);
    out.nodeRecordLength = r.u32(out.blockOffset + BlockNodeRecordLength);
    if (!r.ok())
        return std::nullopt;
    return out;
}

std::optional<CurrentLayout> ReadCurrentLayout(const QByteArray &file)
{
    std::optional<CurrentLayout> out = ReadResourceBlock(file);
    if (!out)
        return std::nullopt;
    ByteReader r(file);
    const qint64 dataStart = RegionTableOffset + qint64(out->table.size()) * RegionEntrySize;
    for (const RegionTableEntry &e : out->table) {
        // The sum is taken in 64 bits, so a size near 2^32 cannot wrap around past the check.
        if (e.dataOffset < dataStart || qint64(e.dataOffset) + e.size > out->blockOffset)
            return std::nullopt;
    }

    const qint64 listOffset = qint64(out->regionListPosition) - 1;
    const std::uint32_t head = r.u32(listOffset + 4);
    // Head word: the low 16 bits are the region count and the next 8 the descriptor size, so
    // 0x001A0003 means 3 descriptors of 26 bytes.
    const int count = int(head & 0xFFFF);
    out->descriptorSize = int((head >> 16) & 0xFF);
    if (!r.ok() || count != int(out->table.size()))
        return std::nullopt;
    for (int k = 0; k < count; ++k) {
        const qint64 at = listOffset + 8 + qint64(k) * out->descriptorSize;
        RegionDescriptor d;
        d.placementType = r.u32(at);
        d.location = r.u32(at + 4);
        d.size = r.u32(at + 8);
        const std::uint32_t pair01 = r.u32(at + 12);
        const std::uint32_t pair23 = r.u32(at + 16);
        d.params[0] = std::uint16_t(pair01 & 0xFFFF);
        d.params[1] = std::uint16_t(pair01 >> 16);
        d.params[2] = std::uint16_t(pair23 & 0xFFFF);
        d.params[3] = std::uint16_t(pair23 >> 16);
        // Param 5 is stored in the file before param 4.
        d.params[5] = r.u16(at + 20);
        d.params[4] = r.u16(at + 22);
        if (out->descriptorSize >= DescriptorWithParam6) {
            d.params[6] = r.u16(at + 24);
            d.hasParam6 = true;
        }
        if (!r.ok() || d.size != out->table[std::size_t(k)].size)
            return std::nullopt;
        out->descriptors.push_back(d);
    }
    return out;
}

} // namespace orbix
