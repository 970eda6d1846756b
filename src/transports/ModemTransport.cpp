#include "transports/ModemTransport.h"

#include "buildconfig.h"

#include "platform/OutsideText.h"
#include "platform/ReportSink.h"
#include "platform/SerialDevice.h"
#include "platform/UserPrompts.h"

namespace orbix {

ModemTransport::ModemTransport(const TransportServices &services)
    : m_services(services), m_modem(std::make_unique<CTransModem>(*services.host))
{
    m_modem->SetLog(m_services.sink);
}

ITransceiver *ModemTransport::transceiver()
{
    // Its serial control is made when the modem is first selected: a far end that follows the
    // newest control made (the simulator) stays with the port of the other transports until then.
    if (!m_device && m_services.makeSerialDevice) {
        m_device = m_services.makeSerialDevice();
        m_modem->AttachComm(m_device.get());
    }
    return m_modem.get();
}

ModemTransport::~ModemTransport()
{
    // The transceiver goes before the control it drives.
    m_modem.reset();
}

void ModemTransport::selected()
{
    m_modem->SetFastSend(true);
    m_modem->SetDelayBetweenBytes(0.0f);
}

ConnectResult ModemTransport::connect(ORBXComms &comms, const ConnectRequest &request)
{
    const auto say = [&request](const QString &text) {
        if (request.message)
            request.message(text);
    };
    // A bad initialisation string is refused before anything is opened.
    const QString initProblem = ModemInitStringProblem(request.modemInitString);
    if (!initProblem.isEmpty()) {
        ConnectResult refused;
        refused.kind = ConnectResult::Refused;
        refused.message = initProblem;
        return refused;
    }

    InputBoxRequest ask;
    ask.prompt = QStringLiteral("Phone number of the remote system:");
    ask.title = QStringLiteral(ORBIX_APP_TITLE);
    ask.defaultText = m_modem->PhoneNumber();
    ask.kind = InputBoxRequest::Kind::PhoneNumber;
    const std::optional<QString> typed = m_services.prompts ? m_services.prompts->inputBox(ask) : std::nullopt;
    if (!typed) {
        say(QString::fromLatin1(ModemDialCancelled));
        return ConnectResult::cancelled();
    }
    const QString number = PhoneNumberDigits(*typed);

    // At 9,600 bit/s on the network the modems talk at 4,800; else at 57,600.
    const int speed = request.baudOption == 1 ? 4800 : 57600;
    m_modem->SetModemBaudRate(speed);
    if (m_services.sink)
        m_services.sink->addLog(QStringLiteral("Modem line rate: %1 bps").arg(speed));

    say(QStringLiteral("Dialing the remote system ") + number + QStringLiteral("..."));
    ConnectResult result;
    try {
        m_modem->Connect(request.comPort, number, request.modemInitString);
    } catch (const CommsError &e) {
        result.kind = ConnectResult::NotOpened;
        result.error = e;
        if (m_device)
            result.systemReason = m_device->lastError();
    }
    if (comms.Cancelled() || m_modem->CancelRequested()) {
        // Esc during the dial: no error, no connection; the line is hung up.
        try {
            m_modem->SetPortOpen(false);
        } catch (const CommsError &) {
        }
        return ConnectResult::cancelled();
    }
    if (result.kind == ConnectResult::Opened)
        say(QStringLiteral("ORBIX Modem Module v ") + PlainOutsideText(m_modem->ModemModuleVersion()));
    return result;
}

void ModemTransport::close(ORBXComms &comms)
{
    comms.ClosePort();
}

} // namespace orbix
