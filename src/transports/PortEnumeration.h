#pragma once

#include "transports/ComPortNumbering.h"
#include "transports/SerialPortSource.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace orbix {

// A number as four upper-case hexadecimal digits: left-padded with "0", or its last four
// digits when longer (74565 gives "2345").
QString Hex4(std::int64_t number);

// The label under which the main window lists a COM port for a PortType (-1 USB Transceiver,
// 0 Serial Transceiver, 2 Lumen III USB Direct, 3 Modem); empty for the Remote Downloader.
QString PortLabel(int portType, int comNumber);

// The facts behind the main window's port list: which COM numbers 1..16 are there, which is
// the USB Transceiver and which are a Lumen III node's own USB port. Every answer is a fresh
// look at the platform's device list; no port is ever opened.
class PortEnumerator {
public:
    PortEnumerator(const ISerialPortSource &source, ComPortNumbering &numbering);

    // Every numbered device, present or remembered, ordered by number.
    QList<NumberedPort> ports() const;

    bool IsComPortPresent(int portNumber) const;
    // A port number 1..16 from a number, a digit text or a text "COMn"; 0 for anything else,
    // and, when check is set, for a port that is not present.
    int ParsePortNumber(const QVariant &value, bool check) const;
    // The COM number of the first USB Transceiver present (lowest number first), 0 for none.
    int FindUSBTransceiverPort() const;
    // One entry per Lumen III USB port known (present or seen before), in number order; an
    // entry is 0 when its number is unusable or, with check, the port is not there now.
    QList<int> FindDirectNodeUSBPorts(bool check) const;
    // True when the number is a Lumen III's own USB port that is there now.
    bool IsDirectNodeUSBPortPresent(int portNumber) const;

private:
    const ISerialPortSource &m_source;
    ComPortNumbering &m_numbering;
};

} // namespace orbix
