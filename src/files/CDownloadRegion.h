#pragma once

#include <cstdint>

namespace orbix {

// Region placement types.
enum PlacementType : std::uint8_t {
    PlacementRegion = 0,     // phase and region number on the node
    PlacementAddress = 1,    // absolute node memory address (phase 4)
    PlacementFileOffset = 2, // a frame range of an early-format file
};

// One region of a download phase, as the download engine walks it.
class CDownloadRegion {
public:
    std::uint8_t placementType = 0;
    std::uint32_t address = 0;
    std::uint8_t phaseNumber = 0;
    std::uint8_t regionNumber = 0;
    std::uint32_t size = 0;
    // Configuration parameters 0..6 the bootloader receives; 0/1 are the low and high halves of
    // one 32-bit value, likewise 2/3.
    std::uint16_t params[7] = {};
    bool download = false;
    // Where the region's data starts in its source file.
    std::uint32_t fileStartOffset = 0;
    // File-offset regions: the frames of the file they cover.
    std::uint16_t firstFrame = 0;
    std::uint16_t lastFrame = 0;
    // Kept for the engine; they start out as "not set".
    std::uint8_t spare1 = 255;
    std::uint8_t spare2 = 255;

    std::uint16_t FrameCount() const { return std::uint16_t(lastFrame - firstFrame + 1); }
};

} // namespace orbix
