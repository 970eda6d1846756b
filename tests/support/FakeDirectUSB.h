#pragma once

#include "transports/IDirectUSBController.h"

#include <functional>
#include <utility>
#include <vector>

namespace orbix::test {

// A node's own USB port as the engine sees it, without a port: it answers an identity as told,
// records the direct-access switches and what Reconnect was asked, and accepts every block.
class FakeDirectUSB : public IDirectUSBController {
public:
    bool IdentifyNode(int &nodeType, int &nodeNumber) override
    {
        if (!identifies)
            return false;
        nodeType = identityType;
        nodeNumber = identityNumber;
        return true;
    }
    bool CheckConnectedNode(int nodeType, int nodeNumber) override
    {
        asked.push_back({nodeType, nodeNumber});
        return identifies && nodeType == identityType && nodeNumber == identityNumber;
    }
    void SetDirectNodeAccess(bool on) override { access.push_back(on); }
    bool SendDownloadRegion(std::uint32_t, const QByteArray &) override { return true; }
    void Reconnect() override
    {
        if (onReconnect)
            onReconnect();
    }

    bool identifies = true;
    int identityType = 0;
    int identityNumber = 0;
    std::vector<std::pair<int, int>> asked;
    std::vector<bool> access;
    std::function<void()> onReconnect;
};

} // namespace orbix::test
