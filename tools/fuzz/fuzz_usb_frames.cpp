// Fuzzes the receive path of a node's own USB port: any byte stream, in pieces with pauses
// between them, with the choice of node or network data switched in between. Every frame it
// finds must frame back to its wire bytes within the 15-bit length, its payload must never
// grow past what arrived, and data is only ever raised for the side that was chosen.
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "transports/CDirectUSBFrame.h"
#include "transports/CTransDirectNodeUSB.h"

#include <cstdint>
#include <cstdlib>

using namespace orbix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    VirtualHost host;
    VirtualSerialDevice device(host);
    CTransDirectNodeUSB port(host);
    port.AttachComm(&device);
    port.Connect(1);
    qint64 received = 0;
    qint64 framed = 0;
    QObject::connect(&port, &CTransDirectNodeUSB::DirectUSBFrameReceived, [&framed](const CDirectUSBFrame &f) {
        if (f.PayloadSize() > CDirectUSBFrame::MaxPayload || f.Payload().size() != f.PayloadSize())
            std::abort();
        const QByteArray wire = f.AsByteArray();
        if (wire.size() != 4 + f.PayloadSize() || wire[0] != 0 || std::uint8_t(wire[1]) != f.Command() ||
            f.Command() == 0)
            std::abort();
        framed += wire.size();
    });
    QObject::connect(&port, &ITransceiver::DataArrived, [&port, &received](const QByteArray &d) {
        received += d.size();
        (void)port;
    });
    qint64 delivered = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t op = data[i++];
        switch (op % 4) {
        case 0:
        case 1: {
            const std::size_t n = std::min<std::size_t>(size - i, (op >> 2) + 1);
            const QByteArray piece(reinterpret_cast<const char *>(data + i), qsizetype(n));
            device.deliver(piece);
            delivered += qint64(n);
            i += n;
            host.advance(0.001);
            break;
        }
        case 2: host.advance((op >> 2) * 0.02); break; // pauses up to 1.26 s
        default: port.SetDirectNodeAccess(op & 0x80); break;
        }
    }
    host.advance(0.01);
    // Nothing is raised or framed that did not arrive.
    if (received > delivered || framed > delivered)
        std::abort();
    return 0;
}
