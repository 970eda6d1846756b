#pragma once

#include <QPointer>
#include <QString>

#include <functional>

namespace orbix {

class ISerialDevice;
class ITransceiver;
class IReportSink;

// What every serial transceiver (COM port, modem, Direct Node USB) does with its serial-port
// control in the same way.

// The COM number of a serial transceiver's control (0 without one), and the change of it: refused
// without a control (0x80040101) or while the port is open (0x80040104), named after
// transceiverClass in the error.
int ControlCommPort(const ISerialDevice *control);
void SetControlCommPort(ISerialDevice *control, int number, const char *transceiverClass);

// Closes the control when it is open.
void CloseControl(ISerialDevice *control);

// Makes `control` the transceiver's, in `slot` (the control held there before is let go): its
// notifications reach onData and onLost through the guard named `handler`, as they have no caller
// to catch what they raise; then the line gets `settings` ("9600,n,8,1"). Without a control
// nothing more is done.
void AttachControl(ITransceiver &transceiver, QPointer<ISerialDevice> &slot, ISerialDevice *control,
                   const char *handler, const QString &settings, std::function<void()> onData,
                   std::function<void(const QString &reason)> onLost);

// The device behind the control has gone: the port is closed, `logLine` goes to the log (when
// there is one) and whoever waits on the transceiver hears PortLost, then PortClosed. Raises
// nothing (it runs from a notification).
void ReportControlLost(ITransceiver &transceiver, ISerialDevice *control, IReportSink *log, const QString &logLine);

} // namespace orbix
