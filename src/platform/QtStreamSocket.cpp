/*
 * Stream connections over TCP, plain or TLS, for the dialling side and the listening side. A
 * QtStreamSocket holds one QTcpSocket or QSslSocket at a time and routes its signals through
 * wire(). Its m_ready flag is set only once the link can carry data: on connect for plain TCP, and
 * after the handshake and pin check for TLS. dataWaiting, write and the Connected state all depend
 * on that flag. QtStreamListener wraps accepted sockets in the same class, optionally through a
 * QSslServer that useTls builds.
 */
#include "platform/QtStreamSocket.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace orbix {

bool IsLoopbackHost(const QString &host)
{
    QString name = host.trimmed().toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1); // the root's dot: "localhost." is "localhost"
    if (name == QLatin1String("localhost"))
        return true;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    QHostAddress address;
    return address.setAddress(name) && address.isLoopback();
}

// Colons and blanks are dropped and letters lower-cased, so 32 pairs like "AB:CD:..." become 64
// hex digits. Anything other than exactly 64 digits from 0-9 and a-f gives an empty string.
QString NormalisedPin(const QString &pin)
{
    QString hex;
    for (const QChar c : pin) {
        if (c == QLatin1Char(':') || c.isSpace())
            continue;
        hex += c.toLower();
    }
    if (hex.size() != 64)
        return {};
    for (const QChar c : hex) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return {};
    }
    return hex;
}

QtStreamSocket::QtStreamSocket(StreamSecurity security, QObject *parent)
    : IStreamSocket(parent), m_security(std::move(security))
{
}

// Wraps a socket that a listener accepted and takes ownership of it. The socket counts as ready at
// once when it is already connected.
QtStreamSocket::QtStreamSocket(QTcpSocket *accepted, QObject *parent) : IStreamSocket(parent), m_socket(accepted)
{
    accepted->setParent(this);
    m_ready = accepted->state() == QAbstractSocket::ConnectedState;
    wire();
}

QtStreamSocket::~QtStreamSocket()
{
    // Signals are cut before the abort, so tearing down raises no closed or errorOccurred from
    // this object.
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

// The reason is stored before the signal, so a slot that reads the error sees it; the abort then
// ends the link.
void QtStreamSocket::fail(const QString &reason)
{
    m_error = reason;
    emit errorOccurred(reason);
    if (m_socket)
        m_socket->abort();
}

// Runs once for each new socket, before that socket starts connecting, so none of its signals is
// missed.
void QtStreamSocket::wire()
{
    QTcpSocket *s = m_socket;
    // Bytes that arrive before m_ready, during a TLS handshake or before the pin check, raise no
    // dataWaiting.
    connect(s, &QTcpSocket::readyRead, this, [this] {
        if (m_ready)
            emit dataWaiting();
    });
    connect(s, &QTcpSocket::bytesWritten, this, [this](qint64 n) { emit bytesWritten(n); });
    // closed is emitted only for a link that had been ready; an attempt that never connected ends
    // through errorOccurred.
    connect(s, &QTcpSocket::disconnected, this, [this] {
        const bool was = m_ready;
        m_ready = false;
        if (was)
            emit closed();
    });
    // When the link never became ready, closed follows errorOccurred so that a pending connect
    // attempt also sees its end.
    connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError code) {
        if (code == QAbstractSocket::RemoteHostClosedError)
            return; // disconnected() tells it
        m_error = s->errorString();
        const bool was = m_ready;
        m_ready = false;
        emit errorOccurred(m_error);
        if (!was)
            emit closed();
    });
    if (auto *ssl = qobject_cast<QSslSocket *>(s)) {
        connect(ssl, &QSslSocket::sslErrors, this, [this, ssl](const QList<QSslError> &errors) {
            // With a pin, the pin alone decides (a self-signed relay is fine when pinned).
            if (!m_security.pinSha256.isEmpty()) {
                ssl->ignoreSslErrors(errors);
                return;
            }
            // Without a pin, any certificate error ends the connection, with the error texts
            // joined by semicolons into one reason.
            QStringList words;
            for (const QSslError &e : errors)
                words << e.errorString();
            fail(QStringLiteral("the server's certificate is not trusted: ") + words.join(QStringLiteral("; ")));
        });
        connect(ssl, &QSslSocket::encrypted, this, [this, ssl] {
            // The SHA-256 of the peer certificate's DER encoding, as lower-case hex, must equal
            // the normalised pin. A configured pin that does not normalise leaves pin empty and
            // fails every peer.
            const QString pin = NormalisedPin(m_security.pinSha256);
            if (!m_security.pinSha256.isEmpty()) {
                const QByteArray der = ssl->peerCertificate().toDer();
                const QString got =
                    QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
                if (pin.isEmpty() || got != pin) {
                    fail(QStringLiteral("the server's certificate does not match the pinned SHA-256"));
                    return;
                }
            }
            // Only now does the link count as ready. Bytes that came in with the handshake raised
            // no dataWaiting, so they are announced here.
            m_ready = true;
            emit connected();
            if (ssl->bytesAvailable() > 0)
                emit dataWaiting();
        });
    } else {
        connect(s, &QTcpSocket::connected, this, [this] {
            m_ready = true;
            if (m_lowDelay && m_socket)
                m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            emit connected();
        });
    }
}

