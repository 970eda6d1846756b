/*
 * Serves ports() from a list the test fills; plain() builds an entry from a path alone, and usb()
 * adds a USB identifier and an optional serial number.
 */
#pragma once

#include "transports/SerialPortSource.h"

namespace orbix::test {

// The platform's device list, as a test sets it.
class FakePortSource : public ISerialPortSource {
public:
    QList<SerialPortEntry> ports() const override { return list; }

    static SerialPortEntry plain(const QString &path)
    {
        SerialPortEntry e;
        e.systemLocation = path;
        // The name is the last '/' section of the path, so "/dev/ttyUSB0" gets "ttyUSB0".
        e.portName = path.section(QLatin1Char('/'), -1);
        return e;
    }
    static SerialPortEntry usb(const QString &path, UsbId id, const QString &serial = {})
    {
        SerialPortEntry e = plain(path);
        e.hasUsbId = true;
        e.usbId = id;
        e.serialNumber = serial;
        return e;
    }

    QList<SerialPortEntry> list;
};

} // namespace orbix::test
