/*
 * Drives a partner's ORBIX network through an ORBXComms of its own on the partner's COM port. The
 * constructor connects the local port transceiver's DataArrived and PortLost to the bus's
 * bytesReceived and lost signals. open connects through OpenTransport and, for a Serial
 * Transceiver, pings it and asks for passthrough, turning the answer into a line speed. write,
 * setSpeed and close all act on that same ORBXComms.
 */
#include "remote/PartnerBus.h"

#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "platform/CommsError.h"
#include "platform/SerialDevice.h"
#include "transports/OpenTransport.h"
#include "transports/PortType.h"

namespace orbix {

// m_device is declared before m_comms, so the device has already been moved in when ORBXComms gets
// its pointer, and ORBXComms is destroyed before the device it uses.
CommsPartnerBus::CommsPartnerBus(Host &host, std::unique_ptr<ISerialDevice> device, int comPort, bool serialTransceiver,
                                 IReportSink *log)
    : m_host(host), m_device(std::move(device)), m_comms(std::make_unique<ORBXComms>(host, m_device.get())),
      m_comPort(comPort), m_serialTransceiver(serialTransceiver), m_log(log)
{
    m_comms->SetLog(log);
    CTransCOMPort *port = m_comms->LocalPortTransceiver();
    connect(port, &ITransceiver::DataArrived, this, &IPartnerBus::bytesReceived);
    connect(port, &ITransceiver::PortLost, this, &IPartnerBus::lost);
}

CommsPartnerBus::~CommsPartnerBus()
{
    // Disconnecting first keeps any signal the transceiver raises while closing from reaching a
    // bus that is being destroyed.
    disconnect(m_comms->LocalPortTransceiver(), nullptr, this, nullptr);
    close();
}

std::int32_t CommsPartnerBus::open(QString *why)
{
    ConnectRequest request;
    request.portType = m_serialTransceiver ? PortSerialTransceiver : PortUsbTransceiver;
    request.comPort = m_comPort;
    const OpenResult opened = OpenTransport(*m_comms, nullptr, request, m_log);
    // The reason is chosen in order: the system's text, then the error's description, then a fixed
    // sentence.
    if (opened.kind != OpenResult::Opened) {
        if (why)
            *why = !opened.systemReason.isEmpty() ? opened.systemReason
                   : opened.error                 ? opened.error->description()
                                                  : QStringLiteral("the port could not be opened");
        // Closing leaves the port shut whatever state the failed attempt left it in; 0 tells the
        // caller that nothing is open.
        close();
        return 0;
    }
    if (!m_serialTransceiver)
        return 115200;
    if (!m_comms->TransceiverPing())
        return 57600; // silent: in passthrough already
    // Passthrough answers 2 and 1 map to 57600 and 9600; any other answer counts as a failure and
    // closes the port.
    switch (m_comms->TransceiverPassthroughInit()) {
    case 2: return 57600;
    case 1: return 9600;
    default:
        if (why)
            *why = QStringLiteral("the Serial Transceiver did not go into passthrough");
        close();
        return 0;
    }
}

void CommsPartnerBus::close()
{
    // Swallowing CommsError lets the destructor and open's failure paths call close without a
    // throw escaping.
    try {
        if (m_comms->PortOpen())
            m_comms->ClosePort();
    } catch (const CommsError &) {
    }
}

bool CommsPartnerBus::isOpen() const
{
    return m_comms->PortOpen();
}

void CommsPartnerBus::write(const QByteArray &bytes)
{
    // False for returnWithoutWaiting, so the call waits until the bytes are out, as write
    // promises.
    m_comms->LocalPortTransceiver()->WriteDataOut(bytes, false);
}

bool CommsPartnerBus::setSpeed(std::int32_t bitsPerSecond)
{
    // On a Serial Transceiver, 57600 is confirmed with code 2, the answer open maps to 57600, and
    // a 0 reply means the path refused. Any other speed, or a USB Transceiver, just sets the
    // port's rate and reports success.
    if (m_serialTransceiver && bitsPerSecond == 57600)
        return m_comms->TransceiverPassthroughConfirm(2) != 0;
    m_comms->SetBaudRate(bitsPerSecond);
    return true;
}

} // namespace orbix
