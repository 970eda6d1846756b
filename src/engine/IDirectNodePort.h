#pragma once

namespace orbix {

// What preparing a download asks of a Lumen III's own USB port (its direct-USB controller and
// transceiver) once the bootloader answers at 99. The direct-USB transport provides it; on
// every other port there is none.
class IDirectNodePort {
public:
    virtual ~IDirectNodePort() = default;
    // The node on the USB connection identifies as this node type and number.
    virtual bool CheckConnectedNode(int nodeType, int nodeNumber) = 0;
    // From now on traffic goes to and comes from the node itself, not the network behind it.
    virtual void SetDirectNodeAccess(bool on) = 0;
};

} // namespace orbix
