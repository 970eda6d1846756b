#pragma once

#include <cstdint>

namespace orbix::err {

// Errors the frame transfer raises (CDownload::DownloadNode).
constexpr std::uint32_t RegionNotReady = 0x80040301; // unexpected reply when preparing a region
constexpr std::uint32_t FrameRequestUnanswered = 0x80040302;
constexpr std::uint32_t FrameDataLost = 0x80040303;    // not acknowledged, and the user gave up
constexpr std::uint32_t RegionEndInvalid = 0x80040304; // invalid reply to the end of a region
constexpr std::uint32_t RegionEndUnanswered = 0x80040305;
constexpr std::uint32_t FrameRefused = 0x80040306;    // refused three times, or a byte before the checksum
constexpr std::uint32_t SourceFileShort = 0x80040307; // the source file ends inside a region's data

// The errors of the communication classes (ports, frames, modem, transceiver, remote link).
constexpr bool IsCommunicationError(std::uint32_t number)
{
    return number >= 0x80040100u && number < 0x80040300u;
}
constexpr bool IsTransferError(std::uint32_t number)
{
    return number >= RegionNotReady && number <= SourceFileShort;
}

} // namespace orbix::err
