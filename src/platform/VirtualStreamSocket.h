#pragma once

#include "platform/StreamSocket.h"

#include <QPointer>

#include <deque>
#include <map>
#include <memory>

namespace orbix {

class Host;
class VirtualNetwork;

// One end of a stream connection inside this process; bytes and closes cross after the network's
// latency on the host's clock, so a client, a relay and a partner run together on a VirtualHost.
class VirtualStreamSocket : public IStreamSocket {
    Q_OBJECT
public:
    explicit VirtualStreamSocket(VirtualNetwork &network, QObject *parent = nullptr);
    ~VirtualStreamSocket() override;

    void connectToHost(const QString &host, quint16 port) override;
    void close() override;
    State state() const override { return m_state; }
    void write(const QByteArray &data) override;
    qint64 bytesToWrite() const override { return m_toWrite; }
    qint64 bytesAvailable() const override { return m_in.size(); }
    QByteArray read(qint64 maxBytes) override;
    void setLowDelay(bool on) override { m_lowDelay = on; }
    QString errorString() const override { return m_error; }

    bool lowDelay() const { return m_lowDelay; }
    // The network fails under the connection: both ends hear closed() at once, bytes in flight
    // are lost.
    void dropLink();
    // Bytes written to this end are held (not delivered, still to write) until released: a
    // stalled link.
    void setStalled(bool stalled);

private:
    friend class VirtualNetwork;
    void deliver(const QByteArray &data);
    void farEndClosed();

    VirtualNetwork &m_network;
    QPointer<VirtualStreamSocket> m_peer;
    State m_state = State::Closed;
    QByteArray m_in;
    qint64 m_toWrite = 0;
    bool m_lowDelay = false;
    bool m_stalled = false;
    QByteArray m_held;
    QString m_error;
    unsigned m_generation = 0; // a new connect or a close makes what was posted for the old one void
};

// A listening end of the virtual network.
class VirtualStreamListener : public IStreamListener {
    Q_OBJECT
public:
    VirtualStreamListener(VirtualNetwork &network, quint16 port, QObject *parent = nullptr);
    ~VirtualStreamListener() override;
    IStreamSocket *takeConnection() override;
    quint16 port() const { return m_port; }
    // Connections are neither accepted nor refused (a server that does not answer).
    void setSilent(bool silent) { m_silent = silent; }
    bool silent() const { return m_silent; }

private:
    friend class VirtualNetwork;
    VirtualNetwork &m_network;
    quint16 m_port;
    bool m_silent = false;
    std::deque<VirtualStreamSocket *> m_pending;
};

// The in-process network the virtual sockets cross: listeners by port (any host name reaches
// them), a latency for every crossing and, optionally, writes cut into pieces of at most
// splitBytes that arrive one by one.
class VirtualNetwork {
public:
    explicit VirtualNetwork(Host &host, double latencySeconds = 0.002);
    ~VirtualNetwork();
    VirtualNetwork(const VirtualNetwork &) = delete;
    VirtualNetwork &operator=(const VirtualNetwork &) = delete;

    Host &host() const { return m_host; }
    double latency() const { return m_latency; }
    void setLatency(double seconds) { m_latency = seconds; }
    int splitBytes() const { return m_split; }
    void setSplitBytes(int bytes) { m_split = bytes; }

    // A socket of this network (owned by the caller).
    std::unique_ptr<VirtualStreamSocket> makeSocket() { return std::make_unique<VirtualStreamSocket>(*this); }
    // A listener on the port (owned by the caller; it stops listening when it goes).
    std::unique_ptr<VirtualStreamListener> listen(quint16 port)
    {
        return std::make_unique<VirtualStreamListener>(*this, port);
    }

private:
    friend class VirtualStreamSocket;
    friend class VirtualStreamListener;
    // A connect attempt arrives at the port: the listener's end, or null when refused; silent
    // listeners leave *silent set.
    VirtualStreamSocket *accept(quint16 port, VirtualStreamSocket *client, bool *silent);

    Host &m_host;
    double m_latency;
    int m_split = 0;
    std::map<quint16, VirtualStreamListener *> m_listeners;
};

} // namespace orbix
