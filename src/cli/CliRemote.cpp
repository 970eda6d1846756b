/*
 * Builds the Remote Downloader connection profile for orbix-cli and stands in for its users and
 * chat windows. RemoteProfileOf takes the profile either from the store, named by --profile and
 * adjusted by the TLS options, or from the command line with a logon ID read from a file or the
 * environment. CliRemoteFront owns a Users object, which picks the --partner user as soon as the
 * list is shown and lists the users on stderr when that fails. It also owns a Chat object, which
 * prints chat lines and each new connection status. waitForGrant then blocks until the partner
 * grants access, the pipe drops, or the timeout passes.
 */
#include "cli/CliRemote.h"

#include "cli/Console.h"
#include "platform/Host.h"
#include "platform/OutsideText.h"
#include "platform/QtStreamSocket.h"
#include "platform/StreamSocket.h"
#include "remote/CPipeController.h"
#include "remote/PipeChatModel.h"
#include "remote/PipeUsersModel.h"
#include "remote/PlainConnection.h"
#include "remote/ProfileStore.h"

#include <QFile>

namespace orbix::cli {

std::optional<CPipeProfile> RemoteProfileOf(const RemoteOptions &options, QString &error, const QString &storeFile)
{
    // A named profile takes precedence, and the logon file, environment and server options are
    // then not read.
    if (!options.profile.isEmpty()) {
        ProfileStore store(nullptr, storeFile);
        ProfileCollection profiles;
        if (!store.Load(profiles)) {
            error = QStringLiteral("the connection profiles cannot be read (%1)").arg(store.lastError());
            return std::nullopt;
        }
        const CPipeProfile *found = FindProfile(profiles, options.profile);
        if (!found) {
            error = QStringLiteral("--profile %1: no such connection profile (orbix-cli profiles list)")
                        .arg(options.profile);
            return std::nullopt;
        }
        CPipeProfile p = *found;
        // The command-line TLS options can only switch Tls and Insecure on and replace the pin
        // when one is given; they never switch a stored setting off.
        if (options.tls)
            p.Tls = true;
        if (!options.pin.isEmpty())
            p.TlsPin = NormalisedPin(options.pin);
        if (options.insecure)
            p.Insecure = true;
        // The check runs after the options are applied, so it sees the profile as adjusted.
        if (PlainConnectionOf(p) == PlainConnection::Refused) {
            error = UnencryptedRefusal(p.ServerName);
            return std::nullopt;
        }
        return p;
    }
    QString logonId;
    if (!options.logonFile.isEmpty()) {
        QFile file(options.logonFile);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("the logon file %1 cannot be read: %2").arg(options.logonFile, file.errorString());
            return std::nullopt;
        }
        // Only the first 4096 bytes are read, and only the part up to the first newline is used,
        // trimmed. Example: "abc \nxyz" gives "abc". A blank first line is refused.
        const QByteArray head = file.read(4096);
        logonId = QString::fromUtf8(head.left(head.indexOf('\n') < 0 ? head.size() : head.indexOf('\n'))).trimmed();
        if (logonId.isEmpty()) {
            error = QStringLiteral("the logon file %1 holds no logon ID on its first line").arg(options.logonFile);
            return std::nullopt;
        }
    } else {
        logonId = qEnvironmentVariable("ORBIX_LOGON_ID").trimmed();
        if (logonId.isEmpty()) {
            error = QStringLiteral("--transceiver remote needs --logon-file FILE (or ORBIX_LOGON_ID)");
            return std::nullopt;
        }
    }
    CPipeProfile p;
    p.UserName = options.userName;
    p.LogonID = logonId;
    p.ServerName = options.serverName;
    p.ServerPort = options.serverPort;
    p.Tls = options.tls;
    p.TlsPin = options.pin;
    p.Insecure = options.insecure;
    p.UniqueID = QStringLiteral("orbix-cli");
    return p;
}

