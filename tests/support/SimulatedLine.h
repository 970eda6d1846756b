#pragma once

// The in-process simulator at the far end of the program's message layer. Only test areas that
// link orbixsim include this header.

#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orbix::test {

// One of the simulator's built-in networks.
inline sim::Scenario builtin(const char *name)
{
    return *sim::builtinScenario(QString::fromLatin1(name));
}

// A built-in network with its Serial Transceiver in another state.
inline sim::Scenario builtinWith(const char *name, sim::TransceiverMode mode)
{
    sim::Scenario s = builtin(name);
    s.transceiver.mode = mode;
    return s;
}

// A Lumen III (node 5, unless told another type) waiting in its region-capable bootloader 3.2
// at 99, protocol revision 3, finishing at once after the last region.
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

// A live node running its Node OS of that version.
inline sim::NodeSpec liveNode(int number, int type, int osMajor = 1, int osMinor = 0)
{
    sim::NodeSpec n;
    n.number = number;
    n.nodeType = type;
    n.osMajor = osMajor;
    n.osMinor = osMinor;
    return n;
}

// A network of these nodes, reached directly unless a Serial Transceiver is named, with these
// misbehaviours on cue.
inline sim::Scenario scenarioWith(std::vector<sim::NodeSpec> nodes,
                                  sim::TransceiverMode mode = sim::TransceiverMode::Absent,
                                  std::vector<sim::FaultSpec> faults = {})
{
    sim::Scenario s;
    s.name = QStringLiteral("test");
    s.transceiver.mode = mode;
    s.nodes = std::move(nodes);
    s.faults = std::move(faults);
    return s;
}

// A fault on a bootloader command (sub-field -1: any), after `skip` matches have passed.
inline sim::FaultSpec commandFault(int command, int sub, sim::FaultAction action, int count = 1, int data = 0,
                                   int skip = 0)
{
    sim::FaultSpec f;
    f.command = command;
    f.subField = sub;
    f.action = action;
    f.count = count;
    f.data = data;
    f.skip = skip;
    return f;
}

// A fault on a byte of the frame dialogue the node answers with (115, 130, 145, 150, 201, ...);
// frame: only for that frame (the simulator's count of the frames it has stored), -1: any.
inline sim::FaultSpec replyFault(int replyByte, sim::FaultAction action, int count = 1, int frame = -1)
{
    sim::FaultSpec f;
    f.replyByte = replyByte;
    f.action = action;
    f.count = count;
    f.frame = frame;
    return f;
}

// A fault on a network message of the program (909, 908, 914, ...).
inline sim::FaultSpec messageFault(int message, sim::FaultAction action, int count = 1)
{
    sim::FaultSpec f;
    f.message = message;
    f.action = action;
    f.count = count;
    return f;
}

// The checksum of a frame of the frame dialogue: its bytes added up, modulo 256.
inline std::uint8_t checksumOf(const QByteArray &bytes)
{
    std::uint8_t sum = 0;
    for (char c : bytes)
        sum = std::uint8_t(sum + std::uint8_t(c));
    return sum;
}

// The program's message layer on a virtual COM port, on a virtual clock, with the simulator of
// the network start() names at the far end.
class SimulatedLine : public ::testing::Test {
protected:
    SimulatedLine() : device(host), comms(host, &device) {}

    void start(const sim::Scenario &scenario)
    {
        simulator = std::make_unique<sim::Simulator>(host, scenario);
        simulator->attach(device);
        openPort();
    }
    void start(const char *builtinName) { start(builtin(builtinName)); }

    // The COM port selected and opened, as the download does before its first message.
    void openPort()
    {
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->SetPortOpen(true);
    }

    // A ping of the node at that address through the program's message layer; with single, a
    // second answer fails it.
    bool ping(int node, bool single = false)
    {
        std::int32_t data = 0;
        bool require = single;
        return comms.PingNode(node, data, 2, 1.0f, require);
    }

    // A mount of the node at that address that only one node may answer; replyData (if given)
    // gets the data of the reply.
    bool mount(int node, std::int32_t *replyData = nullptr)
    {
        std::int32_t data = 0;
        bool single = true;
        const bool mounted = comms.MountNode(node, data, 2, 1.0f, single);
        if (replyData)
            *replyData = data;
        return mounted;
    }

    VirtualHost host;
    VirtualSerialDevice device;
    ORBXComms comms;
    std::unique_ptr<sim::Simulator> simulator;
};

} // namespace orbix::test
