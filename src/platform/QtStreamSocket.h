#pragma once

#include "platform/StreamSocket.h"

#include <QPointer>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace orbix {

// How a real stream socket secures its connection.
struct StreamSecurity {
    // TLS around the stream; the server's certificate is checked against the system's CAs,
    // or, with a pin, only against the pin.
    bool tls = false;
    // The SHA-256 of the server's certificate (DER), as hex; case and colons do not matter.
    QString pinSha256;
};

// The real stream socket: QTcpSocket, or QSslSocket when TLS is asked for. connected() comes
// once bytes can pass (after the TLS handshake and the certificate check).
class QtStreamSocket : public IStreamSocket {
    Q_OBJECT
public:
    explicit QtStreamSocket(StreamSecurity security = {}, QObject *parent = nullptr);
    // Wraps a socket a listener accepted (plain TCP, connected already); takes ownership.
    explicit QtStreamSocket(QTcpSocket *accepted, QObject *parent = nullptr);
    ~QtStreamSocket() override;

    void connectToHost(const QString &host, quint16 port) override;
    void close() override;
    State state() const override;
    void write(const QByteArray &data) override;
    qint64 bytesToWrite() const override;
    qint64 bytesAvailable() const override;
    QByteArray read(qint64 maxBytes) override;
    void setLowDelay(bool on) override;
    QString errorString() const override { return m_error; }
    QString peerAddress() const override;

private:
    void wire();
    void fail(const QString &reason);

    StreamSecurity m_security;
    QPointer<QTcpSocket> m_socket;
    bool m_lowDelay = false;
    bool m_ready = false; // connected (and, with TLS, the handshake and the check passed)
    QString m_error;
};

// A TCP listener on an address of this computer (loopback in tests); plain, or TLS when given a
// certificate and its key before it listens (a connection is handed on once its handshake is done).
class QtStreamListener : public IStreamListener {
    Q_OBJECT
public:
    explicit QtStreamListener(QObject *parent = nullptr);
    ~QtStreamListener() override;
    // Speaks TLS with the certificate and private key of these PEM files; false and *error
    // when they cannot be read or do not belong together.
    bool useTls(const QString &certificateFile, const QString &keyFile, QString *error);
    // Listens on the address and port (0: any free port); false when it cannot.
    bool listen(const QString &address, quint16 port);
    quint16 port() const;
    IStreamSocket *takeConnection() override;

private:
    QTcpServer *m_server;
};

// The SHA-256 hex of a pin as given (colons and spaces removed, lower case); empty when it is
// not 64 hex digits.
QString NormalisedPin(const QString &pin);

} // namespace orbix
