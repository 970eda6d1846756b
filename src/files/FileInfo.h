#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace orbix {

// File kind codes.
enum FileKind : int {
    KindNone = -1,
    KindBootloader = 0,
    KindNodeOS = 1,
    KindDesign = 2,
};

// "Bootloader", "Node OS", "ORBIX Design" or "Unknown File Type".
QString FileKindName(int kind);

// What parsing one Design or bootloader file found. The selected file's copy is shared with
// the download.
struct FileInfo {
    bool valid = false;
    int kind = KindNone;
    QDateTime date;
    QString path;
    bool opened = false;
    std::uint8_t nodeNumber = 0;
    std::uint8_t nodeNumberCopy = 0;
    std::uint8_t nodeType = 254;
    QString nodeTypeName;
    std::uint8_t compilerBuild = 0;
    std::uint8_t compilerMinor = 0;
    std::uint8_t compilerMajor = 0;
    QString compilerVersionText;
    bool currentFormat = false;
    std::uint8_t minOSMajor = 0;
    std::uint8_t minOSMinor = 0;
    std::uint8_t secondOSMajor = 0;
    std::uint8_t secondOSMinor = 0;
    std::uint8_t fileVersionMajor = 0;
    std::uint8_t fileVersionMinor = 0;
};

} // namespace orbix
