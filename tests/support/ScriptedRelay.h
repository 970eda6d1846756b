#pragma once

// A Remote Server for tests: it listens on a virtual network, takes one client, reads its frames
// with its own decoder and answers them as the script below says. It records every frame and
// lets a test send any frame, well-formed or not.

#include "platform/VirtualStreamSocket.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orbix::test {

struct RelayFrame {
    int type = 0;
    QByteArray data;
    bool operator==(const RelayFrame &) const = default;
};

// A user record of the user list.
struct RelayUser {
    qint32 id = 0;
    QString name;
    QString address = QStringLiteral("10.1.1.1");
    bool piped = false;
};

class ScriptedRelay {
public:
    ScriptedRelay(VirtualNetwork &network, quint16 port);
    ~ScriptedRelay();

    // The script.
    bool answerLogon = true;       // a logon gets a type 6 with clientId
    qint32 clientId = 3;           // the ID the client gets
    std::vector<RelayUser> others; // the other users of the list (the client is listed first)
    bool answerUserList = true;    // a type 10 gets the list
    bool answerPipeRequest = true; // a type 20 for a listed user gets a type 31
    bool grantAfterPipe = true;    // ... and the partner's grant: type 52 with bit 0 set
    bool answerPipeBreak = true;   // a type 21 gets a type 32 for the partner
    // The partner's side of the pipe: every type-50 frame's data goes here (empty: kept only).
    std::function<void(const QByteArray &)> partnerData;
    // Any frame, before the script answers it; true: the script does not answer.
    std::function<bool(const RelayFrame &)> intercept;

    // Listens on another port from now on (a client that connects to the old one is refused).
    void listenOn(quint16 port);

    // The frames the client sent, in order.
    const std::vector<RelayFrame> &received() const { return m_received; }
    std::vector<int> receivedTypes() const;
    // The baud rate the client last asked for with type 53 (0: none).
    int clientBaud() const { return m_clientBaud; }
    bool clientConnected() const;
    int connections() const { return m_connections; }
    qint32 partnerId() const { return m_partner; }

    // Sends a frame to the client; raw bytes for what is not a frame.
    void send(int type, const QByteArray &data = {});
    void sendRaw(const QByteArray &bytes);
    // The partner sends ORBIX bytes through the pipe.
    void sendData(const QByteArray &data) { send(50, data); }
    void closeClient();
    void dropLink();
    VirtualStreamSocket *clientSocket() const { return m_client.get(); }

    // Helpers for frames by hand.
    static QByteArray le32(qint32 value);
    static QByteArray userRecord(const RelayUser &user);
    static QByteArray named(qint32 id, const QString &name); // Long + 50-character name

private:
    void accept();
    void onData();
    void answer(const RelayFrame &frame);

    VirtualNetwork &m_network;
    std::unique_ptr<VirtualStreamListener> m_listener;
    std::unique_ptr<VirtualStreamSocket> m_client;
    QByteArray m_buffer;
    std::vector<RelayFrame> m_received;
    int m_clientBaud = 0;
    int m_connections = 0;
    qint32 m_partner = -1;
};

} // namespace orbix::test
