#pragma once

#include <QDate>

#include <cstdint>

namespace orbix {

// What one download has found out about the network and the target, step by step: the network
// search fills the first group, invoking the bootloader, preparing the download and submitting
// the regions fill the rest, and the failure explanations read it at the end. One record per
// download attempt, passed from step to step by reference. It holds findings only: what the
// download was asked to do (the target node among it) stays in the session's working parameters.
//
// Everything starts at zero (false), except the fields whose zero would claim a finding nobody
// made: the node type starts "not determined" (254, not 0 = Titan) and the path's top speed "not
// determined" (-1, where 0 would mean that passthrough failed). The protocol revision starts at
// 0, the revision of a first-generation bootloader, which is never asked: only a bootloader that
// takes regions is asked, and -1 then means it did not answer.
struct NetworkStatus {
    // A Serial Transceiver answered its ping on the selected local port.
    bool TransceiverFound = false;
    // Highest baud-rate code the path to the network supports: the transceiver's passthrough
    // answer, 3 on a node's own USB port, -1 when not determined, 0 after a failed passthrough.
    std::int16_t MaxBaudCode = -1;
    std::uint8_t TransceiverVersionMajor = 0;
    std::uint8_t TransceiverVersionMinor = 0;
    QDate TransceiverVersionDate;
    // 0 = no error; otherwise the step that failed says why.
    std::int32_t ErrorCode = 0;
    // Node type reported by the target; 254 = not determined.
    std::uint8_t NodeType = 254;
    // A running system was heard.
    bool LiveSystem = false;
    // The target itself answered a ping while the system was live.
    bool TargetAnswered = false;
    // The target accepted a mount.
    bool Mounted = false;
    // The node told its Node OS version.
    bool OSVersionRead = false;
    std::uint8_t OSVersionMajor = 0;
    std::uint8_t OSVersionMinor = 0;
    std::uint8_t OSVersionBeta = 0; // 0 = release
    // Node hardware revision: 0 = not asked yet, 0xFFFF = the node did not answer, 0xFFFE = it
    // answered a value that cannot be used.
    std::uint16_t HardwareRevision = 0;
    // A node answered at the invalidated-node address 99 (its Quillon bootloader).
    bool InvalidNodeFound = false;
    // Bootloader version word: high byte major, low byte minor (263 is 1.7).
    std::int16_t QuillonVersion = 0;
    // The bootloader accepts region placement.
    bool RegionCompatible = false;
    // Quillon protocol revision: 0 until asked (first-generation bootloaders are not), -1 when
    // asked and not answered.
    std::int16_t ProtocolRevision = 0;
};

// The hardware revision values that are not revisions.
constexpr std::uint16_t HardwareRevisionUnusable = 0xFFFE;
constexpr std::uint16_t HardwareRevisionNoAnswer = 0xFFFF;

} // namespace orbix
