#pragma once

#include "transports/CDirectUSBFrame.h"

#include <QObject>

#include <array>
#include <cstdint>

namespace orbix {

class CTransDirectNodeUSB;
class Host;

// The request/reply commands of a Lumen III's own USB port, on top of its transceiver: who the
// node is, its link speed, byte-stream mode, network access and blocks of a region.
//
// The node answers command c with c + 0x80 and nothing else tells the answers apart, so each
// command keeps its requests in the order they were sent: the n-th reply answers the n-th
// request. A wait succeeds only on the reply to its own request; a reply to one that timed out
// answers nothing else. Requests still unanswered are forgotten when the port opens again.
class CDirectUSBController : public QObject {
    Q_OBJECT
public:
    struct NodeIdentity {
        int nodeType = 254;
        int nodeNumber = 0;
        int status = 255; // the identity reply's third byte, stored as it came
    };
    enum ConnectionState { Closed = 1, Open = 2 };

    // Seconds a request waits for its reply.
    static float TimeoutOf(std::uint8_t command);

    CDirectUSBController(Host &host, CTransDirectNodeUSB &transceiver, QObject *parent = nullptr);

    // Set when a reply to the command came since it was last sent.
    bool ReplyFlag(std::uint8_t command) const { return m_flags[command & 0x7F]; }
    const CDirectUSBFrame &LastReply() const { return m_lastReply; }
    NodeIdentity ConnectedNodeInfo() const { return m_identity; }
    // An identity reply came since the port opened.
    bool Identified() const { return m_identified; }
    int ConnectionStatus() const { return m_state; }

    // Sends a request without waiting for its reply (it is still expected).
    void SendCommand(std::uint8_t command, const DirectUSBValue &payload = {});
    // Sends a request and waits up to timeout seconds for its own reply (the user's cancel ends
    // the wait); true when it came. reply, when given, gets it.
    bool SendAndWait(std::uint8_t command, const DirectUSBValue &payload, float timeout,
                     CDirectUSBFrame *reply = nullptr);
    // A frame from the node with bit 7 of its command set.
    void ProcessReply(const CDirectUSBFrame &frame);

    // Asks the node who it is: true when it answered (ConnectedNodeInfo then tells).
    bool Identify();
    // The node on the port identifies as this type and number.
    bool CheckConnectedNode(int nodeType, int nodeNumber);
    // Asks the node for the network behind it; true when it answered.
    bool RequestNetworkAccess();
    // Asks the node for byte-stream mode; the link changes mode when the node's reply arrives.
    bool InvokeByteStreamMode();
    // One block of a region at its byte offset; true when the node's reply came and accepted it.
    bool SendDownloadRegion(std::uint32_t address, const QByteArray &data);
    // Only 9,600, 57,600, 115,200, 460,800 and 921,600: another rate sends nothing and is false.
    bool SetNodeBaudRate(std::int32_t rate);
    // The network is reached through the node without asking: nothing to do.
    void ConnectAndAccessOrbxNetwork() {}

private:
    void portOpened();
    void frameReceived(const CDirectUSBFrame &frame);

    // What one command has outstanding.
    struct Requests {
        std::uint64_t sent = 0;     // requests sent
        std::uint64_t answered = 0; // replies counted against them, in order
        std::uint64_t waitingFor = 0;
        bool gotReply = false;
        CDirectUSBFrame reply;
    };

    Host &m_host;
    CTransDirectNodeUSB &m_trans;
    std::array<bool, 128> m_flags{};
    std::array<Requests, 128> m_requests{};
    CDirectUSBFrame m_lastReply;
    NodeIdentity m_identity;
    bool m_identified = false;
    int m_state = Closed;
};

} // namespace orbix