// An earlier socket is unwired before its abort, so its end raises nothing here. It is freed later
// because this call may run inside one of that socket's own slots.
void QtStreamSocket::connectToHost(const QString &host, quint16 port)
{
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_ready = false;
    m_error.clear();
    if (m_security.tls) {
        auto *ssl = new QSslSocket(this);
        m_socket = ssl;
        wire();
        ssl->setSocketOption(QAbstractSocket::LowDelayOption, m_lowDelay ? 1 : 0);
        ssl->connectToHostEncrypted(host, port);
    } else {
        m_socket = new QTcpSocket(this);
        wire();
        m_socket->connectToHost(host, port);
    }
}

void QtStreamSocket::close()
{
    // m_ready drops at once, so later writes are dropped and the coming disconnected signal emits
    // no closed.
    m_ready = false;
    if (!m_socket)
        return;
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    // What was written still goes out before the connection ends.
    m_socket->disconnectFromHost();
}

IStreamSocket::State QtStreamSocket::state() const
{
    if (!m_socket)
        return State::Closed;
    if (m_ready)
        return State::Connected;
    // A socket that is TCP-connected but not yet ready is still Connecting; a closing socket reads
    // as Closed.
    switch (m_socket->state()) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
    case QAbstractSocket::ConnectedState: return State::Connecting; // TLS handshake still under way
    default: return State::Closed;
    }
}

void QtStreamSocket::write(const QByteArray &data)
{
    // Data written before the link is ready, or after close(), is dropped without notice.
    if (m_socket && m_ready)
        m_socket->write(data);
}

qint64 QtStreamSocket::bytesToWrite() const
{
    if (!m_socket)
        return 0;
    qint64 n = m_socket->bytesToWrite();
    // For TLS, bytes already encrypted but not yet sent also count, so zero means nothing is left
    // in either buffer.
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket.data()))
        n += ssl->encryptedBytesToWrite();
    return n;
}

qint64 QtStreamSocket::bytesAvailable() const
{
    return m_socket ? m_socket->bytesAvailable() : 0;
}

QByteArray QtStreamSocket::read(qint64 maxBytes)
{
    if (!m_socket)
        return {};
    return maxBytes > 0 ? m_socket->read(maxBytes) : m_socket->readAll();
}

void QtStreamSocket::setLowDelay(bool on)
{
    m_lowDelay = on;
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, on ? 1 : 0);
}

QString QtStreamSocket::peerAddress() const
{
    if (!m_socket)
        return {};
    QHostAddress address = m_socket->peerAddress();
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    return address.toString();
}

// Starts as a plain TCP server; useTls replaces it with a TLS server.
QtStreamListener::QtStreamListener(QObject *parent) : IStreamListener(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &IStreamListener::newConnection);
}

// If any step fails, the current server stays in place and the reason goes to *error when one is
// given. Clients are not asked for certificates (VerifyNone).
bool QtStreamListener::useTls(const QString &certificateFile, const QString &keyFile, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFile certFile(certificateFile);
    if (!certFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the certificate %1: %2").arg(certificateFile, certFile.errorString()));
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    if (chain.isEmpty())
        return fail(QStringLiteral("%1 holds no PEM certificate").arg(certificateFile));
    QFile keyIn(keyFile);
    if (!keyIn.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the key %1: %2").arg(keyFile, keyIn.errorString()));
    const QByteArray keyPem = keyIn.readAll();
    // The key is tried as RSA first, then as EC.
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        return fail(QStringLiteral("%1 holds no RSA or EC private key in PEM").arg(keyFile));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto *server = new QSslServer(this);
    server->setSslConfiguration(config);
    connect(server, &QTcpServer::pendingConnectionAvailable, this, &IStreamListener::newConnection);
    // The old server is deleted, so any listen made before this call ends with it.
    delete m_server;
    m_server = server;
    return true;
}

QtStreamListener::~QtStreamListener() = default;

bool QtStreamListener::listen(const QString &address, quint16 port)
{
    // The address is parsed as a literal IP address, not looked up; port 0 lets the system choose
    // a port, which port() then reports.
    return m_server->listen(QHostAddress(address), port);
}

quint16 QtStreamListener::port() const
{
    return m_server->serverPort();
}

IStreamSocket *QtStreamListener::takeConnection()
{
    QTcpSocket *s = m_server->nextPendingConnection();
    if (!s)
        return nullptr;
    // Returns null when no connection is pending; each connection that is handed on gets low
    // delay.
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (auto *ssl = qobject_cast<QSslSocket *>(s); ssl && !ssl->isEncrypted()) {
        ssl->abort(); // a handshake that failed: nothing to hand on
        ssl->deleteLater();
        // Takes the next pending connection; the recursion stops at the first usable one or when
        // the queue is empty.
        return takeConnection();
    }
    // Made without a parent: the caller owns the wrapper, and the wrapper owns the socket.
    auto *wrapped = new QtStreamSocket(s);
    return wrapped;
}

} // namespace orbix
