#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orbix::relay {

// What orbix-relay was asked to do.
struct RelaySetup {
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 48051;
    QString logonsFile;
    QString tlsCertificate;
    QString tlsKey;
    bool insecure = false;
    bool publishAddresses = false;
    int maxClients = 64;
    QString logFile;
    QString transcriptFile;
    bool help = false;
    bool version = false;
};

struct ParsedRelayArguments {
    std::optional<RelaySetup> setup; // null: *error says why
    QString error;
    // Lines to print on stderr before starting (a listener without TLS off this computer).
    QStringList warnings;
};

// Reads orbix-relay's arguments (without the program's name) and checks that they make a safe
// relay: off this computer a logons file and TLS are needed, TLS only with --insecure left out.
ParsedRelayArguments ParseRelayArguments(const QStringList &arguments);
QString RelayUsage();

} // namespace orbix::relay
