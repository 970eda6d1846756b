/*
 * Turns the node's request/reply commands into blocking calls over the transceiver. SendCommand
 * frames a command and counts it as sent in that command's slot of m_requests. SendAndWait records
 * which send it is waiting for and runs the host's wait loop. Meanwhile ProcessReply, fed by the
 * transceiver's DirectUSBFrameReceived signal, matches each reply to its request by counting. When
 * the port opens, the per-command counts, reply flags and identity are reset, and Identify then
 * RequestNetworkAccess run, each waiting for its reply; a close only marks the state Closed.
 */
#include "transports/CDirectUSBController.h"

#include "platform/HandlerGuard.h"
#include "platform/Host.h"
#include "transports/CTransDirectNodeUSB.h"

namespace orbix {

namespace {
// Command codes as sent, bit 7 clear; the node's reply to each has 0x80 added, which ProcessReply
// strips with & 0x7F.
constexpr std::uint8_t SetSpeed = 3;
constexpr std::uint8_t SetMode = 6;
constexpr std::uint8_t Identity = 7;
constexpr std::uint8_t Region = 8;
// Bits of the SetMode payload byte; the transceiver reads the same two bits from the mode reply to
// switch byte-stream mode and network access.
constexpr std::uint8_t ByteStreamBit = 0x80;
constexpr std::uint8_t NetworkAccessBit = 0x40;
} // namespace

float CDirectUSBController::TimeoutOf(std::uint8_t command)
{
    // Region blocks get 2 s, every other command 1 s.
    return command == Region ? 2.0f : 1.0f;
}

CDirectUSBController::CDirectUSBController(Host &host, CTransDirectNodeUSB &transceiver, QObject *parent)
    : QObject(parent), m_host(host), m_trans(transceiver)
{
    connect(&m_trans, &ITransceiver::PortOpened, this,
            [this] { Guarded("mTrans_PortOpened", [this] { portOpened(); }); });
    connect(&m_trans, &ITransceiver::PortClosed, this, [this] { m_state = Closed; });
    connect(&m_trans, &CTransDirectNodeUSB::DirectUSBFrameReceived, this, [this](const CDirectUSBFrame &frame) {
        Guarded("mTrans_DirectUSBFrameReceived", [this, &frame] { frameReceived(frame); });
    });
}

void CDirectUSBController::portOpened()
{
    m_state = Open;
    // A node that opens anew answers nothing sent before: those requests are forgotten.
    for (Requests &r : m_requests) {
        // Setting answered to sent makes ProcessReply drop late replies to these requests as
        // unasked, and clearing waitingFor makes any SendAndWait still waiting see a mismatch and
        // return false.
        r.answered = r.sent;
        r.waitingFor = 0;
        r.gotReply = false;
    }
    m_flags.fill(false);
    m_identity = NodeIdentity{};
    m_identified = false;
    // Both block here for their replies, Identify first and then network access.
    Identify();
    RequestNetworkAccess();
}

void CDirectUSBController::frameReceived(const CDirectUSBFrame &frame)
{
    // Only replies (bit 7 set) are matched here; data frames 4 and 5 are handled by the
    // transceiver alone.
    if (frame.Command() & 0x80)
        ProcessReply(frame);
}

void CDirectUSBController::SendCommand(std::uint8_t command, const DirectUSBValue &payload)
{
    CDirectUSBFrame frame;
    frame.InitOut(command, payload);
    m_trans.sendFrame(frame);
    // Counted after the write, so a sendFrame that raises leaves the count alone and no reply is
    // expected for it.
    ++m_requests[command & 0x7F].sent;
}

bool CDirectUSBController::SendAndWait(std::uint8_t command, const DirectUSBValue &payload, float timeout,
                                       CDirectUSBFrame *reply)
{
    const int c = command & 0x7F;
    // Clearing the flag first lets ReplyFlag report only a reply that came after this send.
    m_flags[c] = false;
    SendCommand(command, payload);
    Requests &r = m_requests[c];
    // mine is this request's ordinal: if sent becomes 3 with this send, the wait succeeds only
    // when the third reply to this command is counted.
    const std::uint64_t mine = r.sent;
    r.waitingFor = mine;
    r.gotReply = false;
    m_host.waitUntil(
        Deadline::in(m_host, timeout),
        [this, c, mine] { return m_requests[c].waitingFor == mine && m_requests[c].gotReply; }, m_trans.CancelFlag());
    // The port may have opened again meanwhile, which forgets this request.
    const bool answered = r.waitingFor == mine && r.gotReply;
    if (answered && reply)
        *reply = r.reply;
    // The slot is cleared only while it is still this wait's; a wait started during this one (such
    // as portOpened's Identify) may own it now.
    if (r.waitingFor == mine) {
        r.waitingFor = 0;
        r.gotReply = false;
    }
    return answered;
}

void CDirectUSBController::ProcessReply(const CDirectUSBFrame &frame)
{
    const int c = frame.Command() & 0x7F;
    // The flag and last reply are set for every reply, even one nobody asked for.
    m_flags[c] = true;
    m_lastReply = frame;
    // Only payload bytes present are taken; missing ones keep their values, the defaults after
    // portOpened.
    if (c == Identity) {
        if (frame.PayloadSize() > 0)
            m_identity.nodeType = frame.PayloadByte(0);
        if (frame.PayloadSize() > 1)
            m_identity.nodeNumber = frame.PayloadByte(1);
        if (frame.PayloadSize() > 2)
            m_identity.status = frame.PayloadByte(2);
        m_identified = true;
    }
    Requests &r = m_requests[c];
    // A reply nobody asked for answers no request.
    if (r.answered >= r.sent)
        return;
    ++r.answered;
    // A reply to a request that timed out advances answered without being stored, keeping later
    // replies in line: with sent = 2 and waitingFor = 2, the late first reply makes answered 1 and
    // is dropped, and the second makes 2 and is delivered.
    if (r.waitingFor != 0 && r.answered == r.waitingFor) {
        r.reply = frame;
        r.gotReply = true;
    }
}

bool CDirectUSBController::Identify()
{
    return SendAndWait(Identity, {}, TimeoutOf(Identity));
}

bool CDirectUSBController::CheckConnectedNode(int nodeType, int nodeNumber)
{
    CDirectUSBFrame reply;
    if (!SendAndWait(Identity, {}, TimeoutOf(Identity), &reply))
        return false;
    // Needs two payload bytes; they are compared as unsigned bytes, so a type or number outside
    // 0..255 never matches.
    return reply.PayloadSize() >= 2 && reply.PayloadByte(0) == nodeType && reply.PayloadByte(1) == nodeNumber;
}

bool CDirectUSBController::RequestNetworkAccess()
{
    return SendAndWait(SetMode, NetworkAccessBit, TimeoutOf(SetMode));
}

bool CDirectUSBController::InvokeByteStreamMode()
{
    return SendAndWait(SetMode, ByteStreamBit, TimeoutOf(SetMode));
}

bool CDirectUSBController::SendDownloadRegion(std::uint32_t address, const QByteArray &data)
{
    // The payload is the 32-bit offset, least significant byte first, followed by the block;
    // InitOut raises if the whole payload exceeds MaxPayload.
    QByteArray payload = DirectUSBPayloadOf(std::int32_t(address));
    payload.append(data);
    CDirectUSBFrame reply;
    if (!SendAndWait(Region, payload, TimeoutOf(Region), &reply))
        return false;
    // An empty reply or a first byte of 0 counts as accepted; any other first byte is a refusal.
    return reply.PayloadSize() == 0 || reply.PayloadByte(0) == 0;
}

bool CDirectUSBController::SetNodeBaudRate(std::int32_t rate)
{
    const int code = DirectUSBCodeOfRate(rate);
    if (code == 0)
        return false;
    // The code goes out with 0x40 set; the transceiver changes its own line speed only when the
    // speed reply carries bit 7.
    return SendAndWait(SetSpeed, std::uint8_t(code | 0x40), TimeoutOf(SetSpeed));
}

} // namespace orbix
