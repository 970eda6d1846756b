#pragma once

#include "comms/ITransceiver.h"
#include "comms/MsgPattern.h"
#include "comms/OrbixMessage.h"
#include "platform/Host.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace orbix {

class CTransCOMPort;
class IReportSink;
class ISerialDevice;

// Transports other than the COM port plug in here: the message layer asks for the
// transceiver of a transport type when that type is selected, and from then on listens to it.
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

// What the judge of a checked exchange makes of one reply.
struct Verdict {
    enum Kind { Accept, TryAgain, Fail };
    Kind kind = TryAgain;
    // Accept: the value the operation takes from the reply, logged as "Received"; NoMsg means
    // the reply itself.
    OrbixMsg value = NoMsg;
    // A reply that is no answer: logged as "!Error: " + complaint + ": 0x" + reply.
    QString complaint;

    // The reply answers the question; no further tries.
    static Verdict accept(OrbixMsg value = NoMsg) { return {Accept, value, {}}; }
    // Not an answer; the next try goes ahead.
    static Verdict tryAgain(QString complaint = {}) { return {TryAgain, NoMsg, std::move(complaint)}; }
    // A final answer that means failure; no further tries.
    static Verdict fail(QString complaint = {}) { return {Fail, NoMsg, std::move(complaint)}; }
};
using ReplyJudge = std::function<Verdict(OrbixMsg reply)>;

// One question to the network for ORBXComms::CheckedExchange: a request sent up to `tries`
// times, each try waiting `timeout` seconds for a reply that matches `reply`.
struct Exchange {
    QString operation;        // its name in log lines, e.g. "Get Node Type Query"
    OrbixMsg request = NoMsg; // the message sent each try
    MsgPattern reply = MsgPattern::any();
    int tries = 1;           // below 1: nothing is sent
    float timeout = 1.0f;    // seconds per try, program clock
    int node = -1;           // the node asked, named as "from Node n" in the log; -1: none
    bool flushFirst = false; // empty the inbox before each try
    bool log = false;        // write the exchange's log lines to the layer's log
};

// How a checked exchange ended.
struct ExchangeResult {
    bool accepted = false;
    bool cancelled = false; // a try ended because the user cancelled; no further tries were made
    OrbixMsg reply = NoMsg; // the accepted reply, else the last reply heard (NoMsg: none)
    OrbixMsg value = NoMsg; // what the judge took from the accepted reply
    int tries = 0;          // requests sent
    explicit operator bool() const { return accepted; }
};

// The message layer: owns the choice of transport, frames outgoing messages, reassembles
// incoming bytes into messages in a 1,024-slot ring inbox, and offers the blocking
// send-and-wait operations the node queries and the download engine are built on.
//
// Every wait ends at once, with "no message" or false, once the user has cancelled
// (UserCancel); the flag stays set for the life of the layer. Sends raise CommsError when no
// transport is selected or the transport fails; receiving raises only when the port has been
// lost (see WaitUntil).
class ORBXComms : public QObject {
    Q_OBJECT
public:
    static constexpr int InboxSize = 1024;

    // localControl is the serial-port control of the COM-port transceiver (may be null).
    ORBXComms(Host &host, ISerialDevice *localControl, QObject *parent = nullptr);
    ~ORBXComms() override;

    // The event pump and clock this layer waits on.
    Host &host() const { return m_host; }
    // Where transports other than the COM port come from; without one, only type 1 can be selected.
    void SetTransportProvider(ITransportProvider *provider) { m_provider = provider; }
    // Where the checked exchanges, the node-type query and the COM port write their log lines.
    void SetLog(IReportSink *log);
    IReportSink *Log() const { return m_log; }

    // Properties.
    // The COM-port transceiver, which lives as long as the layer.
    CTransCOMPort *LocalPortTransceiver() const { return m_local.get(); }
    // The transport type of the current transceiver; 0 when none is selected.
    int TargetPort() const;
    // Makes the transceiver of a transport type current (without opening it) and listens to
    // it from then on; an unknown or unavailable type leaves none current.
    void SetTargetPort(int transportType);
    // The current transceiver's PortOpen; false when none.
    bool PortOpen() const;
    // The current transceiver's PortOpenForRx; false when none.
    bool PortOpenForRx() const;
    // The current transceiver's PortOpenForTx; false when none.
    bool PortOpenForTx() const;
    // The port as the user knows it: "COM Port 3", "Remote Downloader", "Modem on COM 2" or
    // "Unspecified COM Port".
    QString PortName() const;
    // The current transceiver's line speed; 0 when none.
    std::int32_t BaudRate() const;
    // Changes the current transceiver's line speed; ignored when none.
    void SetBaudRate(std::int32_t baud);
    // A stored flag for the remote link; the layer itself does not act on it.
    bool RelayMessages() const { return m_relayMessages; }
    void SetRelayMessages(bool relay) { m_relayMessages = relay; }
    // Whether a successful search keeps older unmatched messages (true, the default) or
    // discards everything before the match (false).
    bool RetainInbox() const { return m_retainInbox; }
    void SetRetainInbox(bool retain) { m_retainInbox = retain; }
    // True once the user has cancelled.
    bool Cancelled() const { return m_cancel; }
    // The cancel flag itself, for waits that run outside the layer.
    const bool *CancelFlag() const { return &m_cancel; }
    // Bytes dropped because they came from a transceiver that is not the current one.
    qint64 DroppedBytes() const { return m_droppedBytes; }
    // Bytes the current transport has written since the layer was made: what its transceivers
    // report with DataSent, and what a transport that reports no DataSent counts itself.
    qint64 BytesSent() const { return m_bytesSent; }
    void CountBytesSent(qint64 count);

