/*
 * Decides the port type of a COM number and keeps a table of COM1..COM16, with index 0 unused,
 * holding direct-USB candidate and presence flags. SetCandidates marks the candidates and
 * UsbDetect updates their presence, the remembered USB Transceiver port and the selected port.
 * PortTypeOf and Refresh read the table and the settings to give the type and the display.
 * PortTypeOfPort reaches a type from a port list alone, without the table.
 */
#include "transports/PortSelection.h"

#include "comms/ITransceiver.h"
#include "settings/DownloadSettings.h"
#include "transports/ComPortNumbering.h"
#include "transports/PortEnumeration.h"
#include "transports/SerialPortSource.h"

namespace orbix {

int PortTypeOfPort(int comNumber, const QList<NumberedPort> &ports, const DownloadSettings &settings)
{
    for (const NumberedPort &p : ports) {
        if (p.number != comNumber)
            continue;
        // USB identity is checked before the modem port of the settings, so a device there wins
        // over that setting.
        if (p.isUsbDevice(kUsbTransceiverUsbId))
            return PortUsbTransceiver;
        if (p.isUsbDevice(kDirectNodeUsbId))
            return PortDirectUsb;
    }
    if (comNumber == settings.modemPort)
        return PortModem;
    return PortSerialTransceiver;
}

void PortSelection::SetCandidates(const QList<int> &comNumbers)
{
    for (auto &e : m_table)
        e.candidate = false;
    // Numbers outside 1..16 are ignored.
    for (int n : comNumbers)
        if (n >= 1 && n <= MaxPort)
            m_table[std::size_t(n)].candidate = true;
}

const PortSelection::Entry &PortSelection::entry(int comNumber) const
{
    // Out-of-range numbers get an entry that is neither candidate nor present.
    static const Entry none;
    return comNumber >= 1 && comNumber <= MaxPort ? m_table[std::size_t(comNumber)] : none;
}

int PortSelection::PortTypeOf(int comNumber, const DownloadSettings &settings) const
{
    // The remembered USB Transceiver port is checked before the table, so it wins even when it is
    // also a candidate.
    if (comNumber == settings.usbTransceiverPort)
        return PortUsbTransceiver;
    const Entry &e = entry(comNumber);
    if (e.candidate && e.present)
        return PortDirectUsb;
    if (comNumber == settings.modemPort)
        return PortModem;
    return PortSerialTransceiver;
}

void PortSelection::UsbDetect(DownloadSettings &settings, int usbTransceiverPort,
                              const std::function<bool(int)> &directPresent)
{
    int selection = 0;
    const int remembered = settings.usbTransceiverPort;
    // A transceiver that moved to another port while the user works on the remembered one is
    // left alone; otherwise the port found becomes the remembered one and the selection.
    if (usbTransceiverPort != remembered && !(usbTransceiverPort > 0 && settings.comPort == remembered)) {
        settings.usbTransceiverPort = std::int16_t(usbTransceiverPort);
        selection = usbTransceiverPort;
    }
    for (int n = 1; n <= MaxPort; ++n) {
        Entry &e = m_table[std::size_t(n)];
        if (!e.candidate)
            continue;
        const bool present = directPresent ? directPresent(n) : false;
        // Only a change of presence acts, so a port already present is not selected again.
        if (present == e.present)
            continue;
        e.present = present;
        // A newly present direct port is selected only if no transceiver was chosen this round and
        // the type is not already direct USB; the lowest such number wins.
        if (present && selection < 1 && settings.portType != PortDirectUsb)
            selection = n;
    }
    if (selection >= 1)
        settings.comPort = std::int16_t(selection);
}

PortSelection::Display PortSelection::Refresh(DownloadSettings &settings) const
{
    // A comPort of 0 is shown and handled as COM1.
    if (settings.comPort == 0)
        settings.comPort = 1;
    Display d;
    d.remote = settings.portType == PortRemote;
    // A remote selection keeps its type; any other is worked out again from the selected COM
    // number.
    if (!d.remote)
        settings.portType = std::int16_t(PortTypeOf(settings.comPort, settings));
    d.portType = settings.portType;
    d.comPort = settings.comPort;
    d.caption = PortLabel(d.portType, settings.comPort);
    d.settingsEnabled = d.portType != PortDirectUsb;
    switch (d.portType) {
    case PortUsbTransceiver:
    case PortDirectUsb: d.imageKey = "USB"; break;
    case PortRemote: d.imageKey = "Pipe"; break;
    case PortModem: d.imageKey = "Modem"; break;
    default: d.imageKey = "Serial"; break;
    }
    return d;
}

} // namespace orbix
