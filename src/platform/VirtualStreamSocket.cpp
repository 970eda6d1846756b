/*
 * Runs an in-process network of stream sockets on a Host's clock. A connect posts an event one
 * latency later, and VirtualNetwork then makes the server end and queues it on the port's listener
 * for takeConnection(). Every write, close and connect outcome travels as a host event delayed by
 * the latency. QPointer guards it against deleted sockets, and a generation counter guards it
 * against events from an earlier connection.
 */
#include "platform/VirtualStreamSocket.h"

#include "platform/Host.h"

namespace orbix {

VirtualNetwork::VirtualNetwork(Host &host, double latencySeconds) : m_host(host), m_latency(latencySeconds) {}

VirtualNetwork::~VirtualNetwork() = default;

// Returns null with *silent false when no listener has the port, which the client treats as
// refused. It returns null with *silent true when the listener is silent. The new server end
// starts Connected, and the listener's pending list holds it until it is taken.
VirtualStreamSocket *VirtualNetwork::accept(quint16 port, VirtualStreamSocket *client, bool *silent)
{
    *silent = false;
    const auto it = m_listeners.find(port);
    if (it == m_listeners.end())
        return nullptr;
    VirtualStreamListener *listener = it->second;
    if (listener->silent()) {
        *silent = true;
        return nullptr;
    }
    auto *server = new VirtualStreamSocket(*this);
    server->m_state = IStreamSocket::State::Connected;
    server->m_peer = client;
    listener->m_pending.push_back(server);
    return server;
}

VirtualStreamListener::VirtualStreamListener(VirtualNetwork &network, quint16 port, QObject *parent)
    : IStreamListener(parent), m_network(network), m_port(port)
{
    // A later listener on the same port replaces an earlier one in the map.
    m_network.m_listeners[port] = this;
}

VirtualStreamListener::~VirtualStreamListener()
{
    const auto it = m_network.m_listeners.find(m_port);
    // The entry is removed only if it still points here, so destroying a replaced listener leaves
    // the newer one listening. Connections never taken are deleted along with it.
    if (it != m_network.m_listeners.end() && it->second == this)
        m_network.m_listeners.erase(it);
    for (VirtualStreamSocket *s : m_pending)
        delete s;
}

IStreamSocket *VirtualStreamListener::takeConnection()
{
    if (m_pending.empty())
        return nullptr;
    VirtualStreamSocket *s = m_pending.front();
    m_pending.pop_front();
    return s;
}

VirtualStreamSocket::VirtualStreamSocket(VirtualNetwork &network, QObject *parent)
    : IStreamSocket(parent), m_network(network)
{
}

VirtualStreamSocket::~VirtualStreamSocket()
{
    // Going away closes the connection, as a socket's release does.
    if (m_state == State::Connected && m_peer) {
        QPointer<VirtualStreamSocket> peer = m_peer;
        // The peer hears closed() one latency later; if it is gone by then, nothing happens.
        m_network.host().post(m_network.latency(), [peer] {
            if (peer)
                peer->farEndClosed();
        });
    }
}

void VirtualStreamSocket::connectToHost(const QString &host, quint16 port)
{
    Q_UNUSED(host);
    if (m_state != State::Closed)
        return;
    m_state = State::Connecting;
    m_error.clear();
    // Raising the generation lets a close() or a later attempt void this pending event.
    const unsigned generation = ++m_generation;
    QPointer<VirtualStreamSocket> self = this;
    m_network.host().post(m_network.latency(), [self, port, generation] {
        if (!self || self->m_generation != generation || self->m_state != State::Connecting)
            return;
        bool silent = false;
        VirtualStreamSocket *server = self->m_network.accept(port, self, &silent);
        if (silent)
            return; // the attempt hangs until the caller gives up
        if (!server) {
            self->m_state = State::Closed;
            self->m_error = QStringLiteral("Connection refused");
            emit self->errorOccurred(self->m_error);
            // An errorOccurred handler may delete this socket, so the pointer is checked again
            // before closed().
            if (self)
                emit self->closed();
            return;
        }
        self->m_peer = server;
        self->m_state = State::Connected;
        // The listener hears newConnection() before the client hears connected().
        const auto it = self->m_network.m_listeners.find(port);
        if (it != self->m_network.m_listeners.end())
            emit it->second->newConnection();
        if (self)
            emit self->connected();
    });
}

void VirtualStreamSocket::close()
{
    const bool was = m_state == State::Connected;
    m_state = State::Closed;
    ++m_generation;
    m_in.clear();
    m_held.clear();
    m_toWrite = 0;
    // Only a connected end notifies its peer. Closing during a connect just voids the pending
    // attempt through the generation.
    if (!was || !m_peer)
        return;
    QPointer<VirtualStreamSocket> peer = m_peer;
    m_peer = nullptr;
    m_network.host().post(m_network.latency(), [peer] {
        if (peer)
            peer->farEndClosed();
    });
}

void VirtualStreamSocket::farEndClosed()
{
    if (m_state != State::Connected)
        return;
    m_state = State::Closed;
    m_peer = nullptr;
    ++m_generation;
    m_toWrite = 0;
    m_held.clear();
    emit closed();
}

void VirtualStreamSocket::dropLink()
{
    QPointer<VirtualStreamSocket> peer = m_peer;
    // Both ends close at once, without latency, so bytes still in flight find the peer closed and
    // are lost.
    farEndClosed();
    if (peer)
        peer->farEndClosed();
}

void VirtualStreamSocket::setStalled(bool stalled)
{
    m_stalled = stalled;
    if (!stalled && !m_held.isEmpty()) {
        const QByteArray held = m_held;
        m_held.clear();
        // The held bytes were counted when first written. Subtracting them here keeps write() from
        // counting them twice.
        m_toWrite -= held.size();
        write(held);
    }
}

void VirtualStreamSocket::write(const QByteArray &data)
{
    if (m_state != State::Connected || data.isEmpty())
        return;
    m_toWrite += data.size();
    if (m_stalled) {
        m_held += data;
        return;
    }
    const int split = m_network.splitBytes();
    // With splitBytes set, data arrives in pieces: 10 bytes with a split of 4 come as 4, 4 and 2,
    // each with its own dataWaiting(). Equal delays and the posting order keep the pieces in
    // sequence.
    const qsizetype piece = split > 0 ? split : data.size();
    QPointer<VirtualStreamSocket> self = this;
    QPointer<VirtualStreamSocket> peer = m_peer;
    const unsigned generation = m_generation;
    for (qsizetype at = 0; at < data.size(); at += piece) {
        const QByteArray part = data.mid(at, piece);
        // What was written before a close still arrives, ahead of the close (as a TCP stream's
        // orderly shutdown delivers it); a dropped link loses it.
        m_network.host().post(m_network.latency(), [self, peer, generation, part] {
            if (peer)
                peer->deliver(part);
            // After this end closes, the generation differs, so bytesWritten is no longer
            // reported, though the data still reaches the peer.
            if (!self || self->m_generation != generation)
                return;
            self->m_toWrite -= part.size();
            emit self->bytesWritten(part.size());
        });
    }
}

void VirtualStreamSocket::deliver(const QByteArray &data)
{
    // Bytes that arrive after this end has closed are dropped.
    if (m_state != State::Connected)
        return;
    m_in += data;
    emit dataWaiting();
}

QByteArray VirtualStreamSocket::read(qint64 maxBytes)
{
    const qsizetype n = maxBytes > 0 ? std::min<qsizetype>(maxBytes, m_in.size()) : m_in.size();
    QByteArray out = m_in.left(n);
    m_in.remove(0, n);
    return out;
}

} // namespace orbix
