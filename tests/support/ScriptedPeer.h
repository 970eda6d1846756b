#pragma once

#include "comms/OrbixMessage.h"
#include "platform/VirtualSerialDevice.h"

#include <QByteArray>

#include <array>
#include <functional>
#include <vector>

namespace orbix {
class Host;
}

namespace orbix::test {

// A small far end for protocol tests: it decodes the frames the program sends and lets the
// test answer them (or raw bytes) after a delay on the host's clock.
class ScriptedPeer : public ISerialPeer {
public:
    ScriptedPeer(Host &host, VirtualSerialDevice &device);

    void bytesFromHost(const QByteArray &data) override;
    void baudChanged(int baud) override { bauds.push_back(baud); }

    // Sends a message's frame (or raw bytes) to the program after delay seconds.
    void sendMsg(OrbixMsg msg, double delay = 0.002);
    void sendBytes(const QByteArray &bytes, double delay = 0.002);

    std::function<void(OrbixMsg)> onMsg;
    std::function<void(std::uint8_t)> onByte;

    std::vector<OrbixMsg> received;
    QByteArray receivedBytes;
    std::vector<int> bauds;

private:
    Host &m_host;
    VirtualSerialDevice &m_device;
    std::array<std::uint8_t, FrameLength> m_window{};
};

} // namespace orbix::test
