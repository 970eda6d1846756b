#include "engine/DownloadSteps.h"

#include "comms/NetworkMessages.h"
#include "comms/ORBXComms.h"
#include "engine/DownloadSession.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "settings/BaudRateOptions.h"
#include "settings/DownloadSettings.h"

namespace orbix {

namespace {

constexpr int OldBaudAnswer = 12345; // older bootloaders accept this way, and then run at 57,600
constexpr int Code9600 = 1;
constexpr int Code57600 = 2;
constexpr float BaudReplySeconds = 2.0f;

QString baud(int code)
{
    return QString::number(baudRateOfOption(code));
}

// A code the line can be set to. An acknowledgement naming anything else would leave the port
// at a speed of 0, so it counts as no acknowledgement.
bool knownCode(int code)
{
    return baudRateOfOption(code) != 0;
}

} // namespace

bool NegotiateBaudRate(DownloadSession &session, int highestCode, bool transceiverFound)
{
    ORBXComms &comms = *session.comms();
    IReportSink &sink = session.sink();

    int negotiated = -1;
    int requested = session.selectedBaudCode();
    if (requested == -1)
        requested = FastestOfferedBaudRateCode;
    if (highestCode != -1 && requested > highestCode) {
        sink.addLog(QStringLiteral("Note: Changing initial baud rate attempt from ") + baud(requested) +
                    QStringLiteral(" to ") + baud(highestCode) +
                    QStringLiteral(" based on hardware limitations (probably transceiver support)."));
        requested = highestCode;
    }

    // Down to 57,600; 9,600 has its own request. (A path limit of 0, a failed passthrough,
    // goes straight to that request instead of counting down for ever.)
    while (requested > Code9600) {
        sink.addMessage(QStringLiteral("Attempting to switch baud rate to ") + baud(requested) + QStringLiteral("..."));
        comms.host().doEvents();
        const OrbixMsg reply = comms.ExchangeMsg(BuildMsg(netmsg::BaudRequest, true, false, requested),
                                                 MsgPattern::any(), BaudReplySeconds);
        if (reply != NoMsg && MsgCmd(reply) == netmsg::BaudAccepted && MsgData(reply) == OldBaudAnswer) {
            negotiated = Code57600;
            sink.addLog(QStringLiteral("Note: Baud rate accepted using old handshake (data = 12345)."));
            if (requested != Code57600)
                sink.addMessage(QStringLiteral("Bootloader only supports baud rates up to 57600."));
            break;
        }
        if (reply != NoMsg && MsgCmd(reply) == netmsg::BaudAccepted && knownCode(MsgData(reply))) {
            negotiated = MsgData(reply);
            if (negotiated != requested)
                sink.addLog(QStringLiteral("Note: Baud rate ") + baud(requested) +
                            QStringLiteral(" was requested, but baud rate ") + baud(negotiated) +
                            QStringLiteral(" was acknowledged."));
            break;
        }
        if (reply != NoMsg && MsgCmd(reply) == netmsg::VersionReply) {
            sink.addMessage(QStringLiteral("Baud rate ") + baud(requested) +
                            QStringLiteral(" was rejected by the bootloader."));
            sink.addLog(QStringLiteral("Baud Rate rejection response: ") + HexNumber(std::uint32_t(reply)));
        } else {
            sink.addMessage(QStringLiteral("No ACK for ") + baud(requested) + QStringLiteral(" baud rate."));
        }
        --requested;
    }

    if (negotiated == -1) {
        sink.addMessage(QStringLiteral("Attempting to begin download at 9600 baud rate..."));
        const OrbixMsg reply =
            comms.ExchangeMsg(BuildMsg(netmsg::BeginAt9600, true, false, 0),
                              MsgPattern::number(netmsg::BaudAccepted).withState(true), BaudReplySeconds);
        if (reply == NoMsg) {
            sink.addMessage(QStringLiteral("No ACK for 9600 baud rate."));
            return false;
        }
        negotiated = Code9600;
    }

    // The bootloader runs at the new speed from its next byte on; our side follows, through
    // the Serial Transceiver when one is in the path.
    if (highestCode == -1 || !transceiverFound) {
        comms.SetBaudRate(baudRateOfOption(negotiated));
    } else {
        switch (comms.TransceiverPassthroughConfirm(negotiated)) {
        case 0:
            sink.addLog(QStringLiteral("!Error: No '167' reply from Serial Transceiver.  (second 165->167 exchange)"));
            return false;
        case 1:
            sink.addLog(QStringLiteral("!Warning: No '128' reply from Serial Transceiver.  Continuing anyway..."));
            break;
        default:
            sink.addLog(QStringLiteral("Serial Transceiver passthrough mode confirmed.  (128 confirmation)"));
            break;
        }
    }
    session.setSelectedBaudCode(negotiated);
    return true;
}

} // namespace orbix
