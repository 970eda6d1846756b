#pragma once

#include <QByteArray>

#include <cstdint>

namespace orbix {

// A Lumen III's own USB port as a download and an invalidation use it: who the node on the
// port is, whether traffic goes to that node or the network behind it, blocks of a region
// sent straight to it, and connecting again once the node's USB device has restarted. The
// direct-USB transport hands it out; on every other port there is none.
class IDirectUSBController {
public:
    virtual ~IDirectUSBController() = default;
    // Asks the node on the port who it is: true, with its type and number, when it answered.
    virtual bool IdentifyNode(int &nodeType, int &nodeNumber) = 0;
    // The node on the port identifies as this node type and number.
    virtual bool CheckConnectedNode(int nodeType, int nodeNumber) = 0;
    // From now on traffic goes to and comes from the node itself, not the network behind it.
    virtual void SetDirectNodeAccess(bool on) = 0;
    // Sends one block of a region; address is the block's byte offset within the region.
    // True when the node accepted it.
    virtual bool SendDownloadRegion(std::uint32_t address, const QByteArray &data) = 0;
    // The node's USB device restarts (the jump to its bootloader): opens the same port again
    // once it is back. Raises a CommsError (0x80040102) when it does not come back in time.
    virtual void Reconnect() = 0;
};

} // namespace orbix
