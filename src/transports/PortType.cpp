/*
 * Translates a user-facing port type into the message layer's transport code; both Transceiver
 * kinds share the COM-port transport, and any other value gets TransportNone.
 */
#include "transports/PortType.h"

namespace orbix {

TransportType TargetPortOf(int portType)
{
    switch (portType) {
    case PortUsbTransceiver:
    case PortSerialTransceiver: return TransportComPort;
    case PortRemote: return TransportRemote;
    case PortDirectUsb: return TransportDirectUsb;
    case PortModem: return TransportModem;
    default: return TransportNone;
    }
}

} // namespace orbix
