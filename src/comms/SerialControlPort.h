#pragma once

namespace orbix {

class ISerialDevice;

// The COM number of a serial transceiver's control (0 without one), and the change of it that
// every serial transceiver makes the same way: refused without a control (0x80040101) or while
// the port is open (0x80040104), named after transceiverClass in the error.
int ControlCommPort(const ISerialDevice *control);
void SetControlCommPort(ISerialDevice *control, int number, const char *transceiverClass);

} // namespace orbix
