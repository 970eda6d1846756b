/*
 * Decodes the program's outgoing bytes into messages by sliding a frame-length window over each
 * byte. It posts replies on the host's clock, so they reach the program through the virtual device
 * later, not within the call.
 */
#include "support/ScriptedPeer.h"

#include "platform/Host.h"

#include <algorithm>

namespace orbix::test {

ScriptedPeer::ScriptedPeer(Host &host, VirtualSerialDevice &device) : m_host(host), m_device(device)
{
    device.setPeer(this);
}

void ScriptedPeer::bytesFromHost(const QByteArray &data)
{
    receivedBytes += data;
    for (char c : data) {
        const auto b = std::uint8_t(c);
        if (onByte)
            onByte(b);
        // The window shifts by one byte; after a match it is refilled with 0xFF, so the bytes of a
        // decoded frame are not matched again.
        std::copy(m_window.begin() + 1, m_window.end(), m_window.begin());
        m_window.back() = b;
        const OrbixMsg msg = MsgFromFrame(m_window.data());
        if (msg != NoMsg) {
            m_window.fill(0xFF);
            received.push_back(msg);
            if (onMsg)
                onMsg(msg);
        }
    }
}

void ScriptedPeer::sendMsg(OrbixMsg msg, double delay)
{
    sendBytes(FrameOf(msg), delay);
}

void ScriptedPeer::sendBytes(const QByteArray &bytes, double delay)
{
    // The bytes are captured by value because delivery runs after this call returns.
    m_host.post(delay, [this, bytes] { m_device.deliver(bytes); });
}

} // namespace orbix::test