    // Methods.
    // Sets the cancel flag, which ends every wait at once from now on, and stops a modem dialling.
    void UserCancel();
    // Closes the current transceiver's port; nothing when none is selected.
    void ClosePort();
    // Switches to byte mode (1) or frame mode (5) and hands the bytes of an unfinished frame
    // in again under the new mode; 0 on success, 1 (mode unchanged) for any other value.
    int ChangeByteMode(int bytesPerMsg);
    // 1 in byte mode, 5 in frame mode.
    int BytesPerMsg() const { return m_byteMode ? 1 : 5; }
    // Inbox slots between the read and the write index, consumed ones included (0 to 1,023).
    int PendingIn() const;
    // Lets received bytes in, then forgets every message in the inbox.
    void FlushInputBuffer();
    // Sends the bytes unchanged; returns once they have left.
    void SendByteStream(const QByteArray &dataStream);
    // Sends one byte per character (its Latin-1 code); returns once they have left.
    void SendByteString(const QString &dataStream);
    // Feeds one received byte to the receive path (a frame or, in byte mode, a message).
    void SubmitByte(std::uint8_t newData);
    // Puts a message into the inbox; the oldest is overwritten when the inbox is full.
    void SubmitMsg(OrbixMsg newData);
    // Sends a message: its 6-byte frame, or in byte mode its low byte only.
    void SendMsg(OrbixMsg msg);
    // Sends the 6-byte frame of the message built from the fields, in either mode.
    void BuildAndSendMsg(std::int32_t cmd, bool state, bool extended, std::int32_t data);
    // Takes the oldest waiting message that matches, without waiting; NoMsg when none.
    OrbixMsg GetMsg(const MsgPattern &reply);
    // Waits up to timeout seconds for a matching message, counting those already waiting; NoMsg when none came.
    OrbixMsg ListenForMsg(const MsgPattern &reply, float timeout);
    // Waits up to timeout seconds for a matching message that arrives after the call; NoMsg when none came.
    OrbixMsg ListenForNewMsg(const MsgPattern &reply, float timeout);
    // Sends sendMsg and waits up to timeout seconds for a matching message that arrives from
    // the moment of sending; NoMsg when none came.
    OrbixMsg ExchangeMsg(OrbixMsg sendMsg, const MsgPattern &reply, float timeout);

    // The same four with the raw reply message and ignore mask (set bits ignored) of
    // MsgPattern::masked; new code names its pattern instead.
    OrbixMsg GetMsg(OrbixMsg replyMsg, std::int32_t replyMask)
    {
        return GetMsg(MsgPattern::masked(replyMsg, replyMask));
    }
    OrbixMsg ListenForMsg(OrbixMsg replyMsg, std::int32_t replyMask, float timeout)
    {
        return ListenForMsg(MsgPattern::masked(replyMsg, replyMask), timeout);
    }
    OrbixMsg ListenForNewMsg(OrbixMsg replyMsg, std::int32_t replyMask, float timeout)
    {
        return ListenForNewMsg(MsgPattern::masked(replyMsg, replyMask), timeout);
    }
    OrbixMsg ExchangeMsg(OrbixMsg sendMsg, OrbixMsg replyMsg, std::int32_t replyMask, float timeout)
    {
        return ExchangeMsg(sendMsg, MsgPattern::masked(replyMsg, replyMask), timeout);
    }

    // Asks one question: up to x.tries times sends x.request and waits x.timeout seconds for
    // a reply matching x.reply, until the judge accepts one (or calls it a failure); the user's
    // cancel ends it at once. Without a judge every matching reply is accepted. With x.log,
    // it logs "No reply to <operation> (0x<request>) from Node <n>" for a try that heard
    // nothing, "!Error: <complaint>: 0x<reply>" for a reply the judge complains about, and
    // "<operation>: 0x<request> Received: 0x<value>" for the accepted answer.
    ExchangeResult CheckedExchange(const Exchange &x, const ReplyJudge &judge = {});

