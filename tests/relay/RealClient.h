/*
 * Talks to a relay over a real socket rather than the virtual network, and decodes frames by hand.
 * pumpUntil drives the Qt event loop in slices of up to 20 ms until a condition holds or 10 s
 * pass, and every wait in RealClient goes through it. Incoming bytes collect in buffer, and each
 * complete frame is appended to frames. next(type) waits for the oldest frame of a type and
 * removes it from frames.
 */
#pragma once

// A client of orbix-relay on a real socket that speaks frames by hand.

#include "platform/QtStreamSocket.h"
#include "relay/RelayFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace orbix::test {

// Pumps the event loop until done() or 10 s.
inline bool pumpUntil(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // done() is asked once more, so a condition met during the last slice still counts.
    return done();
}

class RealClient {
public:
    explicit RealClient(StreamSecurity security = {}) : socket(std::move(security))
    {
        QObject::connect(&socket, &IStreamSocket::dataWaiting, [this] {
            buffer += socket.read(0);
            while (buffer.size() >= 6) {
                // The header is two magic bytes, then the type in bytes 2-3 and the payload length
                // in bytes 4-5, both little-endian. A frame that has only partly arrived stays in
                // buffer until the next signal.
                const int length = int(quint8(buffer[4])) | int(quint8(buffer[5])) << 8;
                if (buffer.size() < 6 + length)
                    return;
                frames.push_back({int(quint8(buffer[2])) | int(quint8(buffer[3])) << 8, buffer.mid(6, length)});
                buffer.remove(0, 6 + length);
            }
        });
    }
    bool connect(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        // Connecting can end either way; only Connected counts as success.
        return pumpUntil([this] { return socket.state() != IStreamSocket::State::Connecting; }) &&
               socket.state() == IStreamSocket::State::Connected;
    }
    void send(int type, const QByteArray &data = {}) { socket.write(frameBytes(type, data)); }
    std::optional<Frame> next(int type)
    {
        pumpUntil([&] {
            return std::any_of(frames.begin(), frames.end(), [type](const Frame &f) { return f.type == type; });
        });
        for (auto it = frames.begin(); it != frames.end(); ++it) {
            if (it->type == type) {
                Frame f = *it;
                frames.erase(it);
                return f;
            }
        }
        return std::nullopt;
    }
    QtStreamSocket socket;
    QByteArray buffer;
    std::vector<Frame> frames;
};

} // namespace orbix::test
