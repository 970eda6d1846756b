#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace orbix {

// A TCP-like byte stream to a server: the seam the Remote Downloader's transceiver (and the relay)
// talk through. QtStreamSocket is the real one (TCP, or TLS when asked); VirtualNetwork makes
// connected pairs inside one process, timed by a Host, for tests.
//
// Notifications arrive on the program's thread from the event loop; a handler of one has no
// caller to catch what it raises, so every handler goes through Guarded().
class IStreamSocket : public QObject {
    Q_OBJECT
public:
    enum class State {
        Closed,     // no connection (never connected, refused, or closed by either end)
        Connecting, // a connect is under way
        Connected,  // bytes can pass
    };
    using QObject::QObject;

    // Starts connecting; connected() or errorOccurred() and closed() tell how it ended.
    virtual void connectToHost(const QString &host, quint16 port) = 0;
    // Ends the connection (or the attempt). The state is Closed at once; the far end hears
    // closed(), this end does not (it asked for it).
    virtual void close() = 0;
    virtual State state() const = 0;
    // Queues bytes to send; nothing is sent unless connected.
    virtual void write(const QByteArray &data) = 0;
    // Bytes written that the far end does not have yet.
    virtual qint64 bytesToWrite() const = 0;
    // Bytes received and not yet read.
    virtual qint64 bytesAvailable() const = 0;
    // Reads up to maxBytes (0 or less: everything waiting).
    virtual QByteArray read(qint64 maxBytes) = 0;
    // Sends small writes at once (no coalescing delay).
    virtual void setLowDelay(bool on) = 0;
    // The last failure as the system said it.
    virtual QString errorString() const = 0;
    // The far end's address as text, when the socket knows it (empty otherwise).
    virtual QString peerAddress() const { return {}; }

signals:
    void connected();
    // The connection ended without this end asking: the far end closed it, the network failed,
    // or a connect attempt failed.
    void closed();
    // Bytes have arrived (bytesAvailable() says how many wait).
    void dataWaiting();
    // count bytes have reached the far end (the real socket: have left this computer).
    void bytesWritten(qint64 count);
    void errorOccurred(const QString &reason);
};

// The far end of a listening socket: it is told of every connection that arrives.
class IStreamListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The next connection that has arrived and is not taken yet (owned by the caller), or null.
    virtual IStreamSocket *takeConnection() = 0;
signals:
    void newConnection();
};

// True when the host names this computer itself ("localhost", a loopback address of 127.0.0.0/8
// or ::1, also in brackets or IPv4-mapped), by its text alone: no name is looked up. A plain
// connection there never crosses a network.
bool IsLoopbackHost(const QString &host);

} // namespace orbix