    // Lets events run until condition() holds, the deadline passes or the user cancels. When
    // the current transceiver has lost its port (PortLost), before or during the wait, it
    // raises 0x80040103 at once instead: every listen, exchange and handshake is built on it.
    WaitResult WaitUntil(const Deadline &deadline, const std::function<bool()> &condition);
    // The same with a deadline `seconds` from now on the program's clock.
    WaitResult WaitUntil(float seconds, const std::function<bool()> &condition);
    // Waits `seconds` on the program's clock, events running; Cancelled when the user cancels
    // first. It waits out its time even when the port goes (a node's own USB port disappears
    // while the node restarts); the next send or listen tells of a lost port.
    WaitResult Pause(float seconds);
    // The current transceiver reported that its port was lost, and it has not opened again.
    bool PortLost() const { return m_portLost; }

    // Serial Transceiver handshake (meaningful on the COM-port transceiver only).
    // Sends one byte (0: sends nothing, only listens) up to tryCount times and takes the
    // transceiver's direct answer, whole, into replyByte; false when none came or on cancel.
    bool TransceiverExchangeByte(std::uint8_t sendByte, QByteArray &replyByte, int tryCount, float timeout);
    // True when the Serial Transceiver answers its ping.
    bool TransceiverPing();
    // Reads the transceiver's firmware version and date; true only when both answers came.
    bool TransceiverGetVersionInfo(std::uint8_t &codeVersionMajor, std::uint8_t &codeVersionMinor, QDate &codeDate);
    // Puts the transceiver into passthrough: 2 (57,600 baud possible), 1 (9,600 only) or 0 (failed).
    int TransceiverPassthroughInit();
    // Raises the link to 57,600 baud for code 2: 2 confirmed, 1 switched but unconfirmed, 0 refused.
    int TransceiverPassthroughConfirm(int baudCode);

    // Node queries. None raises for a missing reply; transport errors pass through.
    // True when the node answers a ping (its number or "any node"); with requireSingleReply a
    // second answer means two nodes share the number: false, and requireSingleReply set false.
    bool PingNode(int nodeNumber, std::int32_t &replyData, int tryCount, float timeout, bool &requireSingleReply);
    // As PingNode with the mount request; the node's reply must carry State.
    bool MountNode(int nodeNumber, std::int32_t &replyData, int tryCount, float timeout, bool &requireSingleReply);
    // Pings nodes once a second and returns the first message heard, or NoMsg after 3 s once
    // node minNodePing + 1 has been pinged (or on cancel).
    OrbixMsg IsLiveSystem(int targetNode, int minNodePing);
    // The node's Node OS version (0.0 for a node that answers mount-style); false when unknown.
    bool GetOSVersion(int nodeNumber, std::uint8_t &majorVersion, std::uint8_t &minorVersion, int tryCount,
                      float timeout);
    // The node's Node OS beta number (0: not a beta); false when it does not answer.
    bool GetOSBetaVersion(int nodeNumber, std::uint8_t &betaVersion, int tryCount, float timeout);
    // The bootloader's version word and whether it is stage-compatible; false (version -1) when
    // no bootloader answers.
    bool GetQuillonVersion(std::int32_t &version, bool &stageCompatible, int tryCount, float timeout);

    // The inbox as tests and diagnostics see it.
    int ReadIndex() const { return m_read; }
    int WriteIndex() const { return m_write; }
    OrbixMsg InboxSlot(int index) const { return m_inbox[std::size_t(index % InboxSize)]; }

signals:
    // A transceiver opened (true) or closed (false) its port.
    void PortStatusUpdate(bool connected);
    // Received bytes have been taken into the inbox.
    void NetEventRX();
    // A transceiver has sent bytes.
    void NetEventTX();
    // count bytes were added to BytesSent.
    void BytesCounted(qint64 count);

private:
    void attach(ITransceiver *transceiver);
    void onDataArrived(const ITransceiver *from, const QByteArray &data);
    ITransceiver *requireTransceiver(const char *procedure, const char *words);
    OrbixMsg search(const MsgPattern &reply, int startIndex);
    OrbixMsg waitFor(const MsgPattern &reply, float timeout, int startIndex);
    bool pingOrMount(const char *operation, OrbixMsg request, const MsgPattern &reply, int nodeNumber,
                     std::int32_t &replyData, int tryCount, float timeout, bool &requireSingleReply);
    void SendPing(int node);

    Host &m_host;
    ITransportProvider *m_provider = nullptr;
    IReportSink *m_log = nullptr;
    TransceiverExchange m_exchange;
    std::unique_ptr<CTransCOMPort> m_local;
    QPointer<ITransceiver> m_current;
    QList<QPointer<ITransceiver>> m_attached;
    int m_targetPort = TransportNone;
    qint64 m_droppedBytes = 0;
    qint64 m_bytesSent = 0;

    bool m_byteMode = false;
    std::array<std::uint8_t, FrameLength> m_window{};
    int m_windowCount = 0;
    std::array<OrbixMsg, InboxSize> m_inbox;
    int m_read = 0;
    int m_write = 0;
    bool m_cancel = false;
    bool m_portLost = false;
    bool m_relayMessages = false;
    bool m_retainInbox = true;
};

} // namespace orbix
