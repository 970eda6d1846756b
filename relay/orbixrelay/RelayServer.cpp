/*
 * Runs the relay. Each accepted socket becomes a Client, keyed by a rising connection number, and
 * its bytes go through a FrameReader into onFrame. onFrame logs clients on, lists them, joins two
 * into a pipe and forwards pipe frames to the partner. Replies go through send, which closes a
 * connection whose output backlog grows too large. drop only marks a connection gone, and reap
 * later erases it, so callers further up the stack keep a valid Client. Delayed work is posted to
 * the Host and checks m_alive first.
 */
#include "orbixrelay/RelayServer.h"

#include "platform/HandlerGuard.h"
#include "platform/Host.h"
#include "platform/OutsideText.h"
#include "platform/StreamSocket.h"

#include <QStringList>

#include <algorithm>

namespace orbix::relay {

namespace {
// Each read takes at most 64 KiB, and onData loops until the socket has nothing left.
constexpr qint64 kReadChunk = qint64(64) * 1024;
// Widths of the address and flags fields in each user-list record: 4 bytes of ID, 15 of address,
// the name, then 10 of flags.
constexpr int kAddressWidth = 15;
constexpr int kFlagsWidth = 10;
// How long a closed connection may take to send its last bytes.
constexpr double kReapSeconds = 5.0;

// Reads four bytes at at as a little-endian signed integer: 01 00 00 00 is 1 and FF FF FF FF is
// -1. The caller checks that four bytes are there.
std::int32_t LongAt(const QByteArray &data, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(data[at + i])) << (8 * i);
    return std::int32_t(v);
}

// A peer's text for the log: passed through PlainOutsideText and put in single quotes.
QString Quoted(const QString &text)
{
    return QLatin1Char('\'') + PlainOutsideText(text) + QLatin1Char('\'');
}
} // namespace

// number is the key in m_clients and is never reused. id stays -1 until a logon succeeds.
// logonHash is set at the first logon attempt, even a refused one, and the logon timer tests it.
// gone marks a connection drop has closed that still waits for reap.
struct RelayServer::Client {
    std::uint64_t number = 0;
    std::unique_ptr<IStreamSocket> socket;
    QString address;
    pipe::FrameReader reader;
    std::int32_t id = -1; // -1: not logged on
    QString name;
    QByteArray logonHash;
    std::int32_t partner = -1;
    bool gone = false;
};

RelayServer::RelayServer(Host &host, LogonTable logons, RelayOptions options)
    : m_host(host), m_logons(std::move(logons)), m_options(options), m_alive(std::make_shared<bool>(true))
{
}

// Clearing the flag turns every posted callback into a no-op. Signals are cut before close, so no
// closed notification reaches drop on a server being destroyed.
RelayServer::~RelayServer()
{
    *m_alive = false;
    for (auto &[number, c] : m_clients) {
        if (c->socket) {
            QObject::disconnect(c->socket.get(), nullptr, nullptr, nullptr);
            c->socket->close();
        }
    }
}

void RelayServer::serve(IStreamListener *listener)
{
    QObject::connect(listener, &IStreamListener::newConnection, listener,
                     [this, listener] { Guarded("RelayServer.newConnection", [&] { onListener(listener); }); });
    // Also takes the connections that were already waiting when serve was called.
    onListener(listener);
}

void RelayServer::onListener(IStreamListener *listener)
{
    while (IStreamSocket *s = listener->takeConnection())
        adopt(s, s->peerAddress());
}

