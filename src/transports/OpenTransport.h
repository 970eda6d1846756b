#pragma once

#include "transports/TransportSet.h"

namespace orbix {

// How opening the port of a download or an invalidation ended.
struct OpenResult {
    enum Kind {
        Opened,      // the port is open for both directions at 9,600 bit/s with an empty inbox
        Unavailable, // this build has no transport for the port type: nothing was opened or sent
        NotOpened,   // the port could not be opened (systemReason, error say why)
        NoRxTx,      // it opened, but not for both directions
        Refused,     // the transport's connect step refused (message, errorCode)
        Cancelled,   // the user cancelled while it connected
    };
    Kind kind = Opened;
    QString systemReason;
    std::optional<CommsError> error;
    QString message;
    // Refused: the connect step's code; NoRxTx: the code the port type's failure gets (0: none).
    int errorCode = 0;
};

// Opens the transport of a port type on a message layer, the one way every procedure does it:
// selects the type's transport (none in the set: Unavailable), runs its connect step (the local
// COM port's for the USB and the Serial Transceiver), then checks receive and transmit access;
// once both hold, log gets PortName + " successfully opened." (when log is given), the line runs
// at 9,600 bit/s, the inbox retains unmatched messages and is emptied.
OpenResult OpenTransport(ORBXComms &comms, TransportSet *set, const ConnectRequest &request, IReportSink *log);

// The port of COM number comPort did not open (OpenResult::NotOpened): "Unable to open comm
// port!" in the message list, the port in the log, and why, as the system says it, when it does.
void ReportPortNotOpened(IReportSink &sink, int comPort, const QString &systemReason);

// The closing step of the current transport: its own closing where it has one (a remote port
// logs off before it closes), else the port is closed.
void CloseTransport(ORBXComms &comms, TransportSet *set);

} // namespace orbix