std::int32_t PartnerIdIn(const QString &partner, const std::vector<PipeUserPtr> &users, std::int32_t self)
{
    // A leading '#' names a client ID directly: "#12" gives 12, but gives -1 when the rest is not
    // a number or is the caller's own ID; the user list is not consulted.
    if (partner.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const int id = partner.mid(1).toInt(&ok);
        return ok && id != self ? id : -1;
    }
    std::int32_t found = -1;
    int matches = 0;
    for (const PipeUserPtr &u : users) {
        const std::int32_t id = u->ClientID.toInt();
        if (id == self)
            continue;
        const QString &name = u->UserName;
        // A name matches exactly or as a prefix followed by " [". Example: partner "Ann" matches
        // "Ann" and "Ann [desk]" but not "Anna".
        if (name == partner || name.startsWith(partner + QStringLiteral(" ["))) {
            found = id;
            ++matches;
        }
    }
    // A name matched by two or more users gives -1, just like no match.
    return matches == 1 ? found : -1;
}

// The users "window": it chooses at once, as --partner says, and says what the window's boxes
// say when the controller cannot take the choice.
class CliRemoteFront::Users : public IFrmPipeUsers {
public:
    Users(IConsole &console, QString partner) : m_console(console), m_partner(std::move(partner)) {}
    // Set once a choice fails or is refused. It is read by partnerMissing and makes every later
    // Show cancel at once.
    bool missing = false;

    bool Visible() const override { return false; }
    void Show(bool, IOwnerWindow *) override
    {
        m_model.Activated();
        // A choice once refused is not made again: nobody is there to choose another.
        if (missing) {
            m_model.Cancel();
            return;
        }
        const std::int32_t id = PartnerIdIn(m_partner, m_users, m_self);
        int row = -1;
        // The ID is turned into a row of the model's entries; with -1, or an ID not listed, no row
        // matches and the choice fails.
        for (std::size_t i = 0; i < m_model.entries().size(); ++i)
            if (id != -1 && m_model.entries()[i].clientId == id)
                row = int(i);
        m_model.Select(row);
        if (row < 0) {
            missing = true;
            m_model.Cancel();
            tellList(QStringLiteral("orbix-cli: --partner %1 names no single user logged on to the Remote "
                                    "Downloader network.")
                         .arg(PlainOutsideText(m_partner)));
        } else {
            m_model.Connect();
        }
    }
    void Hide() override {}
    bool SelectionPending() const override { return m_model.SelectionPending(); }
    std::int32_t SelectedClientID() const override { return m_model.SelectedClientID(); }
    void SetUserList(const std::vector<PipeUserPtr> &users, std::int32_t exclude) override
    {
        m_users = users;
        m_self = exclude;
        m_model.SetUserList(users, exclude);
    }
    // These refusals are final in the same way as a failed match in Show: the choice is cancelled,
    // missing is set and the list is printed.
    void SelectedUserNotActive() override { refuse(PipeUsersModel::notActiveText(m_model.SelectedText())); }
    void SelectedUserAlreadyPiped() override { refuse(PipeUsersModel::alreadyPipedText(m_model.SelectedText())); }

private:
    void refuse(const QString &text)
    {
        missing = true;
        m_model.Cancel();
        tellList(QStringLiteral("orbix-cli: ") + text);
    }
    void tellList(const QString &headline)
    {
        m_console.err(headline);
        m_console.err(QStringLiteral("Users logged on:"));
        for (const PipeUsersModel::Entry &e : m_model.entries()) {
            bool piped = false;
            // The piped flag is looked up in the user list by matching client ID.
            for (const PipeUserPtr &u : m_users)
                if (u->ClientID.toInt() == e.clientId)
                    piped = u->IsPiped();
            m_console.err(QStringLiteral("  #%1  %2%3")
                              .arg(QString::number(e.clientId), e.text,
                                   piped ? QStringLiteral("  (connected to another user)") : QString()));
        }
    }

