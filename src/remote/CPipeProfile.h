#pragma once

#include <QString>

namespace orbix {

// One Remote Downloader connection profile: the identity this client logs on with and the
// Remote Server it logs on to. A plain value; where profiles are kept and how they are edited
// is someone else's business.
class CPipeProfile {
public:
    // The bits of Validate()'s mask. Bit i is also the index of the settings dialog's field that
    // holds the value (0 the user name, 1 the logon ID, 2 the server name, 3 the port).
    enum ProfileError : int {
        UserNameEmpty = 1,
        LogonIDEmpty = 2,
        ServerNameEmpty = 4,
        ServerPortInvalid = 8,
    };

    static constexpr int kMinServerPort = 1;
    static constexpr int kMaxServerPort = 65535;

    QString UserName;   // the name other users see
    QString LogonID;    // the logon identity sent to the Remote Server
    QString ServerName; // host name or address of the Remote Server
    int ServerPort = 0; // TCP port of the Remote Server, 1 to 65535
    QString UniqueID;   // the profile's name in the store: a GUID in braces, or digits made from a date

    // How the connection is made.
    bool Tls = false;      // the frames travel inside TLS
    QString TlsPin;        // SHA-256 of the server's certificate, hex; empty: the system's CAs decide
    bool Insecure = false; // a plain connection to a server that is not a loopback address is allowed

    // The profile's key in a collection: "ID" + UniqueID when UniqueID is all decimal digits
    // (a key must not read as a number), else UniqueID itself.
    QString key() const;

    // The ProfileError bits of every field that cannot be used, OR-ed; 0 when the profile can
    // be used. A text of nothing but white space counts as empty.
    int Validate() const;
};

} // namespace orbix
