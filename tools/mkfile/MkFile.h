#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Writes Design, bootloader and Node OS files in the program's file format: for tests, demos
// and the sample files. Everything a reader relies on is written consistently unless a field
// below asks for something else (tests use that to build broken files).
namespace orbix::mkfile {

enum class Kind { Design, Bootloader, NodeOS };
enum class Format { Current, Early };

struct Region {
    std::uint32_t placementType = 0; // 0 phase/region, 1 absolute address
    std::uint32_t location = 0;      // type 0: phase << 8 | region number; type 1: address
    std::uint32_t size = 0;
    // Parameters 0..6; when not given, 0/1 carry the size and the rest are 0 (6 carries the OS
    // version in a Node OS file).
    std::optional<std::array<std::uint16_t, 7>> params;

    static Region inPhase(int phase, int region, std::uint32_t size)
    {
        return {0, std::uint32_t(phase << 8 | region), size, std::nullopt};
    }
    static Region atAddress(std::uint32_t address, std::uint32_t size) { return {1, address, size, std::nullopt}; }
};

struct Spec {
    Kind kind = Kind::Design;
    Format format = Format::Current;
    int nodeNumber = 1; // Designs only
    int nodeType = 0;
    // Bootloader or Node OS version.
    int versionMajor = 1;
    int versionMinor = 0;
    int versionBeta = 0;
    // Design: the Circuit Composer version it was compiled with, the Node OS it needs at least
    // and the one it needs for all its features.
    int compilerMajor = 6, compilerMinor = 2, compilerBuild = 14;
    int minOSMajor = 1, minOSMinor = 0;
    int fullOSMajor = 1, fullOSMinor = 0;
    // Node OS: the oldest Circuit Composer whose Designs it runs.
    int minCompilerMajor = 6, minCompilerMinor = 0, minCompilerBuild = 0;

    std::vector<Region> regions; // empty: one region of the kind's default phase
    int descriptorSize = 26;
    // Node record length: given in the resource block (default), or marked "not given" with
    // the word in front of the record telling it (lengthWord overrides that word).
    bool nodeRecordLengthGiven = true;
    int nodeRecordLength = -1; // -1: the record's own size
    std::optional<std::uint32_t> lengthWord;
    QByteArray signature;        // empty: the kind's signature
    bool earlyExtraByte = false; // early layout: 32769 bytes instead of 32768
};

// Where the parts of a built file lie (byte offsets), for tests that damage them.
struct Built {
    QByteArray bytes;
    qint64 resourceBlockOffset = -1;
    qint64 regionListOffset = -1;
    qint64 nodeRecordOffset = -1;
};

Built Build(const Spec &spec);
bool Write(const QString &path, const Spec &spec, QString *error = nullptr);

// The bytes of a region: byte i is (i * 7 + seed) & 0xFF.
QByteArray RegionData(int seed, std::uint32_t size);

struct SampleFile {
    QString name;
    Spec spec;
};
// The sample set described in tools/README.md.
std::vector<SampleFile> Samples();
bool WriteSamples(const QString &folder, QStringList *written, QString *error);

} // namespace orbix::mkfile
