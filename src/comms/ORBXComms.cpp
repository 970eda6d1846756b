#include "comms/ORBXComms.h"

#include "comms/CTransCOMPort.h"
#include "platform/CommsError.h"
#include "platform/Host.h"

namespace orbix {

namespace {
constexpr const char *Class = "ORBXComms";
}

ORBXComms::ORBXComms(Host &host, ISerialDevice *localControl, QObject *parent)
    : QObject(parent), m_host(host), m_local(std::make_unique<CTransCOMPort>(host, &m_exchange))
{
    m_inbox.fill(NoMsg);
    m_local->AttachComm(localControl);
    attach(m_local.get());
}

ORBXComms::~ORBXComms()
{
    // The COM-port transceiver dies with us; it must not call back into a half-destroyed layer.
    m_local->disconnect(this);
}

void ORBXComms::attach(ITransceiver *t)
{
    // Each transceiver is listened to once, for as long as both live.
    if (m_attached.contains(t))
        return;
    m_attached.insert(t);
    connect(t, &QObject::destroyed, this, [this, t] { m_attached.remove(t); });
    connect(t, &ITransceiver::PortOpened, this, [this] { emit PortStatusUpdate(true); });
    connect(t, &ITransceiver::PortClosed, this, [this] { emit PortStatusUpdate(false); });
    connect(t, &ITransceiver::DataArrived, this, &ORBXComms::onDataArrived);
    connect(t, &ITransceiver::DataSent, this, &ORBXComms::NetEventTX);
}

int ORBXComms::TargetPort() const
{
    return m_current ? m_targetPort : TransportNone;
}

void ORBXComms::SetTargetPort(int transportType)
{
    m_current = nullptr;
    m_targetPort = TransportNone;
    if (transportType == TransportComPort) {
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
    if (bytesPerMsg == 1)
        m_byteMode = true;
    else if (bytesPerMsg == 5)
        m_byteMode = false;
    else
        result = 1;
    // The bytes of a frame not yet complete are handed in again under the mode now in
    // force, so a switch to byte mode delivers them as single bytes.
    const int count = m_windowCount;
    m_windowCount = 0;
    const auto window = m_window;
    for (int i = FrameLength - count; i < FrameLength; ++i)
        SubmitByte(window[std::size_t(i)]);
    return result;
}

int ORBXComms::PendingIn() const
{
    return ((m_write - m_read) % InboxSize + InboxSize) % InboxSize;
}

void ORBXComms::FlushInputBuffer()
{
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
    if (m_byteMode)
        t->WriteDataOut(QByteArray(1, char(msg & 0xFF)), false);
    else
        t->WriteDataOut(FrameOf(msg), false);
    m_host.doEvents();
}

void ORBXComms::BuildAndSendMsg(std::int32_t cmd, bool state, bool extended, std::int32_t data)
{
    ITransceiver *t = requireTransceiver("BuildAndSendMsg", "ORBIX Message could not be sent");
    t->WriteDataOut(FrameOf(orbix::BuildMsg(cmd, state, extended, data)), false);
    m_host.doEvents();
}

void ORBXComms::SendPing(int node)
{
    ITransceiver *t = requireTransceiver("SendPing", "Ping Command could not be sent");
    if (node < 1 || node > 127)
        return;
    const char frame[FrameLength] = {0x00, char(0xAE), 0x14, 0x00, char(node), char((node + 194) % 256)};
    t->WriteDataOut(QByteArray(frame, FrameLength), false);
    m_host.doEvents();
}

void ORBXComms::onDataArrived(const QByteArray &data)
{
    for (char b : data)
        SubmitByte(std::uint8_t(b));
    emit NetEventRX();
}

void ORBXComms::SubmitByte(std::uint8_t b)
{
    if (m_byteMode) {
        m_windowCount = 0;
        SubmitMsg(b);
        return;
    }
    std::copy(m_window.begin() + 1, m_window.end(), m_window.begin());
    m_window[FrameLength - 1] = b;
    if (m_windowCount < FrameLength)
        ++m_windowCount;
    const OrbixMsg msg = MsgFromFrame(m_window.data());
    if (msg != NoMsg) {
        m_windowCount = 0;
        SubmitMsg(msg);
    }
}

void ORBXComms::SubmitMsg(OrbixMsg newData)
{
    m_inbox[std::size_t(m_write)] = newData;
    m_write = (m_write + 1) % InboxSize;
}

OrbixMsg ORBXComms::search(OrbixMsg replyMsg, std::int32_t replyMask, int startIndex)
{
    const std::uint32_t keep = ~std::uint32_t(replyMask);
    const std::uint32_t wanted = std::uint32_t(replyMsg) & keep;
    for (int i = startIndex % InboxSize; i != m_write; i = (i + 1) % InboxSize) {
        const OrbixMsg e = m_inbox[std::size_t(i)];
        if (e == NoMsg || (std::uint32_t(e) & keep) != wanted)
            continue;
        m_inbox[std::size_t(i)] = NoMsg;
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

OrbixMsg ORBXComms::GetMsg(OrbixMsg replyMsg, std::int32_t replyMask)
{
    return search(replyMsg, replyMask, m_read);
}

OrbixMsg ORBXComms::waitFor(OrbixMsg replyMsg, std::int32_t replyMask, float timeout, int startIndex)
{
    const float start = m_host.now();
    while (!m_cancel) {
        m_host.doEvents();
        if (m_cancel)
            break;
        const OrbixMsg found = search(replyMsg, replyMask, startIndex);
        const float now = m_host.now();
        if (found != NoMsg || hasElapsed(start, timeout, now))
            return found;
        m_host.waitEvents(remainingOf(start, timeout, now));
    }
    return NoMsg;
}

OrbixMsg ORBXComms::ListenForMsg(OrbixMsg replyMsg, std::int32_t replyMask, float timeout)
{
    return waitFor(replyMsg, replyMask, timeout, m_read);
}

OrbixMsg ORBXComms::ListenForNewMsg(OrbixMsg replyMsg, std::int32_t replyMask, float timeout)
{
    return waitFor(replyMsg, replyMask, timeout, m_write);
}

OrbixMsg ORBXComms::ExchangeMsg(OrbixMsg sendMsg, OrbixMsg replyMsg, std::int32_t replyMask, float timeout)
{
    // The reply may arrive while the send is still completing; it counts from here.
    const int from = m_write;
    SendMsg(sendMsg);
    return waitFor(replyMsg, replyMask, timeout, from);
}

} // namespace orbix
