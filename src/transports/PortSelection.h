#pragma once

#include "transports/PortType.h"

#include <QString>

#include <array>
#include <functional>

namespace orbix {

struct DownloadSettings;
struct NumberedPort;

// The port type of a COM number from what is plugged in there, for a program that has no port
// table of the window's (orbix-cli): a USB Transceiver or a Lumen III's own USB port by its USB
// identity, the modem port of the settings, else a Serial Transceiver.
int PortTypeOfPort(int comNumber, const QList<NumberedPort> &ports, const DownloadSettings &settings);

// Which COM port and transport the main window offers: the table of COM1..COM16 with their
// direct-USB flags, USB detection, and what the port display shows. No widgets here.
class PortSelection {
public:
    static constexpr int MaxPort = 16;

    struct Entry {
        bool candidate = false; // may carry a Lumen III's own USB port
        bool present = false;   // that port is there now
    };

    struct Display {
        int portType = PortSerialTransceiver;
        int comPort = 1;
        bool remote = false;
        QString caption;             // opLocal's caption; empty: leave it as it is
        QString imageKey;            // "USB", "Serial", "Pipe" or "Modem"
        bool settingsEnabled = true; // "Download settings..." and F10
    };

    // Marks the listed COM numbers (1..16) as candidate direct-USB ports; others are not.
    void SetCandidates(const QList<int> &comNumbers);
    const Entry &entry(int comNumber) const;

    // PortType of a COM number with these settings.
    int PortTypeOf(int comNumber, const DownloadSettings &settings) const;

    // One round of USB detection. usbTransceiverPort is what the port scan found (0 or less:
    // none); directPresent tells whether a Lumen III's USB port is there at a COM number.
    // Updates the settings' remembered USB port, the table and the selected port.
    void UsbDetect(DownloadSettings &settings, int usbTransceiverPort, const std::function<bool(int)> &directPresent);

    // Brings the transport up to date with the selected port and says what to show.
    Display Refresh(DownloadSettings &settings) const;

private:
    std::array<Entry, MaxPort + 1> m_table{};
};

} // namespace orbix
