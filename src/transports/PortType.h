#pragma once

#include "comms/ITransceiver.h"

namespace orbix {

// The port type: how the program reaches the network, as the user chooses it in the main
// window, in orbix-cli and in the settings. The message layer numbers its transports
// differently (TransportType); TargetPortOf is the only way from one to the other.
enum PortTypeCode : int {
    PortUsbTransceiver = -1,
    PortSerialTransceiver = 0,
    PortRemote = 1,
    PortDirectUsb = 2,
    PortModem = 3,
};

// The message layer's transport for a port type; TransportNone for a value that is none.
TransportType TargetPortOf(int portType);

// True for the port types whose transceiver is the local COM port (the USB and the Serial
// Transceiver).
inline bool IsComPortType(int portType)
{
    return portType == PortUsbTransceiver || portType == PortSerialTransceiver;
}

} // namespace orbix
