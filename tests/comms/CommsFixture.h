#pragma once

#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "support/Recorders.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

namespace orbix::test {

// The message layer on a COM port whose far end is a scripted peer, on a virtual clock.
class CommsFixture : public ::testing::Test {
protected:
    CommsFixture() : device(host), peer(host, device), comms(host, &device)
    {
        comms.SetLog(&sink);
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->SetPortOpen(true);
    }

    // Answers every received message m for which match(m) holds with reply(m).
    void answer(std::function<bool(OrbixMsg)> match, std::function<OrbixMsg(OrbixMsg)> reply, double delay = 0.01)
    {
        peer.onMsg = [this, match, reply, delay](OrbixMsg m) {
            if (match(m))
                peer.sendMsg(reply(m), delay);
        };
    }

    VirtualHost host;
    VirtualSerialDevice device;
    ScriptedPeer peer;
    ORBXComms comms;
    RecordingSink sink;
};

} // namespace orbix::test
