/*
 * Shared helpers for transceivers that drive an ISerialDevice: reading and changing its COM port
 * number, closing it, binding its data and loss signals to transceiver callbacks, and reporting a
 * lost port. A missing device reads as port 0 and closing it does nothing, but changing the number
 * raises.
 */
#include "comms/SerialControlPort.h"

#include "comms/ITransceiver.h"
#include "platform/CommsError.h"
#include "platform/HandlerGuard.h"
#include "platform/ReportSink.h"
#include "platform/SerialDevice.h"

namespace orbix {

int ControlCommPort(const ISerialDevice *control)
{
    return control ? control->commPort() : 0;
}

void SetControlCommPort(ISerialDevice *control, int number, const char *transceiverClass)
{
    const QString words = QStringLiteral("the COM Port number could not be changed");
    // The number may change only on an assigned device that is closed.
    if (!control)
        raiseCommsError(err::PortNotAssigned, words, errorSource(transceiverClass, "CommPort.Let"));
    if (control->isOpen())
        raiseCommsError(err::PortAlreadyOpen, words, errorSource(transceiverClass, "CommPort.Let"));
    control->setCommPort(number);
}

void CloseControl(ISerialDevice *control)
{
    if (control && control->isOpen())
        control->setOpen(false);
}

void AttachControl(ITransceiver &transceiver, QPointer<ISerialDevice> &slot, ISerialDevice *control,
                   const char *handler, const QString &settings, std::function<void()> onData,
                   std::function<void(const QString &reason)> onLost)
{
    // The old device's connections to this transceiver are dropped; without this, a replaced
    // device would keep driving the callbacks.
    if (slot)
        QObject::disconnect(slot, nullptr, &transceiver, nullptr);
    slot = control;
    if (!control)
        return;
    // The transceiver is the connection context, so Qt removes these connections when it is
    // destroyed. Each callback runs through Guarded under the handler name.
    QObject::connect(control, &ISerialDevice::dataReceived, &transceiver,
                     [handler, onData = std::move(onData)] { Guarded(handler, onData); });
    QObject::connect(control, &ISerialDevice::deviceLost, &transceiver,
                     [handler, onLost = std::move(onLost)](const QString &reason) {
                         Guarded(handler, [&onLost, &reason] { onLost(reason); });
                     });
    control->setSettings(settings);
}

void ReportControlLost(ITransceiver &transceiver, ISerialDevice *control, IReportSink *log, const QString &logLine)
{
    // The device is closed before either signal is emitted. PortLost is emitted before PortClosed.
    CloseControl(control);
    if (log)
        log->addLog(logLine);
    emit transceiver.PortLost();
    emit transceiver.PortClosed();
}

} // namespace orbix
