#pragma once

#include "orbixsim/Scenario.h"
#include "orbixsim/Wire.h"
#include "platform/VirtualSerialDevice.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orbix {
class Host;
}

namespace orbix::sim {

class ModemFarSide;
class Node;
class UsbFarSide;

// The program's end of the serial line, as the simulator sees it.
class ISimLink {
public:
    virtual ~ISimLink() = default;
    // Bytes travel to the program (the link keeps them to the line rate).
    virtual void sendToHost(const QByteArray &bytes) = 0;
    // The speed the program's port is set to now.
    virtual int hostBaud() const = 0;
};

// One region as the bootloader was told to place it.
struct RegionConfig {
    bool byAddress = false;
    int phase = 0;
    int region = 0;
    quint32 address = 0;
    std::array<int, 7> params{};
    quint32 size() const { return quint32(params[0] & 0xFFFF) | (quint32(params[1] & 0xFFFF) << 16); }
    // "phase.region" or "0xADDRESS": also the name of the region's memory image.
    QString key() const;
};

enum class NodeMode { Live, Jumping, Bootloader, Restarting };

// A node as tests and summaries see it.
struct NodeState {
    NodeSpec spec;
    NodeMode mode = NodeMode::Live;
    int number = 0; // the number it answers at while live
    bool osValid = true;
    bool invalidated = false; // its identity was wiped by an invalidate command
    bool mounted = false;
    bool session = false; // a bootloader exchange (baud, configuration, download) is under way
    bool byteMode = false;
    bool safeModeDisabled = false;
    int presenceNotice = -1; // the Serial Transceiver notice the bootloader was given
    int baudCode = 1;
    std::vector<RegionConfig> regions;    // committed configuration, in order
    std::map<QString, QByteArray> images; // received data by region key ("frames.n", the n-th region, without regions)
    std::map<int, int> parameters;        // non-volatile parameters written: address -> value
    std::array<int, 7> clock{-1, -1, -1, -1, -1, -1, -1}; // clock fields written
    int startupResetAddress = -1;
    int startupResetCount = -1;
    int downloads = 0; // downloads completed (final 108 sent)
    int address() const { return mode == NodeMode::Live ? number : 99; }
};

enum class TransceiverState {
    None,        // no transceiver: the line runs at the network's speed
    Command,     // waiting for handshake bytes at 9,600 baud
    Pending,     // passing frames through at 9,600, ready to raise the speed to 57,600
    Passthrough, // passing everything through at a fixed speed
    Transparent, // left in passthrough: everything passes, at the network's speed
};

struct SimEvent {
    double time = 0; // seconds since the simulator was made
    QString source;  // "transceiver", "network", "node 5"
    QString text;
};

struct NakRecord {
    int node = 0;
    QString region;
    int frameInRegion = 0;
    int sequence = 0;           // the frame's place among all frames of the download (0-based)
    bool checksumWrong = false; // false: refused on cue by a fault
};

// What crossed the line between the program and the simulator, for measurements: the bytes of
// each direction by the speed they crossed at, and how often the direction turned (a dialogue
// pays an adapter's latency once at every turn).
struct LineCounts {
    std::map<int, qint64> fromProgram; // baud rate -> bytes
    std::map<int, qint64> toProgram;
    qint64 turnarounds = 0;
    // The least time those bytes take on the wire: ten bit times each.
    double wireSeconds() const;
};

// The simulated far side of the cable: a Serial Transceiver and a network of ORBIX nodes with
// their Quillon bootloaders. Attach it to a VirtualSerialDevice (in-process) or give it a link
// (a pseudo-terminal); everything it does is timed by the host.
class Simulator : public ISerialPeer {
public:
    Simulator(Host &host, Scenario scenario);
    ~Simulator() override;
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // In-process: becomes the device's peer; replies go back through device.deliver().
    void attach(VirtualSerialDevice &device);
    void setLink(ISimLink *link);
    // Receives one line per event: time, direction and decoded content.
    void setTranscript(std::function<void(const QString &line)> sink);
    // A finer clock for transcript times (seconds, any origin); the host's clock otherwise.
    void setTranscriptClock(std::function<double()> clock) { m_transcriptClock = std::move(clock); }

    // The user switches the Serial Transceiver off and on again: it forgets any passthrough and
    // waits for the handshake at 9,600. Nothing happens without a transceiver.
    void recycleTransceiverPower();

    // Bytes the program sent (ISerialPeer).
    void bytesFromHost(const QByteArray &data) override;
    void baudChanged(int baud) override;

