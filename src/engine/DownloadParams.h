#pragma once

#include <cstdint>

namespace orbix {

// What the frame transfer needs to know about one download, filled by the orchestration just
// before the transfer starts from the session's working parameters and the status record. The
// frames go to whichever node the bootloader at 99 is, so the target's number is not among them.
struct DownloadParams {
    std::int16_t PortType = 0;
    // Transfer buffer setting n: data goes to the link in chunks of 2^n bytes; in block mode a
    // block holds n x 512 bytes, cut down to whole frames and at least one frame.
    std::int16_t BufferSizeCode = 0;
    // Seconds between the chunks of one frame (a modem needs the pause); 0: none.
    float ModemPacing = 0.0f;
    std::uint8_t NodeType = 254;
    bool RegionCompatible = false;
    std::int16_t ProtocolRevision = 0;
    // The node's own USB port takes whole blocks through the direct-USB controller.
    bool BlockMode = false;
};

// Whether a download through this port goes in blocks: only on the Lumen III USB Direct port,
// and for a Lumen III (type 7) only from bootloader 3.2 on.
bool BlockModeFor(int portType, int nodeType, int quillonVersion);

} // namespace orbix