void RelayServer::adopt(IStreamSocket *socket, const QString &address)
{
    std::unique_ptr<IStreamSocket> owned(socket);
    // A refused connection also uses up a number, so the numbers in the log count every attempt.
    const std::uint64_t number = m_nextConnection++;
    // Only clients not yet gone count, so a closed connection still sending its last bytes does
    // not hold a place.
    if (m_options.maxClients > 0 && connections() >= m_options.maxClients) {
        log(QStringLiteral("connection %1 from %2 refused: %3 connections already")
                .arg(number)
                .arg(PlainOutsideText(address))
                .arg(m_options.maxClients));
        owned->close();
        return;
    }
    auto client = std::make_unique<Client>();
    client->number = number;
    client->address = address;
    client->socket = std::move(owned);
    client->socket->setLowDelay(true);
    IStreamSocket *s = client->socket.get();
    // The handlers capture the number, not the Client, and look it up each time. A notification
    // that comes after reap has erased the entry does nothing.
    QObject::connect(s, &IStreamSocket::dataWaiting, s, [this, number] {
        Guarded("RelayServer.dataWaiting", [&] {
            const auto it = m_clients.find(number);
            if (it != m_clients.end())
                onData(*it->second);
        });
    });
    QObject::connect(s, &IStreamSocket::closed, s, [this, number] {
        Guarded("RelayServer.closed", [&] {
            const auto it = m_clients.find(number);
            if (it != m_clients.end())
                drop(*it->second, QStringLiteral("closed by the client"));
        });
    });
    m_clients[number] = std::move(client);
    log(QStringLiteral("connect %1 from %2")
            .arg(number)
            .arg(address.isEmpty() ? QStringLiteral("(unknown)") : PlainOutsideText(address)));
    std::weak_ptr<bool> alive = m_alive;
    // Logon timeout. A connection that never tried to log on is dropped. One that logged on, even
    // if it logged off later, has a logonHash and is left alone.
    m_host.post(m_options.logonSeconds, [this, alive, number] {
        if (alive.expired() || !*alive.lock())
            return;
        const auto it = m_clients.find(number);
        if (it != m_clients.end() && it->second->id == -1 && it->second->logonHash.isEmpty())
            drop(*it->second, QStringLiteral("no logon within %1 s").arg(m_options.logonSeconds));
    });
    // Bytes that are already waiting are read now, instead of waiting for a later dataWaiting.
    if (s->bytesAvailable() > 0)
        onData(*m_clients[number]);
}

int RelayServer::connections() const
{
    // Counts every connection not yet gone, logged on or not.
    return int(std::count_if(m_clients.begin(), m_clients.end(), [](const auto &p) { return !p.second->gone; }));
}

