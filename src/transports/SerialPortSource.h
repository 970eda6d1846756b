#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace orbix {

// A USB vendor and product identifier pair.
struct UsbId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    constexpr bool operator==(const UsbId &) const = default;
};

// The USB Transceiver: an FTDI FT232 USB-to-serial converter.
inline constexpr UsbId kUsbTransceiverUsbId{0x0403, 0x6001};
// A Lumen III node's own USB port ("Lumen III USB Direct"): the identifiers its USB interface
// presents. The simulator's node uses the same pair.
inline constexpr UsbId kDirectNodeUsbId{0x1209, 0x4F58};

// One serial device the platform lists now.
struct SerialPortEntry {
    QString systemLocation; // the path to open ("/dev/ttyUSB0", "\\.\COM3")
    QString portName;       // the platform's short name ("ttyUSB0", "COM3")
    bool hasUsbId = false;
    UsbId usbId;
    QString serialNumber; // of a USB device, when it has one

    bool operator==(const SerialPortEntry &) const = default;
};

// Lists the serial devices present now. Never opens a port.
class ISerialPortSource {
public:
    virtual ~ISerialPortSource() = default;
    virtual QList<SerialPortEntry> ports() const = 0;
};

// The platform's own list (QSerialPortInfo).
class QtSerialPortSource : public ISerialPortSource {
public:
    QList<SerialPortEntry> ports() const override;
};

} // namespace orbix
