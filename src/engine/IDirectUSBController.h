#pragma once

#include <QByteArray>

#include <cstdint>

namespace orbix {

// What the frame transfer asks of the direct-USB controller when the node's own USB port
// takes the data in blocks. The direct-USB transport provides it.
class IDirectUSBController {
public:
    virtual ~IDirectUSBController() = default;
    // Sends one block of a region; address is the block's byte offset within the region.
    // True when the node accepted it.
    virtual bool SendDownloadRegion(std::uint32_t address, const QByteArray &data) = 0;
};

} // namespace orbix
