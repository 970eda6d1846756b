#pragma once

#include "comms/CTransCOMPort.h"
#include "comms/NodeQueries.h"
#include "comms/ORBXComms.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orbix::test {

// The program's message layer on a virtual COM port with the simulator at the far end.
class SimFixture : public ::testing::Test {
protected:
    SimFixture() : device(host), comms(host, &device) {}

    void start(const sim::Scenario &scenario)
    {
        simulator = std::make_unique<sim::Simulator>(host, scenario);
        simulator->attach(device);
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->SetPortOpen(true);
    }
    void start(const char *builtin) { start(*sim::builtinScenario(QString::fromLatin1(builtin))); }

    // Ping and passthrough, as the download begins; returns the baud-rate code of the path.
    int passthrough()
    {
        EXPECT_TRUE(comms.TransceiverPing());
        return comms.TransceiverPassthroughInit();
    }

    // One bootloader command and the first reply that carries the Extended flag.
    OrbixMsg command(int cmd, int sub, int data, float timeout = 1.0f)
    {
        return comms.ExchangeMsg(BuildCommandMsg(cmd, sub, false, data), 0x40000, 0x3FFBFFFF, timeout);
    }

    bool ping(int node, bool single = false)
    {
        std::int32_t data = 0;
        bool require = single;
        return comms.PingNode(node, data, 2, 1.0f, require);
    }

    VirtualHost host;
    VirtualSerialDevice device;
    ORBXComms comms;
    std::unique_ptr<sim::Simulator> simulator;
};

// Names a parameterised case after its `name`: test names read well and stay the same from build
// to build. Each case struct also has a PrintTo that prints its name, so gtest does not print the
// case's bytes (its text pointers among them) as its value.
struct CaseName {
    template <class Param> std::string operator()(const ::testing::TestParamInfo<Param> &info) const
    {
        return info.param.name;
    }
};

inline sim::NodeSpec bootloaderNode(int type = 7)
{
    sim::NodeSpec n;
    n.number = 5;
    n.nodeType = type;
    n.live = false;
    n.quillonVersion = 0x0302;
    n.protocolRevision = 3;
    n.finalBusySeconds = 0.0;
    return n;
}

inline sim::Scenario scenarioWith(std::vector<sim::NodeSpec> nodes,
                                  sim::TransceiverMode mode = sim::TransceiverMode::Absent)
{
    sim::Scenario s;
    s.name = QStringLiteral("test");
    s.transceiver.mode = mode;
    s.nodes = std::move(nodes);
    return s;
}

} // namespace orbix::test
