#pragma once

#include "cli/CliOptions.h"
#include "remote/CPipeProfile.h"
#include "remote/RemoteFront.h"

#include <QString>

#include <memory>
#include <optional>

namespace orbix {
class Host;
}

namespace orbix::cli {

class IConsole;

// The connection profile of --profile (read from the profile store in storeFile; empty: the user's
// own), with --tls, --pin and --insecure over its own choices; else the one of --server, --user and
// --logon-file (the logon ID is the file's first line, or ORBIX_LOGON_ID without a file). Nothing,
// and error says why, when it cannot be made or would go unencrypted to another computer without
// the user's leave; no error text holds the logon ID.
std::optional<CPipeProfile> RemoteProfileOf(const RemoteOptions &options, QString &error,
                                            const QString &storeFile = QString());

// The Remote Downloader's windows in a terminal: the partner is the one --partner names (a
// unique user name, or #ID), chat and the connection's state are lines on stderr (plain text
// whatever the peer sent), and the wait for the grant ends after --grant-timeout or at Ctrl-C.
class CliRemoteFront : public IRemoteFront {
public:
    CliRemoteFront(IConsole &console, Host &host, const RemoteOptions &options);
    ~CliRemoteFront() override;

    IFrmPipeUsers *usersWindow() override;
    IFrmPipeChat *chatWindow() override;
    IOwnerWindow *ownerWindow() override { return nullptr; }
    void waitForGrant(CPipeController &controller, const bool *cancel) override;

    // --partner named nobody usable (the list went to stderr).
    bool partnerMissing() const;
    // The partner did not grant access within --grant-timeout.
    bool grantTimedOut() const { return m_grantTimedOut; }

    class Users;
    class Chat;

private:
    IConsole &m_console;
    Host &m_host;
    RemoteOptions m_options;
    std::unique_ptr<Users> m_users;
    std::unique_ptr<Chat> m_chat;
    bool m_grantTimedOut = false;
};

// The client ID --partner names among these users (self excluded): "#ID" for that ID, else the
// one user whose name is NAME, or NAME followed by " [...]". -1 when none or several do.
std::int32_t PartnerIdIn(const QString &partner, const std::vector<PipeUserPtr> &users, std::int32_t self);

} // namespace orbix::cli
