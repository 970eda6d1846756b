/*
 * Runs a RelayServer on a VirtualHost and VirtualNetwork and drives it with RawClient, which
 * builds and parses frames itself from the byte layout defined here. Simulated time moves only
 * through host.advance. RawClient advances it after connecting and after each write, so the
 * relay's replies are already in frames when a send returns. RelayFixture owns the host, network,
 * listener and relay, records the relay's log and transcript lines, and hands out clients, either
 * logged on or not.
 */
#pragma once

// The relay core on a virtual network, with clients that speak frames byte by byte (their own
// encoder and decoder, so a fault in the program's codec does not hide itself here).

#include "orbixrelay/RelayServer.h"
#include "platform/HandlerGuard.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualStreamSocket.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"

#include <QCryptographicHash>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace orbix::test {

constexpr quint16 kRelayTestPort = 48051;

// Writes the low byte first and keeps only the low 16 bits of v, so le16(-3) gives the two bytes
// of 0xFFFD.
inline QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}
inline QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(v) >> (8 * i)) & 0xFF);
    return b;
}
// Reads four bytes starting at at, low byte first, as a signed value; at+3 must lie within b.
inline qint32 readLe32(const QByteArray &b, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(b[at + i])) << (8 * i);
    return qint32(v);
}
// Cuts text to width, then fills with spaces: padTo("Bob", 5) is "Bob" followed by two spaces.
inline QByteArray padTo(const QByteArray &text, int width)
{
    QByteArray out = text.left(width);
    return out + QByteArray(width - out.size(), ' ');
}
inline QByteArray frameBytes(int type, const QByteArray &data)
{
    // A six-byte header (the magic PS, then the type and the payload length, each as two
    // little-endian bytes), followed by the payload.
    return QByteArray("PS") + le16(type) + le16(int(data.size())) + data;
}
inline QByteArray logonRecord(const QByteArray &logonId, const QByteArray &name)
{
    // Builds a 165-byte logon record: 50 zero bytes, then the logon ID, a 15-byte client field and
    // the display name, each padded with spaces. The core tests send 164 and 166 bytes to hit the
    // wrong-size cases.
    return QByteArray(50, '\0') + padTo(logonId, 50) + padTo("OEMClient", 15) + padTo(name, 50);
}
inline QString sha256Hex(const QByteArray &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

struct Frame {
    int type = 0;
    QByteArray data;
};

// A client that speaks frames by hand.
class RawClient {
public:
    RawClient(VirtualNetwork &net, VirtualHost &host) : m_host(host), socket(net.makeSocket())
    {
        QObject::connect(socket.get(), &IStreamSocket::dataWaiting, [this] { take(); });
        QObject::connect(socket.get(), &IStreamSocket::closed, [this] { closed = true; });
        socket->connectToHost(QStringLiteral("relay.test"), kRelayTestPort);
        // Lets the connection come up before the constructor returns.
        m_host.advance(0.01);
    }
    void send(int type, const QByteArray &data = {}) { sendRaw(frameBytes(type, data)); }
    void sendRaw(const QByteArray &bytes)
    {
        socket->write(bytes);
        // Moves time on so the relay's reply is read into frames before sendRaw returns.
        m_host.advance(0.02);
    }
    // Logs on; the ID the relay gave (-1: refused, nullopt: no answer).
    std::optional<qint32> logOn(const QByteArray &logonId, const QByteArray &name)
    {
        const std::size_t before = frames.size();
        send(5, logonRecord(logonId, name));
        // Only frames that arrived after the send are searched, so an earlier answer is not
        // mistaken for this one.
        for (std::size_t i = before; i < frames.size(); ++i) {
            if (frames[i].type == 6 && frames[i].data.size() == 4)
                return id = readLe32(frames[i].data, 0);
        }
        return std::nullopt;
    }
    std::vector<int> types() const
    {
        std::vector<int> t;
        for (const Frame &f : frames)
            t.push_back(f.type);
        return t;
    }
    std::vector<Frame> ofType(int type) const
    {
        std::vector<Frame> out;
        for (const Frame &f : frames)
            if (f.type == type)
                out.push_back(f);
        return out;
    }
    // The user list the relay sends now: ID, address, name, flag.
    struct User {
        qint32 id;
        QByteArray address;
        QByteArray name;
        QByteArray flags;
    };
    std::vector<User> userList()
    {
        const std::size_t before = frames.size();
        send(10);
        std::vector<User> users;
        for (std::size_t i = before; i < frames.size(); ++i) {
            if (frames[i].type != 11)
                continue;
            const QByteArray &d = frames[i].data;
            EXPECT_EQ(d.size() % 79, 0);
            // Each entry is 79 bytes: a 4-byte ID, 15 bytes of address, 50 of name and 10 of
            // flags.
            for (int at = 0; at + 79 <= d.size(); at += 79)
                users.push_back({readLe32(d, at), d.mid(at + 4, 15), d.mid(at + 19, 50), d.mid(at + 69, 10)});
        }
        return users;
    }

    VirtualHost &m_host;
    std::unique_ptr<VirtualStreamSocket> socket;
    std::vector<Frame> frames;
    QByteArray buffer;
    bool closed = false;
    qint32 id = -1;

private:
    void take()
    {
        buffer += socket->read(0);
        while (buffer.size() >= 6) {
            const int length = int(quint8(buffer[4])) | int(quint8(buffer[5])) << 8;
            // A failed ASSERT returns from take and leaves the bytes in buffer.
            ASSERT_EQ(buffer.left(2), QByteArray("PS")) << "the relay sent a stream out of step";
            if (buffer.size() < 6 + length)
                return;
            frames.push_back(
                {int(qint16(quint16(quint8(buffer[2])) | quint16(quint8(buffer[3])) << 8)), buffer.mid(6, length)});
            buffer.remove(0, 6 + length);
        }
    }
};

class RelayFixture : public ::testing::Test {
protected:
    // relay is declared last, so host, net and listener exist before it is built, and it is
    // destroyed before them.
    explicit RelayFixture(relay::LogonTable table = relay::LogonTable::Open(), relay::RelayOptions options = {})
        : relay(host, std::move(table), options)
    {
        relay.setLog([this](const QString &line) { log << line; });
        relay.setTranscript([this](const QString &line) { transcript << line; });
        relay.serve(listener.get());
    }
    std::unique_ptr<RawClient> client() { return std::make_unique<RawClient>(net, host); }
    // A client logged on with that name (logon ID: the name in lower case).
    std::unique_ptr<RawClient> loggedOn(const QByteArray &name)
    {
        auto c = client();
        // The logon ID is the name in lower case plus -secret, so Alice logs on as alice-secret
        // with the display name Alice [Downloader]. Frames are cleared afterwards so that tests
        // see only what follows.
        const std::optional<qint32> id = c->logOn(name.toLower() + "-secret", name + " [Downloader]");
        EXPECT_TRUE(id && *id > 0) << name.constData() << " was not logged on";
        c->frames.clear();
        return c;
    }

    VirtualHost host;
    VirtualNetwork net{host, 0.002};
    std::unique_ptr<VirtualStreamListener> listener = net.listen(kRelayTestPort);
    RecordingSink errors;
    HandlerErrorReport report{&errors, nullptr};
    QStringList log;
    QStringList transcript;
    relay::RelayServer relay;
};

} // namespace orbix::test
