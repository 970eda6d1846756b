#pragma once

#include "platform/SerialDevice.h"
#include "transports/SerialPortSource.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace orbix {

// A serial device with the COM number it stands under.
struct NumberedPort {
    int number = 0; // 1..16
    QString path;   // what QSerialPort opens
    bool hasUsbId = false;
    UsbId usbId;
    bool present = false; // listed by the platform now (a bound path always counts as present)
    bool bound = false;   // bound to its number for this run

    // The device is the USB device with this identity.
    bool isUsbDevice(const UsbId &id) const { return hasUsbId && usbId == id; }
};

// "N=PATH" binds COM number N (1..16) to a device path for one run; "N=PATH@VVVV:PPPP" also
// gives the device a USB identity (hexadecimal), so that a simulated node's USB port is seen
// as one. Nothing for malformed text.
struct ComBinding {
    int number = 0;
    QString path;
    std::optional<UsbId> usbId;
};
std::optional<ComBinding> parseComBinding(const QString &text);

// Gives every serial device a COM number 1..16, as the main window and the settings know ports.
//
// Windows names its ports "COMn" itself (native numbering). Elsewhere a device gets the lowest
// free number the first time it is seen and keeps it, also while it is unplugged, as Windows
// does; the numbers are kept in a small file so they survive the run. A USB device with a
// serial number is recognised by it, whatever path it appears under; other devices by path.
// When all sixteen numbers are taken, a new device takes over the lowest number whose device
// is absent. A run may bind any number to any path; that binding wins for the run and is not
// stored.
class ComPortNumbering : public IComPortResolver {
public:
    enum class Mode { Native, Assigned };
    static constexpr int kMaxPort = 16;

    // storePath: the file that keeps the numbers (empty: numbers live for this run only).
    explicit ComPortNumbering(QString storePath, Mode mode = defaultMode());
    static Mode defaultMode();

    void bind(const ComBinding &binding);

    // Brings the numbering up to date with the devices present now, storing any number newly
    // given, and returns every numbered device (present or remembered), ordered by number.
    QList<NumberedPort> update(const QList<SerialPortEntry> &present);

    // The path last known for the number: a bound path, the device's current path, or the path
    // it had when last seen. Empty when the number stands for no device.
    QString devicePath(int comNumber) const override;

private:
    struct Known {
        QString key;
        QString path;
        bool hasUsbId = false;
        UsbId usbId;
    };
    static QString keyOf(const SerialPortEntry &e);
    int assignNumber(const QString &key, const std::array<bool, kMaxPort + 1> &presentNumbers);
    void load();
    void store() const;

    QString m_storePath;
    Mode m_mode;
    std::array<std::optional<Known>, kMaxPort + 1> m_known;
    std::array<std::optional<ComBinding>, kMaxPort + 1> m_bound;
};

} // namespace orbix
