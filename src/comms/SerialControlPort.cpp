#include "comms/SerialControlPort.h"

#include "platform/CommsError.h"
#include "platform/SerialDevice.h"

namespace orbix {

int ControlCommPort(const ISerialDevice *control)
{
    return control ? control->commPort() : 0;
}

void SetControlCommPort(ISerialDevice *control, int number, const char *transceiverClass)
{
    const QString words = QStringLiteral("the COM Port number could not be changed");
    if (!control)
        raiseCommsError(err::PortNotAssigned, words, errorSource(transceiverClass, "CommPort.Let"));
    if (control->isOpen())
        raiseCommsError(err::PortAlreadyOpen, words, errorSource(transceiverClass, "CommPort.Let"));
    control->setCommPort(number);
}

} // namespace orbix
