/*
 * Implements the message layer. It owns the local COM-port transceiver, can switch to a
 * transceiver from a provider, and turns the bytes of the current one into ORBIX messages kept in
 * a circular inbox. In frame mode each byte slides into a window of FrameLength bytes that is
 * decoded after every byte; in byte mode each byte is a message of its own. Callers send with
 * SendMsg and its relatives, then search the inbox with a MsgPattern from a start index. Every
 * wait goes through WaitUntil, which ends on the condition, on cancel, or with an error once the
 * current port is lost. CheckedExchange repeats send-and-wait up to a try count and judges each
 * reply.
 */
#include "comms/ORBXComms.h"

#include "comms/CTransCOMPort.h"
#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"

#include <QLoggingCategory>

#include <algorithm>

namespace orbix {

namespace {
constexpr const char *Class = "ORBXComms";
// Debug lines (dropped bytes) are off unless QT_LOGGING_RULES turns "orbix.comms.debug" on.
Q_LOGGING_CATEGORY(lcComms, "orbix.comms", QtInfoMsg)
} // namespace

ORBXComms::ORBXComms(Host &host, ISerialDevice *localControl, QObject *parent)
    : QObject(parent), m_host(host), m_local(std::make_unique<CTransCOMPort>(host, &m_exchange))
{
    // NoMsg marks an empty slot, and search skips such slots.
    m_inbox.fill(NoMsg);
    m_local->AttachComm(localControl);
    // Attaching hands the local transceiver this layer's cancel flag and connects its signals.
    attach(m_local.get());
}

ORBXComms::~ORBXComms()
{
    // Transceivers may outlive us (a provider owns them): they must neither call back into a
    // half-destroyed layer nor read its cancel flag afterwards.
    for (const QPointer<ITransceiver> &t : std::as_const(m_attached)) {
        if (!t)
            continue;
        // Removes every connection from this transceiver's signals to this layer, which includes
        // all the lambdas set up in attach.
        t->disconnect(this);
        // The flag is cleared only if it still points here, since another layer may have attached
        // the same transceiver since.
        if (t->CancelFlag() == &m_cancel)
            t->SetCancelFlag(nullptr);
    }
}

void ORBXComms::SetLog(IReportSink *log)
{
    m_log = log;
    m_local->SetLog(log);
}

void ORBXComms::attach(ITransceiver *t)
{
    // Its own waits end when the user cancels this layer's work.
    t->SetCancelFlag(&m_cancel);
    // Each transceiver is listened to once, for as long as both live. Port state and sent
    // bytes of any of them reach the window; received bytes count only from the current one.
    if (std::any_of(m_attached.cbegin(), m_attached.cend(), [t](const auto &a) { return a == t; }))
        return;
    // Entries for destroyed transceivers are pruned before appending, so the list does not grow
    // with dead pointers.
    m_attached.removeIf([](const auto &a) { return a.isNull(); });
    m_attached.append(t);
    // An open on the current transport clears m_portLost, so waits stop raising after a reconnect.
    connect(t, &ITransceiver::PortOpened, this, [this, t] {
        if (t == m_current)
            m_portLost = false;
        emit PortStatusUpdate(true);
    });
    connect(t, &ITransceiver::PortClosed, this, [this] { emit PortStatusUpdate(false); });
    connect(t, &ITransceiver::PortLost, this, [this, t] {
        if (t == m_current)
            m_portLost = true;
    });
    connect(t, &ITransceiver::DataArrived, this, [this, t](const QByteArray &data) { onDataArrived(t, data); });
    // Only the current transport adds to the byte count, but a send by any of them emits
    // NetEventTX.
    connect(t, &ITransceiver::DataSent, this, [this, t](int count) {
        if (t == m_current)
            CountBytesSent(count);
        emit NetEventTX();
    });
}

void ORBXComms::CountBytesSent(qint64 count)
{
    m_bytesSent += count;
    emit BytesCounted(count);
}

int ORBXComms::TargetPort() const
{
    return m_current ? m_targetPort : TransportNone;
}

void ORBXComms::SetTargetPort(int transportType)
{
    // Everything is reset first. An unknown type, or a provider with no transceiver for it, leaves
    // no current transport: TargetPort then reports TransportNone and every send raises
    // NoTransceiver.
    m_current = nullptr;
    m_targetPort = TransportNone;
    m_portLost = false;
    if (transportType == TransportComPort) {
        attach(m_local.get());
        // Choosing the COM port always turns fast send off and sets the delay to 0, whatever was
        // set before.
        m_local->SetFastSend(false);
        m_local->SetDelayBetweenBytes(0.0f);
        m_current = m_local.get();
    } else if (m_provider && (transportType == TransportRemote || transportType == TransportDirectUsb ||
                              transportType == TransportModem)) {
        if (ITransceiver *t = m_provider->transceiverFor(transportType)) {
            attach(t);
            m_provider->selected(transportType);
            m_current = t;
        }
    }
    if (m_current)
        m_targetPort = transportType;
}

bool ORBXComms::PortOpen() const
{
    return m_current ? m_current->PortOpen() : false;
}
bool ORBXComms::PortOpenForRx() const
{
    return m_current ? m_current->PortOpenForRx() : false;
}
bool ORBXComms::PortOpenForTx() const
{
    return m_current ? m_current->PortOpenForTx() : false;
}

QString ORBXComms::PortName() const
{
    switch (TargetPort()) {
    case TransportComPort: return QStringLiteral("COM Port ") + QString::number(m_local->CommPort());
    case TransportRemote: return QStringLiteral("Remote Downloader");
    case TransportDirectUsb:
        return QStringLiteral("COM Port ") +
               QString::number(m_provider ? m_provider->commPortOf(TransportDirectUsb) : 0);
    case TransportModem:
        return QStringLiteral("Modem on COM ") +
               QString::number(m_provider ? m_provider->commPortOf(TransportModem) : 0);
    default: return QStringLiteral("Unspecified COM Port");
    }
}

std::int32_t ORBXComms::BaudRate() const
{
    return m_current ? m_current->BaudRate() : 0;
}

void ORBXComms::SetBaudRate(std::int32_t baud)
{
    if (m_current)
        m_current->SetBaudRate(baud);
}

void ORBXComms::UserCancel()
{
    // The flag is read by every wait and pause here and by every attached transceiver. The
    // provider is told as well.
    m_cancel = true;
    if (m_provider)
        m_provider->cancel();
}

void ORBXComms::ClosePort()
{
    if (m_current)
        m_current->SetPortOpen(false);
}

int ORBXComms::ChangeByteMode(int bytesPerMsg)
{
    int result = 0;
    // Any count other than 1 or 5 returns 1 and leaves the mode unchanged. The pending bytes below
    // are handed in again in either case.
    if (bytesPerMsg == 1)
        m_byteMode = true;
    else if (bytesPerMsg == 5)
        m_byteMode = false;
    else
        result = 1;
    // The bytes of a frame not yet complete are handed in again under the mode now in
    // force, so a switch to byte mode delivers them as single bytes.
    const int count = m_windowCount;
    // The count is zeroed and the window copied first, because SubmitByte rebuilds the count and
    // shifts m_window. With a count of 3, the newest three bytes are handed in again, oldest
    // first.
    m_windowCount = 0;
    const auto window = m_window;
    for (int i = FrameLength - count; i < FrameLength; ++i)
        SubmitByte(window[std::size_t(i)]);
    return result;
}

int ORBXComms::PendingIn() const
{
    // C++ keeps the sign of %, so InboxSize is added back. With m_read three slots before the end
    // and m_write at 2, the plain difference is negative, and the result is 5.
    return ((m_write - m_read) % InboxSize + InboxSize) % InboxSize;
}

void ORBXComms::FlushInputBuffer()
{
    // Events run first so that bytes already received reach the inbox, and are then discarded with
    // the rest.
    m_host.doEvents();
    m_read = m_write;
    m_inbox[std::size_t(m_read)] = NoMsg;
}

ITransceiver *ORBXComms::requireTransceiver(const char *procedure, const char *words)
{
    if (!m_current)
        raiseCommsError(err::NoTransceiver, QString::fromLatin1(words), errorSource(Class, procedure));
    return m_current;
}

void ORBXComms::SendByteStream(const QByteArray &dataStream)
{
    requireTransceiver("SendByteStream", "data could not be sent")->WriteDataOut(dataStream, false);
    m_host.doEvents();
}

void ORBXComms::SendByteString(const QString &dataStream)
{
    ITransceiver *t = requireTransceiver("SendByteString", "data could not be sent");
    t->WriteDataOut(dataStream.toLatin1(), false);
    m_host.doEvents();
}

void ORBXComms::SendMsg(OrbixMsg msg)
{
    ITransceiver *t = requireTransceiver("SendMsg", "ORBIX Message could not be sent");
    // Byte mode sends only the low 8 bits of the message.
    if (m_byteMode)
        t->WriteDataOut(QByteArray(1, char(msg & 0xFF)), false);
    else
        t->WriteDataOut(FrameOf(msg), false);
    m_host.doEvents();
}

void ORBXComms::BuildAndSendMsg(std::int32_t cmd, bool state, bool extended, std::int32_t data)
{
    ITransceiver *t = requireTransceiver("BuildAndSendMsg", "ORBIX Message could not be sent");
    // This always sends a full frame, even in byte mode.
    t->WriteDataOut(FrameOf(orbix::BuildMsg(cmd, state, extended, data)), false);
    m_host.doEvents();
}

void ORBXComms::SendPing(int node)
{
    // The transceiver is required before the node is checked, so a missing transceiver raises even
    // for a bad node. A node outside 1 to 127 is skipped without a send.
    ITransceiver *t = requireTransceiver("SendPing", "Ping Command could not be sent");
    if (node < 1 || node > 127)
        return;
    // The last byte is (node + 194) mod 256, so node 5 gives 199 and node 100 gives 38.
    const char frame[FrameLength] = {0x00, char(0xAE), 0x14, 0x00, char(node), char((node + 194) % 256)};
    t->WriteDataOut(QByteArray(frame, FrameLength), false);
    m_host.doEvents();
}

void ORBXComms::onDataArrived(const ITransceiver *from, const QByteArray &data)
{
    // Only the current transport feeds the inbox: bytes from another one (a modem line left
    // open, a pipe partner still talking) must never reach a running download.
    if (from != m_current) {
        // Dropped bytes are only counted and logged at debug level. They never touch the window or
        // the inbox.
        m_droppedBytes += data.size();
        qCDebug(lcComms) << "dropped" << data.size() << "bytes from transport type" << from->TransceiverType()
                         << "which is not the current one";
        return;
    }
    for (char b : data)
        SubmitByte(std::uint8_t(b));
    emit NetEventRX();
}

void ORBXComms::SubmitByte(std::uint8_t b)
{
    // In byte mode every byte is a message of its own, and any partly collected frame is
    // forgotten.
    if (m_byteMode) {
        m_windowCount = 0;
        SubmitMsg(b);
        return;
    }
    // The window shifts left with the newest byte last and is decoded after every byte, so a frame
    // is found at any alignment in the stream. MsgFromFrame gives NoMsg while the window holds no
    // whole frame.
    std::copy(m_window.begin() + 1, m_window.end(), m_window.begin());
    m_window[FrameLength - 1] = b;
    if (m_windowCount < FrameLength)
        ++m_windowCount;
    const OrbixMsg msg = MsgFromFrame(m_window.data());
    if (msg != NoMsg) {
        // The count is reset so that ChangeByteMode does not hand in again the bytes of a frame
        // already delivered.
        m_windowCount = 0;
        SubmitMsg(msg);
    }
}

void ORBXComms::SubmitMsg(OrbixMsg newData)
{
    m_inbox[std::size_t(m_write)] = newData;
    // The write index wraps at InboxSize. Nothing here moves m_read.
    m_write = (m_write + 1) % InboxSize;
}

OrbixMsg ORBXComms::search(const MsgPattern &reply, int startIndex)
{
    // Looks at slots from the start index up to m_write, but not including it. A start equal to
    // m_write finds nothing until a new message arrives.
    for (int i = startIndex % InboxSize; i != m_write; i = (i + 1) % InboxSize) {
        const OrbixMsg e = m_inbox[std::size_t(i)];
        if (e == NoMsg || !reply.matches(e))
            continue;
        // A message that is found is taken out of the inbox, so the next search cannot return it
        // again.
        m_inbox[std::size_t(i)] = NoMsg;
        // In retain mode, unmatched earlier messages stay for later searches, and m_read skips
        // only the empty slots at the front. Otherwise everything from m_read up to the match is
        // discarded, and reading resumes after it.
        if (m_retainInbox) {
            while (m_read != m_write && m_inbox[std::size_t(m_read)] == NoMsg)
                m_read = (m_read + 1) % InboxSize;
        } else {
            for (int j = m_read; j != i; j = (j + 1) % InboxSize)
                m_inbox[std::size_t(j)] = NoMsg;
            m_read = (i + 1) % InboxSize;
        }
        return e;
    }
    return NoMsg;
}

OrbixMsg ORBXComms::GetMsg(const MsgPattern &reply)
{
    return search(reply, m_read);
}

WaitResult ORBXComms::WaitUntil(const Deadline &deadline, const std::function<bool()> &condition)
{
    // Nothing can arrive through a port whose device has gone: the wait ends as soon as the
    // transceiver says so (or at once when it already has), with the error that ends the
    // operation, rather than at its time-out with a reply taken for missing.
    bool met = false;
    const WaitResult result = m_host.waitUntil(
        deadline,
        [&] {
            // The condition is run each time the host checks, so a search inside it sees new
            // arrivals. A lost port also ends the wait early.
            met = condition && condition();
            return met || m_portLost;
        },
        &m_cancel);
    // A lost port raises PortNotOpen unless the condition was met or the user cancelled.
    if (m_portLost && !met && result != WaitResult::Cancelled)
        raiseCommsError(err::PortNotOpen, QStringLiteral("data could not be received"),
                        errorSource(Class, "WaitUntil"));
    return result;
}

WaitResult ORBXComms::WaitUntil(float seconds, const std::function<bool()> &condition)
{
    return WaitUntil(Deadline::in(m_host, seconds), condition);
}

WaitResult ORBXComms::Pause(float seconds)
{
    return m_host.pause(Deadline::in(m_host, seconds), &m_cancel);
}

OrbixMsg ORBXComms::waitFor(const MsgPattern &reply, float timeout, int startIndex)
{
    OrbixMsg found = NoMsg;
    WaitUntil(timeout, [&] {
        found = search(reply, startIndex);
        return found != NoMsg;
    });
    return found;
}

OrbixMsg ORBXComms::ListenForMsg(const MsgPattern &reply, float timeout)
{
    // Considers every unread message. ListenForNewMsg considers only those that arrive after the
    // call.
    return waitFor(reply, timeout, m_read);
}

OrbixMsg ORBXComms::ListenForNewMsg(const MsgPattern &reply, float timeout)
{
    return waitFor(reply, timeout, m_write);
}

OrbixMsg ORBXComms::ExchangeMsg(OrbixMsg sendMsg, const MsgPattern &reply, float timeout)
{
    // The reply may arrive while the send is still completing; it counts from here.
    const int from = m_write;
    SendMsg(sendMsg);
    return waitFor(reply, timeout, from);
}

ExchangeResult ORBXComms::CheckedExchange(const Exchange &x, const ReplyJudge &judge)
{
    ExchangeResult result;
    auto writeLog = [&](const QString &line) {
        if (x.log && m_log)
            m_log->addLog(line);
    };
    const QString asked = HexNumber(std::uint32_t(x.request));
    // With tries 0 or less nothing is sent, and the result is not accepted.
    for (int attempt = 1; attempt <= x.tries; ++attempt) {
        // Flushing on every attempt leaves nothing unread from earlier tries or earlier traffic.
        if (x.flushFirst)
            FlushInputBuffer();
        ++result.tries;
        const OrbixMsg reply = ExchangeMsg(x.request, x.reply, x.timeout);
        if (reply == NoMsg) {
            // A missing reply ends the loop only when the user cancelled. Otherwise it is logged
            // and the next attempt is made.
            if (m_cancel) {
                result.cancelled = true;
                break;
            }
            writeLog("No reply to " + x.operation + " (" + asked + ")" +
                     (x.node >= 0 ? " from Node " + QString::number(x.node) : QString()));
            continue;
        }
        result.reply = reply;
        // With no judge, the first reply that matches the pattern is accepted.
        const Verdict verdict = judge ? judge(reply) : Verdict::accept();
        if (!verdict.complaint.isEmpty())
            writeLog("!Error: " + verdict.complaint + ": " + HexNumber(std::uint32_t(reply)));
        if (verdict.kind == Verdict::Accept) {
            result.accepted = true;
            // A verdict value replaces the reply. For example, GetNodeType's accept(978) makes
            // value 978 whatever data the reply carried.
            result.value = verdict.value == NoMsg ? reply : verdict.value;
            writeLog(x.operation + ": " + asked + " Received: " + HexNumber(std::uint32_t(result.value)));
            break;
        }
        // Fail stops with no further tries. TryAgain uses up this attempt and goes on to the next
        // one.
        if (verdict.kind == Verdict::Fail)
            break;
    }
    return result;
}

} // namespace orbix
