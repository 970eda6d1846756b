/*
 * Decides whether a download goes to the node in blocks rather than frame by frame.
 */
#include "engine/DownloadParams.h"

#include "files/NodeTypes.h"
#include "transports/PortSelection.h"

namespace orbix {

namespace {
constexpr int FirstLumenIIIBlockBootloader = 0x302;
} // namespace

bool BlockModeFor(int portType, int nodeType, int quillonVersion)
{
    if (portType != PortDirectUsb)
        return false;
    // On the direct USB port: Lumen III below 0x302 uses frames; other node types use blocks.
    return nodeType != NodeTypeLumenIII || quillonVersion >= FirstLumenIIIBlockBootloader;
}

} // namespace orbix
