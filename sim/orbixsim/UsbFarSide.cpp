/*
 * Models a USB interface that sits between the program and one node. Bytes from the program are
 * assembled into frames of a zero byte, a command, a two-byte length and a payload. The interface
 * answers speed, mode, identity and region-block frames itself, and passes data frames into the
 * simulator's network. Bytes coming back from the network are wrapped in frames of the current
 * data channel, or passed raw once byte-stream mode is on. Every delayed delivery is posted on the
 * simulator's clock and tagged with a generation, so a restart drops everything still pending; the
 * node's jump out of live mode triggers that restart.
 */
#include "orbixsim/UsbFarSide.h"

#include "orbixsim/SimNode.h"
#include "orbixsim/Simulator.h"

#include <QJsonArray>

#include <algorithm>

namespace orbix::sim {

namespace {
// Commands from the program.
constexpr int Speed = 3;
constexpr int NodeData = 4;
constexpr int NetworkData = 5;
constexpr int Mode = 6;
constexpr int Identity = 7;
constexpr int RegionBlock = 8;
// Replies carry the request's command with bit 7 set.
constexpr int ReplyBit = 0x80;

// The interface's own encoding of a frame.
QByteArray wireFrame(int command, const QByteArray &payload)
{
    // Header: the zero byte that frameByte requires at a frame's start, the command, then the
    // payload length low byte first with the top bit of the high byte cleared. A speed reply 0x83
    // carrying 0x82 becomes 00 83 01 00 82.
    QByteArray bytes;
    bytes.append(char(0x00));
    bytes.append(char(command));
    bytes.append(char(payload.size() & 0xFF));
    bytes.append(char((payload.size() >> 8) & 0x7F));
    return bytes + payload;
}

quint32 littleEndian32(const QByteArray &bytes)
{
    // Byte 3 is shifted in first, so it ends up most significant: 10 00 00 00 reads as 0x10. The
    // caller must supply at least four bytes.
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(bytes[i]);
    return v;
}
} // namespace

UsbFarSide::UsbFarSide(Simulator &sim, const UsbSpec &spec) : m_sim(sim), m_spec(spec)
{
    m_refusalsLeft = spec.refuseTimes;
}

Node *UsbFarSide::ownNode() const
{
    // A negative node number in the spec means the first node; otherwise the node is looked up by
    // its number, and the result may be null.
    return m_spec.node < 0 ? m_sim.nodeObject(0) : m_sim.nodeObjectByNumber(m_spec.node);
}

void UsbFarSide::fromProgram(const QByteArray &bytes)
{
    if (m_restarting) {
        m_sim.event(QStringLiteral("usb: %1 byte(s) lost while the interface restarts").arg(bytes.size()));
        return;
    }
    if (m_byteStream) {
        toNetwork(bytes);
        return;
    }
    for (char c : bytes)
        frameByte(std::uint8_t(c));
}

void UsbFarSide::frameByte(std::uint8_t b)
{
    // Only a zero byte may open a frame; stray bytes between frames are reported and dropped one
    // at a time, so parsing picks up again at the next zero.
    if (m_rx.isEmpty() && b != 0x00) {
        m_sim.violation(QStringLiteral("usb: byte %1 outside a frame").arg(b));
        return;
    }
    m_rx.append(char(b));
    // The length is known only once four header bytes are in; until then m_rxLength stays -1, and
    // the completeness test cannot match. A zero-length frame completes on its fourth byte.
    if (m_rx.size() == 4)
        m_rxLength = std::uint8_t(m_rx[2]) | (std::uint8_t(m_rx[3]) << 8);
    if (m_rx.size() >= 4 && m_rx.size() == 4 + m_rxLength) {
        const int command = std::uint8_t(m_rx[1]);
        const QByteArray payload = m_rx.mid(4);
        m_rx.clear();
        m_rxLength = -1;
        frame(command, payload);
    }
}

void UsbFarSide::frame(int command, const QByteArray &payload)
{
    // Every frame is counted before its command is examined, unknown ones included.
    ++m_framesByCommand[command];
    switch (command) {
    case Speed: {
        // Only the low six bits carry the code, and only 1 to 5 (the codes baudOfCode knows) are
        // accepted; an empty payload reads as code 0 and is refused.
        const int code = payload.isEmpty() ? 0 : (std::uint8_t(payload[0]) & 0x3F);
        if (code < 1 || code > 5) {
            m_sim.violation(QStringLiteral("usb: speed request with code %1").arg(code));
            return;
        }
        m_baudCode = code;
        // USB ignores the line speed: the new one holds at once.
        reply(Speed, QByteArray(1, char(0x80 | code)));
        return;
    }
    case NodeData:
        // The data command used last becomes the channel that fromNetwork wraps the network's
        // bytes in, so a program talking through command 4 hears back through command 4.
        m_dataChannel = NodeData;
        toNetwork(payload);
        return;
    case NetworkData:
        if (!m_networkAccess) {
            m_sim.violation(QStringLiteral("usb: network data without network access (%1 bytes)").arg(payload.size()));
            return;
        }
        m_dataChannel = NetworkData;
        toNetwork(payload);
        return;
    case Mode: mode(payload.isEmpty() ? 0 : std::uint8_t(payload[0])); return;
    case Identity: identity(); return;
    case RegionBlock: region(payload); return;
    default: m_sim.violation(QStringLiteral("usb: unknown command %1").arg(command)); return;
    }
}

void UsbFarSide::identity()
{
    // Silence is either unconditional or begins only once the interface has restarted with the
    // bootloader.
    if (m_spec.identifySilent == IdentifySilence::Always ||
        (m_spec.identifySilent == IdentifySilence::AfterJump && m_jumped)) {
        m_sim.event(QStringLiteral("usb: identity request left unanswered"));
        return;
    }
    const Node *node = ownNode();
    if (!node)
        return;
    QByteArray payload;
    payload.append(char(node->st.spec.nodeType));
    payload.append(char(node->st.address()));
    payload.append(char(node->st.mode == NodeMode::Live ? 1 : 2));
    reply(Identity, payload);
}

void UsbFarSide::mode(std::uint8_t request)
{
    // Both bits are sticky: a request without them never clears a mode already held; only
    // restart() does. The reply reports what holds, so asking 0xC0 while network access is refused
    // returns 0x80.
    if ((request & 0x40) && !m_spec.refuseNetworkAccess)
        m_networkAccess = true;
    if (request & 0x80)
        m_byteStream = true;
    const std::uint8_t state = (m_byteStream ? 0x80 : 0) | (m_networkAccess ? 0x40 : 0);
    reply(Mode, QByteArray(1, char(state)));
}

void UsbFarSide::region(const QByteArray &payload)
{
    // The index is taken before any check, so a block without an offset still uses one up.
    const int index = m_blockCount++;
    Block block;
    if (payload.size() < 4) {
        m_sim.violation(QStringLiteral("usb: region block of %1 bytes has no offset").arg(payload.size()));
        // Status sent back: 0 written, 1 refused on cue, 2 no offset, 3 the node's writer gave a
        // reason.
        block.status = 2;
    } else {
        block.offset = littleEndian32(payload);
        block.length = int(payload.size() - 4);
        if (index == m_spec.refuseBlock && m_refusalsLeft > 0) {
            --m_refusalsLeft;
            // Handing the index back makes the resent block match refuseBlock again: with
            // refuseTimes 2 and refuseBlock 3, the fourth block is refused twice and written on
            // its third arrival.
            --m_blockCount; // the same block comes again
            block.status = 1;
        } else {
            Node *node = ownNode();
            // An empty reason counts as success; the node gets the payload after the four offset
            // bytes.
            const QString why = node ? node->dialogue.writeBlock(block.offset, payload.mid(4))
                                     : QStringLiteral("no node behind the interface");
            if (!why.isEmpty()) {
                m_sim.violation(QStringLiteral("usb: ") + why);
                block.status = 3;
            }
        }
    }
    m_blocks.push_back(block);
    reply(RegionBlock, QByteArray(1, char(block.status)), index == m_spec.lateBlock ? m_spec.lateSeconds : 0.0);
}

void UsbFarSide::toNetwork(const QByteArray &bytes)
{
    // Liveness is read before the bytes go out, so only a message that reaches a live node sets
    // off the watch for a jump.
    const bool wasLive = ownNode() && ownNode()->st.mode == NodeMode::Live;
    m_sim.fromUsb(bytes);
    if (wasLive)
        watchForJump();
}

void UsbFarSide::watchForJump()
{
    // The node takes a message in a moment; if it left its OS, the interface goes with it.
    const quint64 generation = m_generation;
    // The check runs just after the node's reply time. A changed generation means a restart
    // already happened; m_jumped, which nothing here clears, limits the interface to one restart.
    m_sim.post(m_sim.replyDelay() + 0.01, [this, generation] {
        const Node *node = ownNode();
        if (generation == m_generation && node && node->st.mode != NodeMode::Live && !m_jumped)
            restart();
    });
}

void UsbFarSide::restart()
{
    m_jumped = true;
    ++m_restarts;
    // The new generation cancels every queued send and watch; all modes return to power-on
    // defaults, with the data channel back to command 5.
    ++m_generation;
    m_restarting = true;
    m_byteStream = false;
    m_networkAccess = false;
    m_baudCode = 1;
    m_dataChannel = NetworkData;
    m_rx.clear();
    m_rxLength = -1;
    m_lastReplyAt = 0.0;
    m_sim.event(QStringLiteral("usb: the interface restarts with the bootloader (%1 s)").arg(m_spec.restartSeconds));
    if (m_spec.recreateDevice && m_deviceRestart)
        m_deviceRestart(true);
    const quint64 generation = m_generation;
    m_sim.post(m_spec.restartSeconds, [this, generation] {
        if (generation != m_generation)
            return;
        m_restarting = false;
        m_sim.event(QStringLiteral("usb: the interface is back"));
        if (m_spec.recreateDevice && m_deviceRestart)
            m_deviceRestart(false);
    });
}

void UsbFarSide::fromNetwork(const QByteArray &bytes)
{
    if (m_restarting)
        return;
    // Raw in byte-stream mode; otherwise framed with the current data command, except that the
    // network channel stays silent without network access. Only the latency delays these bytes,
    // not the reply delay.
    if (m_byteStream)
        send(bytes, m_spec.latency);
    else if (m_dataChannel != NetworkData || m_networkAccess)
        send(wireFrame(m_dataChannel, bytes), m_spec.latency);
}

void UsbFarSide::reply(int command, const QByteArray &payload, double extraDelay)
{
    const QByteArray bytes = wireFrame(command | ReplyBit, payload);
    // The interface answers one request after the other: a late reply holds up those after it.
    const double now = m_sim.clock();
    // Replies are serialised: each is due no earlier than its own delay, and no earlier than one
    // reply delay after the previous one. With a reply delay of 0.005 s, latency 0.001 s and a
    // late block at time 0 with 2 s extra, that reply is due at 2.006; a reply asked for at 0.1 is
    // then due at 2.011, not 0.106.
    const double at =
        std::max(now + m_sim.replyDelay() + m_spec.latency + extraDelay, m_lastReplyAt + m_sim.replyDelay());
    m_lastReplyAt = at;
    const double delay = at - now;
    // The split sends the first half (rounded down: two of five bytes) when due, and the rest
    // splitReplySeconds later.
    if (m_spec.splitReplySeconds > 0 && bytes.size() > 1) {
        const qsizetype half = bytes.size() / 2;
        send(bytes.left(half), delay);
        send(bytes.mid(half), delay + m_spec.splitReplySeconds);
        return;
    }
    send(bytes, delay);
}

void UsbFarSide::send(const QByteArray &bytes, double delay)
{
    const quint64 generation = m_generation;
    // A send posted before a restart, or landing during one, is dropped when it comes due.
    m_sim.post(delay, [this, bytes, generation] {
        // What was due before a restart is lost with it.
        if (generation != m_generation || m_restarting)
            return;
        m_sim.usbToProgram(bytes);
    });
}

QJsonObject UsbFarSide::summary() const
{
    QJsonObject frames;
    for (const auto &[command, count] : m_framesByCommand)
        frames[QString::number(command)] = count;
    QJsonArray blocks;
    for (const Block &b : m_blocks)
        blocks.append(QJsonObject{{"offset", qint64(b.offset)}, {"length", b.length}, {"status", b.status}});
    return QJsonObject{{"framesByCommand", frames},
                       {"blocks", blocks},
                       {"restarts", m_restarts},
                       {"networkAccess", m_networkAccess},
                       {"byteStream", m_byteStream}};
}

} // namespace orbix::sim
