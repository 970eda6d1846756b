#pragma once

#include <QString>

#include <functional>
#include <set>
#include <vector>

namespace orbix {

class Host;
class ISerialDevice;

// A modem found on a COM port, with its answer to ATI3 (plain text).
struct DetectedModem {
    int port = 0;
    QString information;
    // As the detection list shows it: "COM3 - " + the answer.
    QString entry() const { return QStringLiteral("COM%1 - ").arg(port) + information; }
};

// Probes COM1 to COM16 in turn on the serial control given (its own, never one a transceiver
// uses), except the ports in skip (a USB Transceiver, a Lumen III's own USB port: an "AT" there
// would go onto a vehicle network). checking(n) is told before port n is probed.
std::vector<DetectedModem> DetectModems(Host &host, ISerialDevice &control, const std::set<int> &skip,
                                        const std::function<void(int)> &checking = {});

// "No modems detected", "1 modem detected" or "n modems detected".
QString ModemCountText(int count);

} // namespace orbix
