#pragma once

#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "engine/DownloadSession.h"
#include "engine/DownloadSteps.h"
#include "engine/NetworkStatus.h"
#include "files/NodeOSStore.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "settings/DownloadSettings.h"
#include "support/Recorders.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orbix::test {

// Sits between the program's serial line and the simulator and keeps what the program sent:
// every message with the virtual time it left, and the bytes that were no part of a frame
// (the Serial Transceiver handshake).
class WireTap : public ISerialPeer {
public:
    explicit WireTap(VirtualHost &host) : m_host(host) {}

    void forwardTo(ISerialPeer *next) { m_next = next; }

    void bytesFromHost(const QByteArray &data) override
    {
        for (char c : data)
            take(std::uint8_t(c));
        if (m_next)
            m_next->bytesFromHost(data);
    }
    void baudChanged(int baud) override
    {
        if (m_next)
            m_next->baudChanged(baud);
    }

    struct Sent {
        double time; // host.elapsed() when it left
        OrbixMsg msg;
    };
    std::vector<Sent> sent;

    // The handshake bytes, as "90 96 98 A5".
    QString handshake() const { return QString::fromLatin1((m_stray + m_window).toHex(' ')).toUpper(); }
    std::vector<OrbixMsg> messages() const
    {
        std::vector<OrbixMsg> all;
        for (const Sent &s : sent)
            all.push_back(s.msg);
        return all;
    }
    // The time of the first message `msg` sent at or after `from`; -1 when none.
    double firstTime(OrbixMsg msg, double from = 0.0) const
    {
        for (const Sent &s : sent)
            if (s.msg == msg && s.time >= from)
                return s.time;
        return -1.0;
    }

private:
    void take(std::uint8_t b)
    {
        m_window.append(char(b));
        if (m_window.size() < FrameLength)
            return;
        const OrbixMsg m = MsgFromFrame(reinterpret_cast<const std::uint8_t *>(m_window.constData()));
        if (m != NoMsg) {
            sent.push_back({m_host.elapsed(), m});
            m_window.clear();
        } else {
            m_stray.append(m_window.at(0));
            m_window.remove(0, 1);
        }
    }

    VirtualHost &m_host;
    ISerialPeer *m_next = nullptr;
    QByteArray m_window;
    QByteArray m_stray;
};

// One download's state at the start of the engine's steps: a Node OS store without files, a
// selected Design with no Node OS phase, the settings, scripted prompts, a recording sink, and
// the program's message layer on a virtual COM port with the simulator at the far end.
class NetworkFixture : public ::testing::Test {
protected:
    NetworkFixture()
        : store(prompts, NodeOSStoreConfig{dir.path(), dir.path(), dir.path(), false, {}}), device(host),
          comms(host, &device), tap(host)
    {
        comms.SetLog(&sink);
        file.valid = true;
        file.kind = KindDesign;
        file.nodeType = 7;
    }

    void start(const sim::Scenario &scenario)
    {
        simulator = std::make_unique<sim::Simulator>(host, scenario);
        simulator->attach(device);
        tap.forwardTo(simulator.get());
        device.setPeer(&tap);
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->SetPortOpen(true);
    }
    void start(const char *builtin) { start(*sim::builtinScenario(QString::fromLatin1(builtin))); }

    DownloadSession &startSession(int portType, int targetNode, int baudCode = 2)
    {
        session = std::make_unique<DownloadSession>(file, phases, store, settings, prompts, sink);
        session->setComms(&comms);
        session->setPortType(portType);
        session->setTargetNode(targetNode);
        session->setSelectedBaudCode(baudCode);
        return *session;
    }

    // The network search of a download, then a clean slate for the lines of the next step.
    NetworkStatus searched()
    {
        NetworkStatus found = GetNetworkStatus(*session);
        sink.messages.clear();
        sink.log.clear();
        sink.removed = 0;
        sentBefore = tap.sent.size();
        return found;
    }

    // What the program sent since searched().
    std::vector<OrbixMsg> sentSince() const
    {
        std::vector<OrbixMsg> all;
        for (std::size_t i = sentBefore; i < tap.sent.size(); ++i)
            all.push_back(tap.sent[i].msg);
        return all;
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    RecordingSink sink;
    NodeOSStore store;
    DownloadSettings settings;
    FileInfo file;
    PhaseTable phases;
    VirtualHost host;
    VirtualSerialDevice device;
    ORBXComms comms;
    WireTap tap;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<DownloadSession> session;
    std::size_t sentBefore = 0;
};

inline sim::NodeSpec liveSimNode(int number, int type, int osMajor = 1, int osMinor = 0)
{
    sim::NodeSpec n;
    n.number = number;
    n.nodeType = type;
    n.osMajor = osMajor;
    n.osMinor = osMinor;
    return n;
}

inline sim::NodeSpec invalidatedSimNode(int number, int type)
{
    sim::NodeSpec n = liveSimNode(number, type, 4, 3);
    n.live = false;
    return n;
}

inline sim::Scenario networkOf(std::vector<sim::NodeSpec> nodes,
                               sim::TransceiverMode mode = sim::TransceiverMode::Present)
{
    sim::Scenario s;
    s.name = QStringLiteral("network");
    s.transceiver.mode = mode;
    s.nodes = std::move(nodes);
    return s;
}

} // namespace orbix::test
