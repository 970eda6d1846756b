#include "engine/DownloadParams.h"

#include "transports/PortSelection.h"

namespace orbix {

namespace {
constexpr int LumenIIINodeType = 7;
constexpr int FirstLumenIIIBlockBootloader = 0x302;
} // namespace

bool BlockModeFor(int portType, int nodeType, int quillonVersion)
{
    if (portType != PortDirectUsb)
        return false;
    return nodeType != LumenIIINodeType || quillonVersion >= FirstLumenIIIBlockBootloader;
}

} // namespace orbix
