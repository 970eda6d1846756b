#pragma once

#include "orbixrelay/LogonTable.h"
#include "platform/Host.h"
#include "remote/CPipeFrame.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orbix {
class IStreamListener;
class IStreamSocket;
} // namespace orbix

namespace orbix::relay {

struct RelayOptions {
    // The users' addresses go into the user list; otherwise the field is spaces.
    bool publishAddresses = false;
    // A connection with more than this many bytes waiting to be sent to it is closed.
    qint64 maxPendingOutput = 4 * 1024 * 1024;
    // Connections beyond this many are closed as they arrive (0: no limit).
    int maxClients = 64;
    // A connection that has not logged on after this long is closed.
    double logonSeconds = 10.0;
};

// The Remote Server: it takes connections, logs clients on, lists them, joins two into a pipe
// and passes the pipe's frames from one end to the other. It runs on the program's thread and
// talks through the socket seam, so a virtual network in a test and real sockets in orbix-relay
// drive the same code. What a peer sends never ends the relay: a connection out of step with the
// frames is closed, a frame that means nothing is dropped. The relay never opens a file, runs a
// program or changes anything else on a peer's word.
class RelayServer {
public:
    RelayServer(Host &host, LogonTable logons, RelayOptions options = {});
    ~RelayServer();
    RelayServer(const RelayServer &) = delete;
    RelayServer &operator=(const RelayServer &) = delete;

    // Lines for the relay's log (connections, logons, pipes); the texts of peers are made plain.
    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }
    // Every frame in and out, decoded; logon IDs appear only as their hash.
    void setTranscript(std::function<void(const QString &)> transcript) { m_transcript = std::move(transcript); }

    // Takes every connection the listener gets (the listener stays the caller's).
    void serve(IStreamListener *listener);
    // Takes one connected socket (owned by the relay from now on) from the address given.
    void adopt(IStreamSocket *socket, const QString &address = {});

    // What a test or a status line reads.
    int connections() const;
    std::vector<std::int32_t> loggedOn() const;
    // The partner's ID of a logged-on client (-1: not in a pipe, or not logged on).
    std::int32_t partnerOf(std::int32_t clientId) const;

private:
    struct Client;

    void onListener(IStreamListener *listener);
    void onData(Client &c);
    void onFrame(Client &c, const CPipeFrame &frame);
    void logOn(Client &c, const QByteArray &record);
    void logOff(Client &c);
    void requestPipe(Client &c, std::int32_t target);
    void breakPipe(Client &c, std::int32_t partner);
    void unpipe(Client &a, Client &b);
    void sendUserList(Client &c);
    void tellOthers(const Client *except);
    void send(Client &c, std::int16_t type, const QByteArray &data = {});
    // Closes the connection: its pipe breaks and it is logged off.
    void drop(Client &c, const QString &why);
    void reap(std::uint64_t number, const Deadline &limit);
    Client *byId(std::int32_t id) const;
    void log(const QString &line) const;
    void transcript(const Client &c, bool in, std::int16_t type, const QByteArray &data) const;
    QString who(const Client &c) const;

    Host &m_host;
    LogonTable m_logons;
    RelayOptions m_options;
    std::function<void(const QString &)> m_log;
    std::function<void(const QString &)> m_transcript;
    std::int32_t m_nextId = 1;
    std::uint64_t m_nextConnection = 1;
    std::map<std::uint64_t, std::unique_ptr<Client>> m_clients; // by connection number, in arrival order
    std::shared_ptr<bool> m_alive;
};

} // namespace orbix::relay
