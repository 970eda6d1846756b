/*
 * Builds the platform's current serial-device list by copying each QSerialPortInfo description
 * into a SerialPortEntry, without opening any port.
 */
#include "transports/SerialPortSource.h"

#include <QSerialPortInfo>

namespace orbix {

QList<SerialPortEntry> QtSerialPortSource::ports() const
{
    QList<SerialPortEntry> result;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        SerialPortEntry e;
        e.systemLocation = info.systemLocation();
        e.portName = info.portName();
        // A USB id counts only when both vendor and product are known; otherwise usbId keeps its
        // zero default.
        e.hasUsbId = info.hasVendorIdentifier() && info.hasProductIdentifier();
        if (e.hasUsbId)
            e.usbId = {info.vendorIdentifier(), info.productIdentifier()};
        e.serialNumber = info.serialNumber();
        result << e;
    }
    return result;
}

} // namespace orbix
