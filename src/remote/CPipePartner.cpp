/*
 * Grants or refuses a piped user access to the local bus, then relays bytes in both directions.
 * The controller's UnexpectedPipe starts a posted decide(), which asks the GrantRule and opens the
 * bus. Pipe data frames are then queued and drained by pump() onto the bus, while bus bytes go
 * back as OrbixData frames. Withdraw() and end() take access away; end() also closes the bus and
 * resets the state for the next pipe. Posted callbacks hold a weak reference to m_alive and do
 * nothing once the object is gone.
 */
#include "remote/CPipePartner.h"

#include "comms/NetworkMessages.h"
#include "comms/OrbixMessage.h"
#include "platform/CommsError.h"
#include "platform/HandlerGuard.h"
#include "platform/Host.h"
#include "platform/OutsideText.h"
#include "remote/CPipeController.h"
#include "remote/CTransPipeServer.h"
#include "remote/PartnerBus.h"

namespace orbix {

namespace {
// The transceiver's ping byte: the far side looks for a Serial Transceiver on the remote port
// too. Here the partner owns the transceiver, so the ping goes no further.
constexpr char kTransceiverPing = char(0x90);
// How long a withdrawn pipe stands before it is broken.
constexpr double kWithdrawSeconds = 2.0;

// The baud-rate code a bootloader is asked for (1: 9,600, 2: 57,600, 3: 115,200), or 0.
std::int32_t RateOfRequestCode(int code)
{
    // Codes outside 1 to 3 give 0, which onPipeData treats as a request to refuse.
    switch (code) {
    case 1: return 9600;
    case 2: return 57600;
    case 3: return 115200;
    default: return 0;
    }
}
} // namespace

CPipePartner::CPipePartner(Host &host, CPipeController &controller, CTransPipeServer &transceiver, IPartnerBus &bus,
                           GrantRule grantRule, QObject *parent)
    : QObject(parent), m_host(host), m_controller(controller), m_trans(&transceiver), m_bus(bus),
      m_rule(std::move(grantRule)), m_alive(std::make_shared<bool>(true))
{
    m_controller.SetDownloading(false);
    connect(&m_controller, &CPipeController::UnexpectedPipe, this, &CPipePartner::onUnexpectedPipe);
    connect(&m_controller, &CPipeController::UnexpectedPipeBreak, this,
            [this](const QString &, std::int32_t) { Guarded("CPipePartner.PipeBroken", [&] { end({}); }); });
    connect(&transceiver, &CTransPipeServer::RemoteFrameReceived, this,
            [this](const CPipeFrame &frame) { Guarded("CPipePartner.RemoteFrameReceived", [&] { onFrame(frame); }); });
    connect(&transceiver, &ITransceiver::PortClosed, this,
            [this] { Guarded("CPipePartner.PortClosed", [&] { end({}); }); });
    connect(&m_bus, &IPartnerBus::bytesReceived, this,
            [this](const QByteArray &bytes) { Guarded("CPipePartner.bytesReceived", [&] { onBusBytes(bytes); }); });
    // Losing the bus only matters while access is granted; the loss then goes through the normal
    // withdrawal.
    connect(&m_bus, &IPartnerBus::lost, this, [this] {
        Guarded("CPipePartner.lost", [&] {
            if (m_granted) {
                say(QStringLiteral("The port of the ORBIX network was lost."));
                Withdraw();
            }
        });
    });
}

// Clearing the flag makes any callback still posted return without touching this object.
CPipePartner::~CPipePartner()
{
    *m_alive = false;
}

void CPipePartner::say(const QString &line)
{
    if (m_message)
        m_message(line);
}

void CPipePartner::onUnexpectedPipe(const QString &name, std::int32_t id)
{
    // A handler never waits: the question to the user is posted.
    m_pipeId = id;
    // A new pipe clears the ended mark left by the previous one.
    m_ended = false;
    std::weak_ptr<bool> alive = m_alive;
    m_host.post(0, [this, alive, name, id] {
        if (alive.expired() || !*alive.lock())
            return;
        Guarded("CPipePartner.decide", [&] { decide(name, id); });
    });
}

void CPipePartner::sendAccess(bool granted)
{
    if (m_trans && m_trans->PortOpen())
        m_trans->sendFrame(pipe::BusAccess, pipe::Byte(granted ? 1 : 0));
}

void CPipePartner::decide(const QString &name, std::int32_t id)
{
    // Re-entry while the rule is still asking, a pipe already granted, or a pipe that has since
    // changed or gone all end the decision silently.
    if (m_deciding || m_granted || m_controller.PartnerClientID() != id || !m_controller.IsPiped())
        return;
    m_deciding = true;
    const QString shown = PlainOutsideText(name);
    // Without a rule every user is refused.
    const bool yes = m_rule && m_rule(name);
    m_deciding = false;
    if (m_controller.PartnerClientID() != id || !m_controller.IsPiped())
        return; // the pipe went while the user was asked
    if (!yes) {
        say(QStringLiteral("Access to the ORBIX network was refused to '%1'.").arg(shown));
        sendAccess(false);
        return;
    }
    QString why;
    // open() gives the path's line-speed limit, or 0 when the bus could not be opened, with the
    // reason in why.
    m_limit = m_bus.open(&why);
    if (m_limit == 0) {
        say(QStringLiteral("The ORBIX network could not be opened: %1").arg(why));
        sendAccess(false);
        return;
    }
    m_granted = true;
    // Each grant starts in whole-message mode with an empty queue.
    m_byteMode = false;
    m_queue.clear();
    say(QStringLiteral("'%1' has access to the ORBIX network.").arg(shown));
    sendAccess(true);
    emit granted();
}

void CPipePartner::onFrame(const CPipeFrame &frame)
{
    const QByteArray data = frame.frameData();
    switch (frame.frameType()) {
    case pipe::OrbixData: onPipeData(data); break;
    case pipe::BaudRateCode:
        if (m_granted && data.size() >= 4) {
            // A copy is taken because the getters move the cursor. A missing value reads as code
            // 1, which is 9,600 bit/s. The speed is queued behind any bytes still waiting, so it
            // changes between them.
            CPipeFrame f = frame;
            m_queue.push_back({{}, PipeBaudRate(f.GetDataLong(0).value_or(1))});
            pump();
        }
        break;
    case pipe::InfoMessage:
        say(QStringLiteral("'%1': %2")
                .arg(PlainOutsideText(m_controller.PartnerName()), PlainOutsideText(QString::fromLatin1(data))));
        break;
    case pipe::Chat:
        say(QStringLiteral("'%1' says: %2")
                .arg(PlainOutsideText(m_controller.PartnerName()), PlainOutsideText(QString::fromLatin1(data))));
        break;
    default: break;
    }
}

void CPipePartner::onPipeData(const QByteArray &data)
{
    if (!m_granted || data.isEmpty())
        return;
    // A piece made only of transceiver pings is dropped.
    if (data.count(kTransceiverPing) == data.size())
        return;
    // Once a piece is not exactly one message long, the partner stays in byte mode until the next
    // grant and stops looking at requests.
    if (!m_byteMode && data.size() != FrameLength)
        m_byteMode = true;
    if (!m_byteMode) {
        const OrbixMsg msg = MsgFromFrame(reinterpret_cast<const std::uint8_t *>(data.constData()));
        if (msg != NoMsg && MsgCmd(msg) == netmsg::BaudRequest && MsgState(msg)) {
            const std::int32_t asked = RateOfRequestCode(MsgData(msg));
            // With a limit of 57,600, a request for code 3 (115,200) is answered here with a
            // VersionReply and never queued; code 2 would pass to the bus.
            if (asked == 0 || asked > m_limit) {
                m_trans->sendFrame(pipe::OrbixData, FrameOf(BuildMsg(netmsg::VersionReply, true, false, MsgData(msg))));
                return;
            }
        }
    }
    m_queue.push_back({data, 0});
    pump();
}

void CPipePartner::pump()
{
    // Arrival handlers only queue; the one writer runs outside them.
    std::weak_ptr<bool> alive = m_alive;
    m_host.post(0, [this, alive] {
        // m_writing stops a second writer from starting while one is still draining the queue; the
        // running writer's loop picks up whatever was queued meanwhile.
        if (alive.expired() || !*alive.lock() || m_writing)
            return;
        m_writing = true;
        Guarded("CPipePartner.write", [&] {
            // During a withdrawal, what was queued before it is still written; the loop stops as
            // soon as neither flag is set.
            while (!m_queue.empty() && (m_granted || m_withdrawing)) {
                const Item item = m_queue.front();
                m_queue.pop_front();
                if (item.speed == 0)
                    m_bus.write(item.bytes);
                else if (!m_bus.setSpeed(item.speed))
                    say(QStringLiteral("The line could not be set to %1 bit/s.").arg(item.speed));
            }
        });
        m_writing = false;
    });
}

void CPipePartner::onBusBytes(const QByteArray &bytes)
{
    if (!(m_granted || m_withdrawing) || !m_trans || !m_trans->PortOpen())
        return;
    // Bus bytes are split to fit frames: 70,000 bytes go out as 32,767, 32,767 and 4,466.
    for (qsizetype at = 0; at < bytes.size(); at += pipe::kMaxData)
        m_trans->sendFrame(pipe::OrbixData, bytes.mid(at, pipe::kMaxData));
}

void CPipePartner::Withdraw()
{
    // Without a grant there is nothing to drain, so the pipe is broken and ended at once.
    if (!m_granted) {
        if (m_controller.IsPiped())
            m_controller.BreakPipe();
        end(QStringLiteral("Access to the ORBIX network was withdrawn."));
        return;
    }
    // Nothing sent from now on reaches the bus. The far side may be waiting for a reply, and learns of the
    // withdrawal from its next send: the bus's bytes still go to it, and the pipe stands a
    // moment longer before it is broken.
    sendAccess(false);
    m_granted = false;
    m_withdrawing = true; // what came while access was granted is still written
    say(QStringLiteral("Access to the ORBIX network was withdrawn."));
    std::weak_ptr<bool> alive = m_alive;
    // The pipe id is kept so the timer cannot break a later pipe; end() clears m_withdrawing, so a
    // pipe ended in the meantime is left alone.
    const std::int32_t pipeId = m_pipeId;
    m_host.post(kWithdrawSeconds, [this, alive, pipeId] {
        if (alive.expired() || !*alive.lock() || !m_withdrawing || m_pipeId != pipeId)
            return;
        Guarded("CPipePartner.Withdraw", [&] {
            if (m_controller.IsPiped())
                m_controller.BreakPipe();
            end({});
        });
    });
}

void CPipePartner::end(const QString &why)
{
    // pipeEnded fires only when there was a grant or a pipe, so a second end() in a row stays
    // silent apart from its message.
    const bool was = m_granted || m_pipeId != -1;
    m_granted = false;
    m_withdrawing = false;
    m_queue.clear();
    m_bus.close();
    m_limit = 0;
    // -1 marks that there is no pipe.
    m_pipeId = -1;
    if (!why.isEmpty())
        say(why);
    if (was) {
        m_ended = true;
        emit pipeEnded();
    }
}

} // namespace orbix