    IConsole &m_console;
    QString m_partner;
    PipeUsersModel m_model;
    std::vector<PipeUserPtr> m_users;
    std::int32_t m_self = -1;
};

// The chat "window": lines from the partner and the connection's state on stderr, in the chat
// dialog's words.
class CliRemoteFront::Chat : public IFrmPipeChat, public IRemoteStateable, public IRemoteUserAware {
public:
    Chat(IConsole &console, Host &host) : m_console(console), m_host(host) {}
    // The shared flag outlives this object, so a tell posted to the host that runs after
    // destruction sees false and does nothing.
    ~Chat() override { *m_alive = false; }
    void setEventSource(CPipeController *) override {}
    bool Visible() const override { return false; }
    void Show(bool, IOwnerWindow *) override {}
    void Hide() override {}
    void SubmitChatMessage(const QString &message, const QString &userName) override
    {
        for (const QString &line : m_model.appendedText(message, userName, true).split(QLatin1Char('\n')))
            m_console.err(line);
    }
    void setState(std::int32_t state, bool changed) override
    {
        m_model.setState(state, changed);
        // The line waits until the change is whole: the controller names the partner after it
        // has told the new state.
        if (m_tellPending)
            return;
        // Only one tell is pending at a time: later state changes before it runs only update the
        // model, and the posted tell prints the latest status.
        m_tellPending = true;
        std::shared_ptr<bool> alive = m_alive;
        m_host.post(0.0, [this, alive] {
            if (*alive)
                tell();
        });
    }
    void setLocalClient(const PipeUserPtr &user) override { m_model.setLocalClient(user); }
    void setRemoteClient(const PipeUserPtr &user) override { m_model.setRemoteClient(user); }

private:
    void tell()
    {
        m_tellPending = false;
        // Each new status once: the steps of logging on all say that nobody is connected yet.
        const ChatStatus &status = m_model.status();
        if (status.word == m_shownWord)
            return;
        m_shownWord = status.word;
        m_console.err(QStringLiteral("Remote:") + status.text);
    }

    IConsole &m_console;
    Host &m_host;
    PipeChatModel m_model;
    // Starts at the status word for state 1 with no name, so a status with that word is not
    // printed until a different one has been.
    QString m_shownWord = PipeChatModel::statusFor(1, QString()).word;
    bool m_tellPending = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

CliRemoteFront::CliRemoteFront(IConsole &console, Host &host, const RemoteOptions &options)
    : m_console(console), m_host(host), m_options(options), m_users(std::make_unique<Users>(console, options.partner)),
      m_chat(std::make_unique<Chat>(console, host))
{
}

CliRemoteFront::~CliRemoteFront() = default;

IFrmPipeUsers *CliRemoteFront::usersWindow()
{
    return m_users.get();
}

IFrmPipeChat *CliRemoteFront::chatWindow()
{
    return m_chat.get();
}

bool CliRemoteFront::partnerMissing() const
{
    return m_users->missing;
}

void CliRemoteFront::waitForGrant(CPipeController &controller, const bool *cancel)
{
    // The wait ends when access is granted or the state falls below Piped, and cancel is passed
    // through to it. Only a timeout is reported here, by setting grantTimedOut; the other outcomes
    // are left in the controller's state.
    const WaitResult waited = m_host.waitUntil(
        Deadline::steadyIn(m_host, m_options.grantTimeout),
        [&controller] {
            return controller.state() == CPipeController::PipedWithAccess ||
                   controller.state() < CPipeController::Piped;
        },
        cancel);
    if (waited == WaitResult::TimedOut) {
        m_grantTimedOut = true;
        m_console.err(QStringLiteral("orbix-cli: the partner did not grant access within %1 seconds.")
                          .arg(m_options.grantTimeout));
    }
}

} // namespace orbix::cli
