#pragma once

#include "engine/DownloadSession.h"
#include "engine/DownloadSteps.h"
#include "support/DownloadState.h"
#include "support/SimulatedLine.h"
#include "support/Tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbix::test {

// A message the program sent, with the virtual time it left (host.elapsed()).
struct SentMessage {
    double time;
    OrbixMsg msg;
};

// The time of the first message `msg` sent at or after `from`; -1 when none.
inline double firstTimeOf(const std::vector<SentMessage> &sent, OrbixMsg msg, double from = 0.0)
{
    for (const SentMessage &s : sent)
        if (s.msg == msg && s.time >= from)
            return s.time;
    return -1.0;
}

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

    using Sent = SentMessage;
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
    double firstTime(OrbixMsg msg, double from = 0.0) const { return firstTimeOf(sent, msg, from); }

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
class NetworkFixture : public SimulatedLine, public DownloadState {
protected:
    NetworkFixture() : tap(host)
    {
        comms.SetLog(&sink);
        file.valid = true;
        file.kind = KindDesign;
    }

    // The tap listens between the line and the simulator.
    void start(const sim::Scenario &scenario)
    {
        SimulatedLine::start(scenario);
        tap.forwardTo(simulator.get());
        device.setPeer(&tap);
    }
    void start(const char *builtinName) { start(builtin(builtinName)); }

    DownloadSession &startSession(int portType, int targetNode, int baudCode = 2)
    {
        newSession(comms);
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

    WireTap tap;
    std::size_t sentBefore = 0;
};

// An invalidated node waiting in its bootloader at 99, its Node OS 4.3 still there.
inline sim::NodeSpec invalidatedSimNode(int number, int type)
{
    sim::NodeSpec n = liveNode(number, type, 4, 3);
    n.live = false;
    return n;
}

} // namespace orbix::test
