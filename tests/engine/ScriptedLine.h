#pragma once

#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

namespace orbix::test {

// The message layer on an open COM port whose far end is a scripted peer, on a virtual clock.
class ScriptedLine : public ::testing::Test {
protected:
    ScriptedLine() : device(host), peer(host, device), comms(host, &device)
    {
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->SetPortOpen(true);
    }

    VirtualHost host;
    VirtualSerialDevice device;
    ScriptedPeer peer;
    ORBXComms comms;
};

} // namespace orbix::test
