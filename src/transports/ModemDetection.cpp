/*
 * Probes COM1 to COM16 for modems through one temporary modem transceiver on the caller's serial
 * control, and words the number found.
 */
#include "transports/ModemDetection.h"

#include "transports/CTransModem.h"

#include "platform/SerialDevice.h"

namespace orbix {

std::vector<DetectedModem> DetectModems(Host &host, ISerialDevice &control, const std::set<int> &skip,
                                        const std::function<void(int)> &checking)
{
    std::vector<DetectedModem> found;
    CTransModem modem(host);
    modem.AttachComm(&control);
    for (int n = 1; n <= 16; ++n) {
        if (skip.count(n))
            continue;
        if (checking)
            checking(n);
        // Closed before the port number changes, so each probe starts with port n closed.
        if (control.isOpen())
            control.setOpen(false);
        modem.SetCommPort(n);
        QString information;
        if (modem.IsModemAvailable(&information))
            found.push_back({n, information});
    }
    // Detached before the local transceiver is destroyed, so it no longer holds the caller's
    // control.
    modem.AttachComm(nullptr);
    return found;
}

QString ModemCountText(int count)
{
    if (count == 0)
        return QStringLiteral("No modems detected");
    if (count == 1)
        return QStringLiteral("1 modem detected");
    return QStringLiteral("%1 modems detected").arg(count);
}

} // namespace orbix
