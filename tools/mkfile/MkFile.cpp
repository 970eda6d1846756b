/*
 * Builds Design, Node OS and bootloader files as bytes, either in the current format or in the
 * early 32 KB format, with Build choosing by the Spec's format. A current-format file is a region
 * table, the region data, and then a resource block holding a six-byte signature, a list of region
 * descriptors and a node record. Region contents come from RegionData, a fixed byte pattern seeded
 * from the node number and phase, so whatever reads them back can check them. Write saves one
 * file; WriteSamples writes the fixed list from Samples under a folder, subfolders included. All
 * multi-byte values are little-endian.
 */
#include "MkFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace orbix::mkfile {

namespace {

void put8(QByteArray &b, qint64 at, std::uint32_t v)
{
    b[at] = char(v & 0xFF);
}
// Little-endian: put32(b, 0, 0x00010000) stores the bytes 00 00 01 00.
void put16(QByteArray &b, qint64 at, std::uint32_t v)
{
    put8(b, at, v);
    put8(b, at + 1, v >> 8);
}
void put32(QByteArray &b, qint64 at, std::uint32_t v)
{
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

int defaultPhase(Kind kind)
{
    switch (kind) {
    case Kind::Bootloader: return 0;
    case Kind::NodeOS: return 1;
    case Kind::Design: return 3;
    }
    // Reached only for a value outside the three enumerators.
    return 3;
}

std::uint32_t defaultSize(Kind kind)
{
    return kind == Kind::NodeOS ? 4096 : 2048;
}

QByteArray signatureOf(const Spec &spec)
{
    // A given signature is padded with zero bytes or cut to exactly six, because buildCurrent
    // copies six bytes from it; "ab" becomes "ab" followed by four zeros.
    if (!spec.signature.isEmpty())
        return spec.signature.leftJustified(6, '\0', true);
    switch (spec.kind) {
    case Kind::Bootloader: return "oxRS-b";
    case Kind::NodeOS: return "oxRS-c";
    case Kind::Design: return "oxRS-d";
    }
    return "oxRS-d";
}

QByteArray nodeRecord(const Spec &spec)
{
    QByteArray r;
    switch (spec.kind) {
    case Kind::Design:
        r = QByteArray(18, '\0');
        put8(r, 0, spec.nodeNumber);
        put8(r, 1, spec.nodeType);
        put8(r, 2, spec.compilerMajor);
        put8(r, 3, spec.compilerMinor);
        put8(r, 4, spec.compilerBuild);
        put8(r, 14, spec.minOSMinor);
        put8(r, 15, spec.minOSMajor);
        put8(r, 16, spec.fullOSMinor);
        put8(r, 17, spec.fullOSMajor);
        break;
    case Kind::Bootloader:
        r = QByteArray(13, '\0');
        put8(r, 0, spec.nodeType);
        put8(r, 1, spec.versionMinor);
        put8(r, 2, spec.versionMajor);
        break;
    case Kind::NodeOS:
        r = QByteArray(17, '\0');
        put8(r, 0, spec.nodeType);
        put8(r, 1, spec.versionMinor);
        put8(r, 2, spec.versionMajor);
        put8(r, 3, spec.minCompilerMajor);
        put8(r, 4, spec.minCompilerMinor);
        put8(r, 5, spec.minCompilerBuild);
        put8(r, 16, spec.versionBeta);
        break;
    }
    // Padding only lengthens the record: a nodeRecordLength shorter than the kind's layout leaves
    // the record as it is, and the shorter length is only what gets declared.
    if (spec.nodeRecordLength > r.size())
        r.append(QByteArray(spec.nodeRecordLength - r.size(), '\0'));
    return r;
}

// The word in front of a node record whose length the resource block does not give.
std::uint32_t lengthWordFor(const Spec &spec, int length)
{
    if (spec.lengthWord)
        return *spec.lengthWord;
    // For type 7 the word counts 4-byte units plus one: a length of 18 gives 5.
    if (spec.nodeType == 7)
        return std::uint32_t(length / 4 + 1);
    // For types 6 and 8, a length of 18 gives a value of 10, so the word is 0x0A000000 and its
    // bytes are 00 00 00 0A.
    if (spec.nodeType == 6 || spec.nodeType == 8) {
        const std::uint32_t value = std::uint32_t(length / 2 + 1);
        // Read back as byte (-2) * 256 + byte (-1): the top two bytes of the word.
        return ((value >> 8) & 0xFF) << 16 | (value & 0xFF) << 24;
    }
    return 0;
}

// Lays out a header of 8 bytes plus a 16-byte entry per region, then each region's data, then the
// resource block, whose pointers are filled in once its size is known.
Built buildCurrent(const Spec &spec)
{
    using std::uint32_t;
    std::vector<Region> regions = spec.regions;
    // With no regions given, one region of the kind's default size goes in its default phase, so
    // every file has at least one region.
    if (regions.empty())
        regions.push_back(Region::inPhase(defaultPhase(spec.kind), 0, defaultSize(spec.kind)));

    Built out;
    QByteArray &b = out.bytes;
    const qint64 count = qint64(regions.size());
    b = QByteArray(8 + 16 * count, '\0');
    put32(b, 0, 0x00010000);
    put16(b, 4, uint32_t(count));
    const int seedBase = spec.kind == Kind::Design ? spec.nodeNumber * 16 : 0;
    for (qint64 i = 0; i < count; ++i) {
        const Region &r = regions[std::size_t(i)];
        const qint64 entry = 8 + 16 * i;
        put32(b, entry + 6, r.size);
        // The data offset is the size before the append, so each region's data starts right where
        // this entry points.
        put32(b, entry + 10, uint32_t(b.size()));
        // The seed is the Design's seedBase plus the phase taken from bits 8 to 15 of the
        // location; regions placed any other way count as phase 4. For node 5 in phase 3 the seed
        // is 80 + 3 = 83.
        const int phase = r.placementType == 0 ? int((r.location >> 8) & 0xFF) : 4;
        b.append(RegionData(seedBase + phase, r.size));
    }

    out.resourceBlockOffset = b.size();
    const qint64 block = b.size();
    const QByteArray record = nodeRecord(spec);
    const int ds = spec.descriptorSize;
    const qint64 listOffset = block + 30;
    // With a descriptor size of 26 and one region, the list takes 8 + 26 + 2 = 36 bytes, so the
    // record starts at block + 30 + 36 + 4 = block + 70.
    const qint64 listSize = 8 + ds * count + 2;            // room for a last descriptor read as 26 bytes
    const qint64 recordOffset = listOffset + listSize + 4; // a word in front of the record
    b.append(QByteArray(30 + listSize + 4 + record.size(), '\0'));
    // Pads the resource block to a multiple of four bytes, since its length is stored in words.
    b.append(QByteArray((4 - (b.size() - block) % 4) % 4, '\0'));

    put32(b, block, uint32_t((b.size() - block) / 4));
    const QByteArray sig = signatureOf(spec);
    for (int i = 0; i < 6; ++i)
        b[block + 4 + i] = sig[i];
    // Both offsets are stored plus one.
    put32(b, block + 14, uint32_t(listOffset + 1));
    put32(b, block + 18, uint32_t(recordOffset + 1));
    const int length = spec.nodeRecordLength >= 0 ? spec.nodeRecordLength : int(record.size());
    // 0xFFFF means the length is not given; the word in front of the record then carries it.
    put32(b, block + 22, spec.nodeRecordLengthGiven ? uint32_t(length) : 0xFFFFu);
    if (!spec.nodeRecordLengthGiven)
        put32(b, recordOffset - 4, lengthWordFor(spec, length));

    // The region count goes in the low 16 bits and the descriptor size in bits 16 to 23.
    put32(b, listOffset + 4, uint32_t(count) | uint32_t(ds & 0xFF) << 16);
    for (qint64 k = 0; k < count; ++k) {
        const Region &r = regions[std::size_t(k)];
        std::array<std::uint16_t, 7> p{};
        // By default the first two parameters split the size into its low and high halves; a Node
        // OS also puts its version, major in the high byte, in the last one.
        if (r.params) {
            p = *r.params;
        } else {
            p[0] = std::uint16_t(r.size & 0xFFFF);
            p[1] = std::uint16_t(r.size >> 16);
            if (spec.kind == Kind::NodeOS)
                p[6] = std::uint16_t(spec.versionMajor << 8 | spec.versionMinor);
        }
        QByteArray d(26, '\0');
        put32(d, 0, r.placementType);
        put32(d, 4, r.location);
        put32(d, 8, r.size);
        put16(d, 12, p[0]);
        put16(d, 14, p[1]);
        put16(d, 16, p[2]);
        put16(d, 18, p[3]);
        // Parameter 5 is written before parameter 4.
        put16(d, 20, p[5]);
        put16(d, 22, p[4]);
        put16(d, 24, p[6]);
        const qint64 at = listOffset + 8 + k * ds;
        // A descriptor size under 26 cuts each descriptor short; above 26, the extra bytes stay
        // zero.
        for (int i = 0; i < std::min<int>(ds, 26); ++i)
            b[at + i] = d[i];
    }
    for (int i = 0; i < record.size(); ++i)
        b[recordOffset + i] = record[i];
    out.regionListOffset = listOffset;
    out.nodeRecordOffset = recordOffset;
    return out;
}

// A Node OS file is erased flash holding its identification bytes; Bootloader and Design kinds
// both take the other path, a pattern seeded with nodeNumber * 16 and overwritten with a short
// header.
Built buildEarly(const Spec &spec)
{
    Built out;
    const qint64 size = 32768 + (spec.earlyExtraByte ? 1 : 0);
    if (spec.kind == Kind::NodeOS) {
        // An erased-flash image with the OS identification bytes near its end.
        out.bytes = QByteArray(size, char(0xFF));
        const qint64 at = 0x7FC2;
        put8(out.bytes, at, 180);
        put8(out.bytes, at + 2, 250);
        put8(out.bytes, at + 4, spec.versionMajor);
        put8(out.bytes, at + 5, spec.versionMinor);
        // Node type 0 is written as 236; every other type is written as given.
        put8(out.bytes, at + 6, spec.nodeType == 0 ? 236 : spec.nodeType);
        put8(out.bytes, at + 9, spec.versionBeta);
        return out;
    }
    out.bytes = RegionData(spec.nodeNumber * 16, std::uint32_t(size));
    out.bytes[0] = 'o';
    out.bytes[1] = 'x';
    put8(out.bytes, 2, spec.nodeNumber);
    put8(out.bytes, 3, spec.nodeNumber);
    // The compiler version is stored build, minor, major, the reverse of its order in the current
    // format's node record.
    put8(out.bytes, 7, spec.compilerBuild);
    put8(out.bytes, 8, spec.compilerMinor);
    put8(out.bytes, 9, spec.compilerMajor);
    put8(out.bytes, 14, spec.nodeType);
    return out;
}

} // namespace

QByteArray RegionData(int seed, std::uint32_t size)
{
    // Byte i is (i * 7 + seed) mod 256: seed 83 gives 83, 90, 97, and so on.
    QByteArray data(qsizetype(size), '\0');
    for (std::uint32_t i = 0; i < size; ++i)
        data[qsizetype(i)] = char((i * 7 + std::uint32_t(seed)) & 0xFF);
    return data;
}

Built Build(const Spec &spec)
{
    return spec.format == Format::Early ? buildEarly(spec) : buildCurrent(spec);
}

bool Write(const QString &path, const Spec &spec, QString *error)
{
    // QSaveFile replaces the file only on commit, so a failed open, write or commit leaves any
    // existing file untouched and reports the save file's error.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Build(spec).bytes) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

std::vector<SampleFile> Samples()
{
    // Each Design gets a single region in phase 3 of the given size; only the node number, type
    // and OS versions change.
    auto design = [](int node, int type, int minMajor, int minMinor, int fullMajor, int fullMinor, std::uint32_t size) {
        Spec s;
        s.kind = Kind::Design;
        s.nodeNumber = node;
        s.nodeType = type;
        s.minOSMajor = minMajor;
        s.minOSMinor = minMinor;
        s.fullOSMajor = fullMajor;
        s.fullOSMinor = fullMinor;
        s.regions = {Region::inPhase(3, 0, size)};
        return s;
    };
    auto nodeOS = [](int type, int major, int minor) {
        Spec s;
        s.kind = Kind::NodeOS;
        s.nodeNumber = 0;
        s.nodeType = type;
        s.versionMajor = major;
        s.versionMinor = minor;
        return s;
    };
    Spec bootloader;
    bootloader.kind = Kind::Bootloader;
    bootloader.nodeNumber = 0;
    bootloader.nodeType = 0;
    bootloader.versionMajor = 3;
    bootloader.versionMinor = 7;

    return {
        {"Demo_Node 1.bin", design(1, 0, 6, 0, 6, 2, 1536)},
        {"Demo_Node 2.bin", design(2, 5, 2, 0, 2, 10, 1536)},
        {"Demo_Node 3.bin", design(3, 10, 1, 10, 1, 15, 1536)},
        {"Cab_Node 5.bin", design(5, 7, 4, 0, 4, 3, 4096)},
        {"oxti.bin", nodeOS(0, 6, 2)},
        {"ox7020.bin", nodeOS(5, 2, 10)},
        {"ox7030.bin", nodeOS(10, 1, 15)},
        {"ox7231.bin", nodeOS(7, 4, 3)},
        {"Titan Bootloader.bin", bootloader},
        // The vehicle of `orbix-sim --scenario vehicle`, in a folder of its own.
        {"Vehicle/Vehicle_Node 1.bin", design(1, 0, 6, 0, 6, 2, 1536)},
        {"Vehicle/Vehicle_Node 2.bin", design(2, 5, 2, 0, 2, 10, 1536)},
        {"Vehicle/Vehicle_Node 3.bin", design(3, 5, 2, 0, 2, 10, 1536)},
        {"Vehicle/Vehicle_Node 4.bin", design(4, 10, 1, 10, 1, 15, 1536)},
        {"Vehicle/Vehicle_Node 5.bin", design(5, 10, 1, 10, 1, 15, 1536)},
        {"Vehicle/Vehicle_Node 6.bin", design(6, 10, 1, 10, 1, 15, 1536)},
        {"Vehicle/Vehicle_Node 7.bin", design(7, 6, 1, 0, 1, 0, 1536)},
        {"Vehicle/Vehicle_Node 8.bin", design(8, 8, 1, 0, 1, 0, 1536)},
        {"Vehicle/Vehicle_Node 9.bin", design(9, 7, 4, 0, 4, 3, 4096)},
        {"Vehicle/Vehicle_Node 10.bin", design(10, 5, 2, 0, 2, 10, 1536)},
        {"Vehicle/Vehicle_Node 11.bin", design(11, 10, 1, 10, 1, 15, 1536)},
        {"Vehicle/Vehicle_Node 12.bin", design(12, 0, 6, 0, 6, 2, 1536)},
    };
}

// Stops at the first failure; written then lists only the files saved before it.
bool WriteSamples(const QString &folder, QStringList *written, QString *error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create folder ") + folder;
        return false;
    }
    for (const SampleFile &sample : Samples()) {
        const QString path = QDir(folder).filePath(sample.name);
        // Names like "Vehicle/Vehicle_Node 1.bin" need their own folder made first.
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            if (error)
                *error = QStringLiteral("cannot create folder ") + QFileInfo(path).absolutePath();
            return false;
        }
        if (!Write(path, sample.spec, error))
            return false;
        if (written)
            *written << path;
    }
    return true;
}

} // namespace orbix::mkfile
