#pragma once

#include "comms/ITransceiver.h"
#include "comms/OrbixMessage.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <array>
#include <cstdint>
#include <memory>

namespace orbix {

class CTransCOMPort;
class Host;
class IReportSink;
class ISerialDevice;

// Transports other than the COM port plug in here: the message layer asks for the
// transceiver of a transport type when that type is selected.
class ITransportProvider {
public:
    virtual ~ITransportProvider() = default;
    // The transceiver for type 2, 3 or 4 (made on demand), or nullptr when there is none.
    virtual ITransceiver *transceiverFor(int transportType) = 0;
    // The port number shown in PortName for types 3 and 4.
    virtual int commPortOf(int transportType) const = 0;
    // Selecting a transport configures it (fast send and so on).
    virtual void selected(int transportType) {}
    // The user cancelled: a modem stops dialling.
    virtual void cancel() {}
};

// The message layer: owns the choice of transport, frames outgoing messages, reassembles
// incoming bytes into messages in a 1,024-slot ring inbox, and offers the blocking
// send-and-wait operations the node queries and the download engine are built on.
class ORBXComms : public QObject {
    Q_OBJECT
public:
    static constexpr int InboxSize = 1024;

    // localControl is the serial-port control of the COM-port transceiver (may be null).
    ORBXComms(Host &host, ISerialDevice *localControl, QObject *parent = nullptr);
    ~ORBXComms() override;

    Host &host() const { return m_host; }
    void SetTransportProvider(ITransportProvider *provider) { m_provider = provider; }
    // Where the node-type query writes its log lines.
    void SetLog(IReportSink *log) { m_log = log; }
    IReportSink *Log() const { return m_log; }

    // Properties.
    CTransCOMPort *LocalPortTransceiver() const { return m_local.get(); }
    int TargetPort() const;
    void SetTargetPort(int transportType);
    bool PortOpen() const;
    bool PortOpenForRx() const;
    bool PortOpenForTx() const;
    QString PortName() const;
    std::int32_t BaudRate() const;
    void SetBaudRate(std::int32_t baud);
    bool RelayMessages() const { return m_relayMessages; }
    void SetRelayMessages(bool relay) { m_relayMessages = relay; }
    bool RetainInbox() const { return m_retainInbox; }
    void SetRetainInbox(bool retain) { m_retainInbox = retain; }
    bool Cancelled() const { return m_cancel; }

    // Methods.
    void UserCancel();
    void ClosePort();
    int ChangeByteMode(int bytesPerMsg);
    int BytesPerMsg() const { return m_byteMode ? 1 : 5; }
    int PendingIn() const;
    void FlushInputBuffer();
    void SendByteStream(const QByteArray &dataStream);
    void SendByteString(const QString &dataStream);
    void SubmitByte(std::uint8_t newData);
    void SubmitMsg(OrbixMsg newData);
    void SendMsg(OrbixMsg msg);
    void BuildAndSendMsg(std::int32_t cmd, bool state, bool extended, std::int32_t data);
    OrbixMsg GetMsg(OrbixMsg replyMsg, std::int32_t replyMask);
    OrbixMsg ListenForMsg(OrbixMsg replyMsg, std::int32_t replyMask, float timeout);
    OrbixMsg ListenForNewMsg(OrbixMsg replyMsg, std::int32_t replyMask, float timeout);
    OrbixMsg ExchangeMsg(OrbixMsg sendMsg, OrbixMsg replyMsg, std::int32_t replyMask, float timeout);

    // Serial Transceiver handshake.
    bool TransceiverExchangeByte(std::uint8_t sendByte, QByteArray &replyByte, int tryCount, float timeout);
    bool TransceiverPing();
    bool TransceiverGetVersionInfo(std::uint8_t &codeVersionMajor, std::uint8_t &codeVersionMinor, QDate &codeDate);
    int TransceiverPassthroughInit();
    int TransceiverPassthroughConfirm(int baudCode);

    // Node queries.
    bool PingNode(int nodeNumber, std::int32_t &replyData, int tryCount, float timeout, bool &requireSingleReply);
    bool MountNode(int nodeNumber, std::int32_t &replyData, int tryCount, float timeout, bool &requireSingleReply);
    OrbixMsg IsLiveSystem(int targetNode, int minNodePing);
    bool GetOSVersion(int nodeNumber, std::uint8_t &majorVersion, std::uint8_t &minorVersion, int tryCount,
                      float timeout);
    bool GetOSBetaVersion(int nodeNumber, std::uint8_t &betaVersion, int tryCount, float timeout);
    bool GetQuillonVersion(std::int32_t &version, bool &stageCompatible, int tryCount, float timeout);

    // The inbox as tests and diagnostics see it.
    int ReadIndex() const { return m_read; }
    int WriteIndex() const { return m_write; }
    OrbixMsg InboxSlot(int index) const { return m_inbox[std::size_t(index % InboxSize)]; }

signals:
    void PortStatusUpdate(bool connected);
    void NetEventRX();
    void NetEventTX();

private:
    void attach(ITransceiver *transceiver);
    void onDataArrived(const QByteArray &data);
    ITransceiver *requireTransceiver(const char *procedure, const char *words);
    OrbixMsg search(OrbixMsg replyMsg, std::int32_t replyMask, int startIndex);
    OrbixMsg waitFor(OrbixMsg replyMsg, std::int32_t replyMask, float timeout, int startIndex);
    bool pingOrMount(int request, int replyCmd, std::int32_t mask, int nodeNumber, std::int32_t &replyData,
                     int tryCount, float timeout, bool &requireSingleReply);
    void SendPing(int node);

    Host &m_host;
    ITransportProvider *m_provider = nullptr;
    IReportSink *m_log = nullptr;
    TransceiverExchange m_exchange;
    std::unique_ptr<CTransCOMPort> m_local;
    QPointer<ITransceiver> m_current;
    QSet<const QObject *> m_attached;
    int m_targetPort = TransportNone;

    bool m_byteMode = false;
    std::array<std::uint8_t, FrameLength> m_window{};
    int m_windowCount = 0;
    std::array<OrbixMsg, InboxSize> m_inbox;
    int m_read = 0;
    int m_write = 0;
    bool m_cancel = false;
    bool m_relayMessages = false;
    bool m_retainInbox = true;
};

} // namespace orbix
