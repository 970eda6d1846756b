/*
 * Opens the transport for a request's port type on a message layer and maps its connect step's
 * outcome onto an OpenResult. The local COM port (USB or Serial Transceiver) is connected here;
 * every other type uses its transport in the set. Once connected, the port must be open for both
 * receive and transmit before the line is set up. Closing and the not-opened report are helpers
 * around the same message layer.
 */
#include "transports/OpenTransport.h"

#include "comms/CTransCOMPort.h"
#include "platform/ReportSink.h"

namespace orbix {

namespace {

// The local COM port's connect step: the USB or the Serial Transceiver behind a COM number.
ConnectResult connectComPort(ORBXComms &comms, const ConnectRequest &request)
{
    CTransCOMPort *port = comms.LocalPortTransceiver();
    ConnectResult result;
    // A Connect error does not end the step; the port-open check still runs, and the first error
    // met is kept.
    try {
        port->Connect(request.comPort);
    } catch (const CommsError &e) {
        result.error = e;
    }
    bool open = false;
    try {
        open = comms.PortOpen();
    } catch (const CommsError &e) {
        if (!result.error)
            result.error = e;
    }
    if (!open) {
        result.kind = ConnectResult::NotOpened;
        result.systemReason = port->LastPortError();
    }
    return result;
}

} // namespace

OpenResult OpenTransport(ORBXComms &comms, TransportSet *set, const ConnectRequest &request, IReportSink *log)
{
    OpenResult result;
    const TransportType type = TargetPortOf(request.portType);
    comms.SetTargetPort(type);
    // The message layer may not take the type; a target port that differs from the one asked for
    // means no transport for it.
    if (type == TransportNone || comms.TargetPort() != type) {
        result.kind = OpenResult::Unavailable;
        return result;
    }

    ConnectResult connected;
    if (type == TransportComPort)
        connected = connectComPort(comms, request);
    else
        connected = set->transport(type)->connect(comms, request);
    // A connect step that saw the user cancel says so, whatever else it met.
    if (comms.Cancelled())
        connected.kind = ConnectResult::Cancelled;
    switch (connected.kind) {
    case ConnectResult::Opened: break;
    case ConnectResult::NotOpened:
        result.kind = OpenResult::NotOpened;
        result.systemReason = connected.systemReason;
        result.error = connected.error;
        return result;
    case ConnectResult::Refused:
        result.kind = OpenResult::Refused;
        result.message = connected.message;
        result.errorCode = connected.errorCode;
        return result;
    case ConnectResult::Cancelled: result.kind = OpenResult::Cancelled; return result;
    }

    // Checked only after a successful connect; a port that opened for one direction only counts as
    // NoRxTx.
    if (!comms.PortOpenForRx() || !comms.PortOpenForTx()) {
        result.kind = OpenResult::NoRxTx;
        // A node's own USB port that opens but cannot be used has a code of its own.
        if (request.portType == PortDirectUsb)
            result.errorCode = 16;
        return result;
    }
    if (log)
        log->addLog(comms.PortName() + QStringLiteral(" successfully opened."));
    // The line is set up only after both directions are confirmed; every early return leaves it as
    // the connect step left it.
    comms.SetBaudRate(9600);
    comms.SetRetainInbox(true);
    comms.FlushInputBuffer();
    return result;
}

void CloseTransport(ORBXComms &comms, TransportSet *set)
{
    // With no set, or no transport of the set for the target port (the local COM port), the port
    // is just closed.
    ITransport *own = set ? set->transport(comms.TargetPort()) : nullptr;
    if (own)
        own->close(comms);
    else
        comms.ClosePort();
}

void ReportPortNotOpened(IReportSink &sink, int comPort, const QString &systemReason)
{
    sink.addMessage(QStringLiteral("Unable to open comm port!"));
    sink.addLog(QStringLiteral("!Error: COM Port %1 unable to open.").arg(comPort));
    // An empty reason adds no note line.
    if (!systemReason.isEmpty())
        sink.addLog(QStringLiteral("Note: The system reports: ") + systemReason);
}

} // namespace orbix
