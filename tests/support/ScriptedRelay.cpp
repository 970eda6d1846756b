/*
 * Plays a relay server on a virtual network, listening on one port and serving one client at a
 * time. It splits the client's stream into frames, each a six-byte header of magic, type and
 * length followed by data, records every frame, and answers those its flags enable. A test can
 * handle a frame first through intercept, or push frames and raw bytes itself through send and
 * sendRaw. The partner id tracks the one open pipe; a new connection or an answered break clears
 * it.
 */
#include "support/ScriptedRelay.h"

#include <gtest/gtest.h>

namespace orbix::test {

namespace {
// Reads a signed 16-bit little-endian value; callers mask with 0xFFFF where they want it unsigned.
int le16(const QByteArray &b, int at)
{
    return qint16(quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8);
}

// Latin-1, cut or space-padded to the width; for example "Bob" at width 5 becomes "Bob  ".
QByteArray padded(const QString &text, int width)
{
    QByteArray out = text.toLatin1().left(width);
    return out + QByteArray(width - out.size(), ' ');
}
} // namespace

ScriptedRelay::ScriptedRelay(VirtualNetwork &network, quint16 port) : m_network(network)
{
    listenOn(port);
}

void ScriptedRelay::listenOn(quint16 port)
{
    m_listener.reset();
    m_listener = m_network.listen(port);
    QObject::connect(m_listener.get(), &IStreamListener::newConnection, [this] { accept(); });
}

ScriptedRelay::~ScriptedRelay() = default;

QByteArray ScriptedRelay::le32(qint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((quint32(value) >> (8 * i)) & 0xFF);
    return out;
}

QByteArray ScriptedRelay::named(qint32 id, const QString &name)
{
    return le32(id) + padded(name, 50);
}

QByteArray ScriptedRelay::userRecord(const RelayUser &user)
{
    return le32(user.id) + padded(user.address, 15) + padded(user.name, 50) +
           padded(user.piped ? QStringLiteral("+") : QStringLiteral("-"), 10);
}

std::vector<int> ScriptedRelay::receivedTypes() const
{
    std::vector<int> types;
    for (const RelayFrame &f : m_received)
        types.push_back(f.type);
    return types;
}

bool ScriptedRelay::clientConnected() const
{
    return m_client && m_client->state() == IStreamSocket::State::Connected;
}

void ScriptedRelay::accept()
{
    IStreamSocket *s = m_listener->takeConnection();
    if (!s)
        return;
    // The relay owns the accepted socket; a new connection replaces the old client and starts with
    // an empty buffer and no partner.
    m_client.reset(static_cast<VirtualStreamSocket *>(s));
    m_buffer.clear();
    m_partner = -1;
    ++m_connections;
    QObject::connect(m_client.get(), &IStreamSocket::dataWaiting, [this] { onData(); });
}

void ScriptedRelay::onData()
{
    m_buffer += m_client->read(0);
    while (m_buffer.size() >= 6) {
        const int magic = le16(m_buffer, 0) & 0xFFFF;
        const int length = le16(m_buffer, 4);
        // The header bytes 0x50 0x53 read as 0x5350; a negative length means the top bit of the
        // length was set.
        if (magic != 0x5350 || length < 0) {
            ADD_FAILURE() << "the client sent a stream out of step";
            m_buffer.clear();
            return;
        }
        // The rest of the frame is still to come; a length of 4 needs 10 bytes buffered.
        if (m_buffer.size() < 6 + length)
            return;
        RelayFrame frame{le16(m_buffer, 2), m_buffer.mid(6, length)};
        m_buffer.remove(0, 6 + length);
        m_received.push_back(frame);
        // An intercept returning true keeps the frame in the record but leaves it unanswered.
        if (intercept && intercept(frame))
            continue;
        answer(frame);
    }
}

void ScriptedRelay::answer(const RelayFrame &frame)
{
    // The id is the first four data bytes, little-endian, or -1 when fewer than four bytes came.
    const auto idIn = [&frame] {
        const QByteArray &d = frame.data;
        return d.size() >= 4 ? qint32(quint32(quint8(d[0])) | quint32(quint8(d[1])) << 8 | quint32(quint8(d[2])) << 16 |
                                      quint32(quint8(d[3])) << 24)
                             : -1;
    };
    switch (frame.type) {
    case 5:
        // A logon is answered with the client's id only when its data is exactly 165 bytes.
        if (answerLogon && frame.data.size() == 165)
            send(6, le32(clientId));
        break;
    case 10:
        if (answerUserList) {
            // The list puts the client first, marked piped while a partner is held, followed by
            // the others.
            RelayUser self{clientId, QStringLiteral("Alice [Downloader]")};
            self.piped = m_partner != -1;
            QByteArray list = userRecord(self);
            for (const RelayUser &u : others)
                list += userRecord(u);
            send(11, list);
        }
        break;
    case 20:
        if (answerPipeRequest) {
            const qint32 id = idIn();
            for (const RelayUser &u : others) {
                // Only an unpiped user with the requested id becomes the partner; a grant (type
                // 52, byte 1) can follow.
                if (u.id == id && !u.piped) {
                    m_partner = id;
                    send(31, named(id, u.name));
                    if (grantAfterPipe)
                        send(52, QByteArray(1, char(0x01)));
                }
            }
        }
        break;
    case 21:
        // A break is answered only for the current partner's id.
        if (answerPipeBreak && m_partner != -1 && idIn() == m_partner) {
            for (const RelayUser &u : others) {
                if (u.id == m_partner)
                    send(32, named(u.id, u.name));
            }
            m_partner = -1;
        }
        break;
    case 50:
        if (partnerData)
            partnerData(frame.data);
        break;
    case 53: {
        static const int rates[] = {4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
        const qint32 code = idIn();
        // The code indexes the table, so 5 gives 115200, and any code outside 0 to 8 gives 9600.
        m_clientBaud = code >= 0 && code < 9 ? rates[code] : 9600;
        break;
    }
    default: break;
    }
}

void ScriptedRelay::send(int type, const QByteArray &data)
{
    QByteArray out;
    // The magic is written low byte first, as onData reads it back; the type and length follow,
    // also low byte first.
    out.append(char(0x50)).append(char(0x53));
    out.append(char(type & 0xFF)).append(char((type >> 8) & 0xFF));
    out.append(char(data.size() & 0xFF)).append(char((data.size() >> 8) & 0xFF));
    sendRaw(out + data);
}

void ScriptedRelay::sendRaw(const QByteArray &bytes)
{
    if (m_client)
        m_client->write(bytes);
}

void ScriptedRelay::closeClient()
{
    if (m_client)
        m_client->close();
}

void ScriptedRelay::dropLink()
{
    if (m_client)
        m_client->dropLink();
}

} // namespace orbix::test
