/*
 * Wraps a node's own USB port as a transport. The serial device, transceiver and request/reply
 * controller are built together on first need by ensurePort, then reused by every later call.
 * connect opens the port and accepts it only when the controller identified a node whose number
 * matches the target or the invalidated number. Reconnect reopens the same port within a deadline
 * after the node's USB device restarts. The IDirectUSBController methods forward to the controller
 * or transceiver, and do nothing or return false before these exist.
 */
#include "transports/DirectUSBTransport.h"

#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/SerialDevice.h"

#include <algorithm>

namespace orbix {

DirectUSBTransport::DirectUSBTransport(const TransportServices &services) : m_services(services) {}

DirectUSBTransport::~DirectUSBTransport()
{
    // The controller listens to the transceiver, which closes its port as it goes.
    m_controller.reset();
    // The transceiver holds only a raw pointer to the device given in AttachComm, so the device
    // must be released after it.
    m_trans.reset();
    m_device.reset();
}

bool DirectUSBTransport::ensurePort()
{
    // Once built, the objects are reused as they are; whether the port is open is not checked
    // here.
    if (m_trans)
        return true;
    // Without a host or a device factory nothing is built, and every caller sees the port as
    // unavailable.
    if (!m_services.host || !m_services.makeSerialDevice)
        return false;
    m_device = m_services.makeSerialDevice();
    if (!m_device)
        return false;
    m_trans = std::make_unique<CTransDirectNodeUSB>(*m_services.host);
    m_trans->SetLog(m_services.sink);
    // Ownership of the device stays in m_device; the transceiver borrows it for its whole life.
    m_trans->AttachComm(m_device.get());
    m_controller = std::make_unique<CDirectUSBController>(*m_services.host, *m_trans);
    return true;
}

ITransceiver *DirectUSBTransport::transceiver()
{
    // nullptr when the port objects could not be built.
    return ensurePort() ? m_trans.get() : nullptr;
}

int DirectUSBTransport::commPort() const
{
    // 0 until the port objects exist.
    return m_trans ? m_trans->CommPort() : 0;
}

void DirectUSBTransport::selected()
{
    // Traffic goes to the network behind the node until a download finds the node at 99.
    if (m_trans)
        m_trans->SetDirectNodeAccess(false);
}

ConnectResult DirectUSBTransport::connect(ORBXComms &comms, const ConnectRequest &request)
{
    ConnectResult result;
    if (!ensurePort()) {
        result.kind = ConnectResult::NotOpened;
        return result;
    }
    // Kept so Reconnect's tryOpen opens the same port number again.
    m_comPort = request.comPort;
    // Framed data raises no DataSent: its bytes are counted all the same.
    m_trans->SetFramedBytesCounter([&comms](qint64 count) { comms.CountBytesSent(count); });
    if (!tryOpen()) {
        result.kind = ConnectResult::NotOpened;
        // The port's own last error is passed on as the system's reason for the failure.
        result.systemReason = m_trans->LastPortError();
        return result;
    }
    // Opening asked the node who it is, then for the network behind it.
    if (!m_controller->Identified()) {
        result.kind = ConnectResult::Refused;
        result.errorCode = 16;
        result.message = request.invalidating ? QStringLiteral("There was a problem opening the Direct Node USB port.")
                                              : QStringLiteral("Unable to establish a connection with the node!");
        return result;
    }
    const int number = m_controller->ConnectedNodeInfo().nodeNumber;
    // An invalidation looks at the node on the port itself.
    if (request.invalidating)
        return result;
    // Target 5: a node answering 5 is accepted, one answering 99 (waiting in its bootloader) is
    // accepted, and one answering 7 is refused with code 18 and "Node 5 ... of Node 7".
    if (number != request.targetNode && number != InvalidatedNumber) {
        result.kind = ConnectResult::Refused;
        result.errorCode = 18;
        result.message = QStringLiteral(">> Error downloading Node %1 through the Direct Node USB port of Node %2.")
                             .arg(request.targetNode)
                             .arg(number);
    }
    return result;
}

bool DirectUSBTransport::tryOpen()
{
    // Each step's CommsError becomes false; a Connect that did not throw still needs PortOpen to
    // report true.
    try {
        m_trans->Connect(m_comPort);
    } catch (const CommsError &) {
        return false;
    }
    try {
        return m_trans->PortOpen();
    } catch (const CommsError &) {
        return false;
    }
}

bool DirectUSBTransport::IdentifyNode(int &nodeType, int &nodeNumber)
{
    // Before the port objects exist there is no node to ask, so the result is false and the
    // outputs are untouched.
    if (!m_controller || !m_controller->Identify())
        return false;
    nodeType = m_controller->ConnectedNodeInfo().nodeType;
    nodeNumber = m_controller->ConnectedNodeInfo().nodeNumber;
    return true;
}

bool DirectUSBTransport::CheckConnectedNode(int nodeType, int nodeNumber)
{
    return m_controller && m_controller->CheckConnectedNode(nodeType, nodeNumber);
}

void DirectUSBTransport::SetDirectNodeAccess(bool on)
{
    if (m_trans)
        m_trans->SetDirectNodeAccess(on);
}

bool DirectUSBTransport::SendDownloadRegion(std::uint32_t address, const QByteArray &data)
{
    // Sending before the port was ever built raises PortNotAssigned instead of using a null
    // controller.
    if (!m_controller)
        raiseCommsError(err::PortNotAssigned, QStringLiteral("the Direct Node USB Frame could not be sent"),
                        errorSource("DirectUSBTransport", "SendDownloadRegion"));
    return m_controller->SendDownloadRegion(address, data);
}

void DirectUSBTransport::Reconnect()
{
    Host &host = *m_services.host;
    // The cancel flag is read through this pointer on every round, so a cancel during a pause ends
    // the loop.
    const bool *cancel = m_trans ? m_trans->CancelFlag() : nullptr;
    const Deadline deadline = Deadline::in(host, ReconnectSeconds);
    while (m_trans) {
        // The device may come back under another path: the list says where the number is now.
        if (m_services.rereadPorts)
            m_services.rereadPorts();
        if (tryOpen() && m_controller->Identified())
            return;
        if (deadline.passed(host) || (cancel && *cancel))
            break;
        // The pause is capped at the time left: with 0.1 s remaining it lasts 0.1 s, not 0.25, so
        // no attempt overshoots the 5 s deadline.
        host.pause(Deadline::in(host, std::min(ReconnectInterval, deadline.remaining(host))), cancel);
        if (deadline.passed(host))
            break;
    }
    // Nothing usable came back: the port stays closed.
    try {
        // Errors while closing are swallowed so that the PortStateFailed error below is the one
        // reported.
        if (m_trans)
            m_trans->SetPortOpen(false);
    } catch (const CommsError &) {
    }
    raiseCommsError(err::PortStateFailed,
                    QStringLiteral("the Direct Node USB port did not come back after the node restarted"),
                    errorSource("DirectUSBTransport", "Reconnect"));
}

} // namespace orbix