    // Inspection.
    const Scenario &scenario() const { return m_scenario; }
    int nodeCount() const;
    const NodeState &node(int index) const;
    const NodeState *nodeByNumber(int number) const;
    // The node models themselves, for a far side that reaches into one (null: none).
    Node *nodeObject(int index) const;
    Node *nodeObjectByNumber(int number) const;
    // The Lumen III USB interface of a `usb-lumen3` scenario; null otherwise.
    const UsbFarSide *usb() const { return m_usb.get(); }
    // The USB interface passes bytes to the network, and frames to the program.
    void fromUsb(const QByteArray &bytes);
    void usbToProgram(const QByteArray &bytes);
    TransceiverState transceiverState() const { return m_tx; }
    int transceiverBaud() const; // the speed of the transceiver's side of the line
    int networkBaud() const { return m_networkBaud; }
    const std::vector<SimEvent> &commands() const { return m_commands; }
    const std::vector<Message> &messagesReceived() const { return m_messages; }
    const QByteArray &handshakeBytes() const { return m_handshake; }
    std::vector<RegionConfig> regionConfig() const; // of every node, in node order
    QByteArray image(const QString &key) const;     // the first node's image of that key
    const std::vector<NakRecord> &naks() const { return m_naks; }
    const LineCounts &lineCounts() const { return m_line; }
    // Things the program did that a device would not expect (bytes at the wrong speed, a frame
    // byte outside the dialogue, more data than a region holds).
    const QStringList &violations() const { return m_violations; }
    QJsonObject summary() const;

    // Used by the node models.
    Host &host() const { return m_host; }
    double clock() const;
    void post(double delay, std::function<void()> fn);
    void record(const QString &source, const QString &text);
    void event(const QString &text);
    void violation(const QString &text);
    void addNak(const NakRecord &nak) { m_naks.push_back(nak); }
    // A node's reply onto the network (reaches the program through the transceiver).
    void networkSend(const QByteArray &bytes, double delay, std::function<void()> after = {});
    void setNetworkBaud(int baud);
    // A bootloader finished or abandoned its download: the network and the transceiver settle.
    void sessionEnded();
    // A bootloader was mounted (a download to 99 begins) or released (it ends).
    void bootloaderMountChanged(bool mounted);
    // Whether the live nodes keep quiet: a bootloader is in a download session, or the network
    // is silenced.
    bool liveNodesQuiet() const;
    // A download to 99 has begun (the program imitated one to silence the network, or mounted a
    // bootloader), and the live nodes have not yet taken it as over.
    bool networkSilenced() const;
    // The fault (if any) that acts on this occasion; counts it.
    const FaultSpec *takeFault(const std::function<bool(const FaultSpec &)> &matches);
    double replyDelay() const { return m_scenario.replyDelay; }

    // The modem of a modem scenario, null otherwise.
    const ModemFarSide *modem() const { return m_modem.get(); }

private:
    class InProcessLink;
    friend class ModemFarSide;

    void toHost(const QByteArray &bytes);
    void fromNetwork(const QByteArray &bytes);
    void transceiverByte(std::uint8_t b);
    void handshake(std::uint8_t b);
    void transceiverSend(const QByteArray &bytes, std::uint8_t request, std::function<void()> after = {});
    void toBus(std::uint8_t b);
    void busMessage(Message msg);
    void transcript(const QString &tag, const QString &text);
    int pcSpeed() const;
    bool bootloaderMounted() const;
    bool bootloaderInSession() const;
    // Something reached the node at 99: a silenced network stays silent for another while.
    void heardBy99();
    void silenceBegins(const QString &why);
    void silenceEnds(const QString &why);
    void checkSilence();
    // Silent to a ping while in passthrough: from now on bytes pass at the program's speed.
    void leftInPassthrough();
    void countLine(bool fromProgram, qint64 bytes, int baud);

    Host &m_host;
    Scenario m_scenario;
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::unique_ptr<ModemFarSide> m_modem;
    std::unique_ptr<InProcessLink> m_ownLink;
    std::unique_ptr<UsbFarSide> m_usb;
    ISimLink *m_link = nullptr;
    std::function<void(const QString &)> m_transcript;
    std::function<double()> m_transcriptClock;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    TransceiverState m_tx = TransceiverState::Command;
    int m_txSpeed = 9600;
    bool m_txAtBoundary = true;
    std::array<std::uint8_t, FrameSize> m_txWindow{};
    std::array<std::uint8_t, FrameSize> m_busWindow{};
    bool m_busHadByteMode = false;
    int m_networkBaud = 9600;
    bool m_silenced = false;
    bool m_silenceCheckDue = false;
    double m_last99 = 0.0; // when something last reached the node at 99

    std::vector<SimEvent> m_commands;
    std::vector<Message> m_messages;
    QByteArray m_handshake;
    std::vector<NakRecord> m_naks;
    QStringList m_violations;
    LineCounts m_line;
    int m_lineDirection = 0; // 1: the program sent last, 2: the simulator
    struct FaultUse {
        int used = 0;
        int skipped = 0;
    };
    std::vector<FaultUse> m_faultUse;

    mutable double m_clock = 0.0;
    mutable float m_lastNow = -1.0f;
};

// A short readable account of a message, in both of its views.
QString describeMessage(Message msg);

} // namespace orbix::sim
