#pragma once

#include "files/PhaseTable.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orbix {

class IReportSink;

// The early layout has no region list. Its 32 KiB image is sent by frame number as one
// file-offset region: a Design's image goes to phase 3, a Node OS image to the Node OS phase 1.
constexpr int EarlyDesignPhase = 3;
constexpr int EarlyImageFrames = 128; // 32768 bytes; a 32769th byte is not sent

// A Titan-05 (node type 19) needs phase 2 configured whenever its Node OS is written: a region
// without data (size 0, so no frames are sent) with the region parameter pair 0/1 set to
// 0x8000. It is only added while no other file supplies phase 2.
constexpr int Titan05NodeType = 19;
constexpr int Titan05ExtraPhase = 2;
constexpr std::uint32_t Titan05ExtraParameter = 0x8000;

struct PlacementInput {
    QString path;
    int nodeType = 254;
    bool osFile = false;
    // Parameter 6 of Node OS regions whose descriptor is too short to carry it: the store's Node
    // OS version of the node type (major * 256 + minor).
    std::uint16_t osVersionWord = 0;
};

// Places every region of a file into the phase table. On a refusal the table is left as it
// was and message holds the full text for the critical-error box; the multiple-source case
// also writes its error-log line.
bool AddFileToPhases(PhaseTable &table, const PlacementInput &input, IReportSink &sink, QString *message);
// The same on bytes already read; nothing stands for a file that could not be read.
bool AddFileDataToPhases(PhaseTable &table, const PlacementInput &input, const std::optional<QByteArray> &data,
                         IReportSink &sink, QString *message);

// The largest region the 16-bit frame numbers of the transfer can address.
constexpr std::uint32_t MaxRegionBytes = 65536u * 256u;

namespace phasetext {
QString MultipleSources();
QString UnsupportedPlacement();
QString UnknownError();
// Every refusal of the placement ends with this advice.
QString WithAdvice(const QString &text);
QString MultipleSourcesLog(int phase, const QString &existing, const QString &requested);
} // namespace phasetext

} // namespace orbix