std::vector<std::int32_t> RelayServer::loggedOn() const
{
    std::vector<std::int32_t> ids;
    for (const auto &[number, c] : m_clients) {
        if (!c->gone && c->id != -1)
            ids.push_back(c->id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::int32_t RelayServer::partnerOf(std::int32_t clientId) const
{
    const Client *c = byId(clientId);
    return c ? c->partner : -1;
}

// Linear search over live clients; -1, the ID of "nobody", always gives null, so callers can pass
// a partner field directly.
RelayServer::Client *RelayServer::byId(std::int32_t id) const
{
    if (id == -1)
        return nullptr;
    for (const auto &[number, c] : m_clients) {
        if (!c->gone && c->id == id)
            return c.get();
    }
    return nullptr;
}

void RelayServer::onData(Client &c)
{
    // A handler may drop the client in the middle of a chunk. The checks on gone stop at once, so
    // no later frame of that chunk is handled.
    while (!c.gone && c.socket->bytesAvailable() > 0) {
        pipe::FrameReader::Result got = c.reader.feed(c.socket->read(kReadChunk));
        for (const CPipeFrame &frame : got.frames) {
            if (c.gone)
                return;
            // Each incoming frame is written to the transcript before it is handled, so a refusal
            // appears after the logon that caused it.
            transcript(c, true, frame.frameType(), frame.frameData());
            onFrame(c, frame);
        }
        if (got.badValue && !c.gone) {
            drop(c, QStringLiteral("out of step with the frames (%1)").arg(*got.badValue));
            return;
        }
    }
}

void RelayServer::onFrame(Client &c, const CPipeFrame &frame)
{
    const QByteArray data = frame.frameData();
    const std::int16_t type = frame.frameType();
    if (type == pipe::Logon) {
        logOn(c, data);
        return;
    }
    // Before a logon, every other frame is ignored silently; it is not an error.
    if (c.id == -1)
        return; // nothing but a logon counts before one
    // These three types carry a client ID in their first four bytes. A shorter one is logged and
    // ignored, and the connection stays open.
    const bool needsId = type == pipe::Logoff || type == pipe::PipeRequest || type == pipe::PipeBreak;
    if (needsId && data.size() < 4) {
        log(QStringLiteral("client %1: a type-%2 frame of %3 bytes was dropped").arg(c.id).arg(type).arg(data.size()));
        return;
    }
    switch (type) {
    case pipe::Logoff:
        // A logoff that names another client is ignored, so no client can log another off.
        if (LongAt(data, 0) == c.id)
            logOff(c);
        break;
    case pipe::UserListRequest: sendUserList(c); break;
    case pipe::PipeRequest: requestPipe(c, LongAt(data, 0)); break;
    case pipe::PipeBreak: breakPipe(c, LongAt(data, 0)); break;
    // Pipe traffic goes unchanged to the partner. It is dropped when the sender has no partner.
    case pipe::InfoMessage:
    case pipe::Chat:
    case pipe::OrbixData:
    case pipe::BusAccess:
    case pipe::BaudRateCode:
        if (Client *p = byId(c.partner))
            send(*p, type, data);
        break;
    default: break;
    }
}

void RelayServer::logOn(Client &c, const QByteArray &record)
{
    // The size is checked first, so even a repeated logon of the wrong size closes the connection.
    if (record.size() != pipe::kLogonBytes) {
        drop(c, QStringLiteral("a logon record of %1 bytes").arg(record.size()));
        return;
    }
    if (c.id != -1) {
        send(c, pipe::LogonAccepted, pipe::Long(c.id)); // a logon sent again: the same answer
        return;
    }
    // The logon ID is bytes 50–99 with only trailing spaces removed. The name is bytes 115–164
    // trimmed at both ends.
    QString logonId = QString::fromLatin1(record.mid(50, 50));
    while (logonId.endsWith(QLatin1Char(' ')))
        logonId.chop(1);
    const QString name = QString::fromLatin1(record.mid(115, 50)).trimmed();
    const QByteArray hash = LogonHash(logonId);
    // Stored before the checks, so even a refused attempt stops the logon timer's drop. drop has
    // marked the client gone by then anyway.
    c.logonHash = hash;

    QString refusal;
    if (!AcceptableName(name)) {
        refusal = QStringLiteral("the name is empty or holds a control character");
    } else if (!m_logons.open()) {
        const std::optional<QString> bound = m_logons.nameFor(hash);
        if (!bound)
            refusal = QStringLiteral("unknown logon ID");
        else if (BaseName(name) != *bound)
            refusal = QStringLiteral("the name %1 is not the one of this logon ID").arg(Quoted(name));
    }
    if (refusal.isEmpty()) {
        // Names must be unique among logged-on clients, ignoring case and the bracketed kind.
        // 'Alice [Downloader]' is refused while 'alice [Viewer]' is logged on.
        for (const auto &[number, other] : m_clients) {
            if (!other->gone && other->id != -1 &&
                BaseName(other->name).compare(BaseName(name), Qt::CaseInsensitive) == 0)
                refusal = QStringLiteral("the name %1 is logged on already").arg(Quoted(name));
        }
    }
    if (!refusal.isEmpty()) {
        log(QStringLiteral("connection %1: %2 refused: %3").arg(c.number).arg(LogonTag(hash), refusal));
        // The answer -1 tells the client it was refused. drop then closes the connection, and reap
        // keeps the socket until this answer has been sent or a few seconds have passed.
        send(c, pipe::LogonAccepted, pipe::Long(-1));
        drop(c, QStringLiteral("logon refused"));
        return;
    }
    // IDs rise for the life of the server and are never reused. A client that logs off and on
    // again gets a new one.
    c.id = m_nextId++;
    c.name = name;
    log(QStringLiteral("connection %1: %2 ok: client %3 %4")
            .arg(c.number)
            .arg(LogonTag(hash))
            .arg(c.id)
            .arg(Quoted(name)));
    send(c, pipe::LogonAccepted, pipe::Long(c.id));
    // Every other logged-on client is told that the list changed. The new client asks for the list
    // itself.
    tellOthers(&c);
}

void RelayServer::logOff(Client &c)
{
    // A pipe is broken first, with a notice to both ends, while c.id still names the client in
    // those notices.
    if (Client *p = byId(c.partner))
        unpipe(c, *p);
    log(QStringLiteral("client %1 logged off").arg(c.id));
    c.id = -1;
    c.partner = -1;
    tellOthers(&c);
}

void RelayServer::requestPipe(Client &c, std::int32_t target)
{
    Client *t = byId(target);
    // The request is refused if the requester is already piped, the target is unknown or is the
    // requester, or the target is piped. The refusal is only logged, and the requester gets no
    // answer.
    if (c.partner != -1 || !t || t == &c || t->partner != -1) {
        log(QStringLiteral("client %1: no pipe to %2").arg(c.id).arg(target));
        return;
    }
    c.partner = t->id;
    t->partner = c.id;
    log(QStringLiteral("pipe made: client %1 %2 to client %3 %4")
            .arg(c.id)
            .arg(Quoted(c.name))
            .arg(t->id)
            .arg(Quoted(t->name)));
    send(c, pipe::PipeMade, pipe::Long(t->id) + pipe::FixedText(t->name, pipe::kNameWidth));
    send(*t, pipe::PipeMade, pipe::Long(c.id) + pipe::FixedText(c.name, pipe::kNameWidth));
    // All clients, both ends included, are told, because both ends' pipe flags in the list have
    // changed.
    tellOthers(nullptr);
}

void RelayServer::breakPipe(Client &c, std::int32_t partner)
{
    Client *p = byId(partner);
    // Only the client's own partner can be named; any other ID is ignored.
    if (p && c.partner == partner) {
        unpipe(c, *p);
        tellOthers(nullptr);
    }
}

void RelayServer::unpipe(Client &a, Client &b)
{
    a.partner = -1;
    b.partner = -1;
    log(QStringLiteral("pipe broken: client %1 %2 and client %3 %4")
            .arg(a.id)
            .arg(Quoted(a.name))
            .arg(b.id)
            .arg(Quoted(b.name)));
    send(a, pipe::PipeBroken, pipe::Long(b.id) + pipe::FixedText(b.name, pipe::kNameWidth));
    send(b, pipe::PipeBroken, pipe::Long(a.id) + pipe::FixedText(a.name, pipe::kNameWidth));
}

void RelayServer::sendUserList(Client &c)
{
    std::vector<const Client *> users;
    for (const auto &[number, u] : m_clients) {
        if (!u->gone && u->id != -1)
            users.push_back(u.get());
    }
    // The map is ordered by connection number, so the records are sorted again by client ID. The
    // address field is blank spaces unless addresses are published. The flag is '+' for a piped
    // client.
    std::sort(users.begin(), users.end(), [](const Client *a, const Client *b) { return a->id < b->id; });
    QByteArray list;
    for (const Client *u : users) {
        list += pipe::Long(u->id);
        list += pipe::FixedText(m_options.publishAddresses ? u->address : QString(), kAddressWidth);
        list += pipe::FixedText(u->name, pipe::kNameWidth);
        list += pipe::FixedText(u->partner != -1 ? QStringLiteral("+") : QStringLiteral("-"), kFlagsWidth);
    }
    send(c, pipe::UserList, list);
}

void RelayServer::tellOthers(const Client *except)
{
    // The targets are collected first and then sent to. send skips any target that was dropped
    // while the loop ran.
    std::vector<Client *> to;
    for (const auto &[number, u] : m_clients) {
        if (!u->gone && u->id != -1 && u.get() != except)
            to.push_back(u.get());
    }
    for (Client *u : to)
        send(*u, pipe::UserListChanged);
}

void RelayServer::send(Client &c, std::int16_t type, const QByteArray &data)
{
    if (c.gone)
        return;
    // A frame EncodeFrame cannot build is skipped without a log line.
    const std::optional<QByteArray> frame = pipe::EncodeFrame(type, data);
    if (!frame)
        return;
    transcript(c, false, type, data);
    c.socket->write(*frame);
    // The backlog is checked after each write. A peer that does not read is closed once more than
    // maxPendingOutput bytes (4 MiB by default) are waiting.
    if (c.socket->bytesToWrite() > m_options.maxPendingOutput)
        drop(c, QStringLiteral("more than %1 bytes wait to be sent").arg(m_options.maxPendingOutput));
}

void RelayServer::drop(Client &c, const QString &why)
{
    if (c.gone)
        return;
    // gone is set first, so a drop reached again through send or a notification returns at once,
    // and byId no longer finds this client.
    c.gone = true;
    log(QStringLiteral("connection %1 closed: %2").arg(c.number).arg(why));
    if (Client *p = byId(c.partner)) {
        p->partner = -1;
        log(QStringLiteral("pipe broken: client %1 %2 and client %3 %4")
                .arg(c.id)
                .arg(Quoted(c.name))
                .arg(p->id)
                .arg(Quoted(p->name)));
        // The partner learns that the pipe broke. If that send overflows the partner's backlog,
        // the partner is dropped in turn.
        send(*p, pipe::PipeBroken, pipe::Long(c.id) + pipe::FixedText(c.name, pipe::kNameWidth));
    }
    const bool wasLoggedOn = c.id != -1;
    c.partner = -1;
    if (wasLoggedOn)
        tellOthers(&c);
    // Signals are cut before close, so close cannot trigger the closed handler and drop this
    // client a second time.
    QObject::disconnect(c.socket.get(), nullptr, nullptr, nullptr);
    c.socket->close();
    // The socket may be the one whose notification runs now: it goes once that has returned,
    // and once what was written to it (a refusal) has left, or after a few seconds.
    reap(c.number, Deadline::steadyIn(m_host, kReapSeconds));
}

void RelayServer::reap(std::uint64_t number, const Deadline &limit)
{
    std::weak_ptr<bool> alive = m_alive;
    // While output is still waiting, the check repeats every 0.05 s. Otherwise the entry is erased
    // on the next turn, after the notification that called drop has returned.
    m_host.post(m_clients.count(number) && m_clients[number]->socket->bytesToWrite() > 0 ? 0.05 : 0,
                [this, alive, number, limit] {
                    if (alive.expired() || !*alive.lock())
                        return;
                    const auto it = m_clients.find(number);
                    if (it == m_clients.end())
                        return;
                    // The entry is erased once the output has drained or the deadline has passed,
                    // whichever comes first.
                    if (it->second->socket->bytesToWrite() > 0 && !limit.passed(m_host))
                        reap(number, limit);
                    else
                        m_clients.erase(it);
                });
}

void RelayServer::log(const QString &line) const
{
    if (m_log)
        m_log(line);
}

QString RelayServer::who(const Client &c) const
{
    // The log names a connection by its client ID after logon and by its connection number before.
    return c.id != -1 ? QStringLiteral("client %1").arg(c.id) : QStringLiteral("connection %1").arg(c.number);
}

void RelayServer::transcript(const Client &c, bool in, std::int16_t type, const QByteArray &data) const
{
    if (!m_transcript)
        return;
    QString what;
    switch (type) {
    case pipe::Logon:
        // The logon ID appears only as its LogonTag. The kind (bytes 100–114) and the name are
        // shown quoted.
        if (data.size() == pipe::kLogonBytes) {
            QString logonId = QString::fromLatin1(data.mid(50, 50));
            while (logonId.endsWith(QLatin1Char(' ')))
                logonId.chop(1);
            what = QStringLiteral("%1 kind %2 name %3")
                       .arg(LogonTag(LogonHash(logonId)), Quoted(QString::fromLatin1(data.mid(100, 15)).trimmed()),
                            Quoted(QString::fromLatin1(data.mid(115, 50)).trimmed()));
        } else {
            what = QStringLiteral("a record of %1 bytes").arg(data.size());
        }
        break;
    case pipe::LogonAccepted:
    case pipe::Logoff:
    case pipe::PipeRequest:
    case pipe::PipeBreak:
        what = data.size() >= 4 ? QStringLiteral("client ID %1").arg(LongAt(data, 0)) : QStringLiteral("too short");
        break;
    case pipe::PipeMade:
    case pipe::PipeBroken:
        what = data.size() >= 4 ? QStringLiteral("client ID %1 name %2")
                                      .arg(LongAt(data, 0))
                                      .arg(Quoted(QString::fromLatin1(data.mid(4, pipe::kNameWidth)).trimmed()))
                                : QStringLiteral("too short");
        break;
    case pipe::UserList: {
        QStringList users;
        // Reads only whole user records. The name is at offset 19, which is 4 bytes of ID plus 15
        // of address, and a short tail is ignored.
        for (int at = 0; at + pipe::kUserRecordBytes <= data.size(); at += pipe::kUserRecordBytes)
            users << QStringLiteral("%1 %2 %3")
                         .arg(LongAt(data, at))
                         .arg(Quoted(QString::fromLatin1(data.mid(at + 19, pipe::kNameWidth)).trimmed()))
                         .arg(QString::fromLatin1(data.mid(at + 69, 1)));
        what = QStringLiteral("users: ") + users.join(QStringLiteral(", "));
        break;
    }
    case pipe::InfoMessage:
    case pipe::Chat: what = QStringLiteral("text ") + Quoted(QString::fromLatin1(data)); break;
    case pipe::BusAccess:
        // Only bit 0 of the first byte counts: 1 means granted.
        what = data.isEmpty() ? QStringLiteral("too short")
                              : QStringLiteral("bus access %1").arg(quint8(data[0]) & 1 ? "granted" : "withdrawn");
        break;
    case pipe::BaudRateCode:
        what = data.size() >= 4 ? QStringLiteral("baud code %1").arg(LongAt(data, 0)) : QStringLiteral("too short");
        break;
    // Frame types without a decoding are shown as hex bytes separated by spaces.
    default: what = QString::fromLatin1(data.toHex(' ')); break;
    }
    // The line looks like "from client 3 type 7 [4] client ID 5": the direction, the client, the
    // type, the data size in brackets, then the decoding.
    m_transcript(QStringLiteral("%1 %2 type %3 [%4] %5")
                     .arg(in ? QStringLiteral("from") : QStringLiteral("to"), who(c))
                     .arg(type)
                     .arg(data.size())
                     .arg(what));
}

} // namespace orbix::relay
