#pragma once

#include "remote/CPipeFrame.h"
#include "remote/CPipeUser.h"
#include "remote/CTransPipeServer.h"
#include "remote/RemoteWindows.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace orbix {

class CPipeProfile;
class Host;
class IReportSink;

// This client's part in the Remote Downloader network: connects to the Remote Server and logs on,
// keeps the list of logged-on users, lets the user choose a partner, asks for a pipe to it,
// follows the pipe and its bus access, carries chat and information messages, breaks the pipe
// and logs off. It drives the transceiver through frames; the ORBIX bytes travel through the
// same transceiver under the message layer.
//
// States: 1 not connected, 2 connected, 3 logged on, 4 in a pipe (bus access not heard yet),
// 5 in a pipe without bus access, 6 in a pipe with bus access.
class CPipeController : public QObject {
    Q_OBJECT
public:
    enum State : std::int32_t {
        NotConnected = 1,
        Connected = 2,
        LoggedOn = 3,
        Piped = 4,
        PipedWithoutAccess = 5,
        PipedWithAccess = 6,
    };

    CPipeController(Host &host, CTransPipeServer *transceiver, QObject *parent = nullptr);
    ~CPipeController() override;

    CTransPipeServer *transceiver() const { return m_trans; }
    // Ends the controller's waits when set (the download's cancel flag); null: nothing does.
    void SetCancelFlag(const bool *flag) { m_cancel = flag; }
    // Where lines for the user go ("An unexpected connection ... was refused."), may be empty.
    void SetMessageSink(std::function<void(const QString &)> sink) { m_message = std::move(sink); }
    // Where frames that are dropped are logged (may be null).
    void SetLog(IReportSink *log) { m_log = log; }
    // A controller that downloads breaks a pipe it did not ask for at once.
    void SetDownloading(bool downloading) { m_downloading = downloading; }

    std::int32_t state() const { return m_state; }
    bool IsConnected() const { return m_state >= Connected; }
    bool IsLoggedOn() const { return m_state >= LoggedOn; }
    bool IsPiped() const { return m_state >= Piped; }
    bool IsPipedBusAccessHeard() const { return m_state >= PipedWithoutAccess; }
    bool IsPipedWithoutBusAccess() const { return m_state == PipedWithoutAccess; }
    bool IsPipedWithBusAccess() const { return m_state >= PipedWithAccess; }
    std::int32_t MyClientID() const { return m_myId; }
    std::int32_t PartnerClientID() const { return m_partnerId; }
    // The partner's name for messages: the list's name when the list holds the partner.
    QString PartnerName() const;

    PipeUserPtr ActiveUser(std::int32_t clientId) const;
    PipeUserPtr UserSelf() const;
    PipeUserPtr UserPipedTo() const;
    bool UserListReceived() const { return m_userListReceived; }
    // Copies of the users, in the order the Remote Server listed them.
    std::vector<PipeUserPtr> UserList() const;

    IFrmPipeChat *ChatDialog() const { return m_chat; }
    void SetChatDialog(IFrmPipeChat *chat);
    void SubmitStateableForm(IRemoteStateable *window);
    void SubmitUserAwareForm(IRemoteUserAware *window);
    // A window that goes away leaves the registers.
    void WithdrawStateableForm(IRemoteStateable *window);
    void WithdrawUserAwareForm(IRemoteUserAware *window);

    void ConnectAndLogOn(const QString &serverName, std::int32_t serverPort, const QString &logonId,
                         const QString &userName);
    void DisconnectAndLogOff();
    PipeUserPtr ChooseTargetUser(IFrmPipeUsers *usersWnd, IOwnerWindow *ownerWnd);
    void PipeToUser(const PipeUserPtr &target);
    void BreakPipe();
    void RequestBusAccess() {}
    bool DoConnectionProcess(const CPipeProfile &profile, IFrmPipeUsers *usersWnd, IOwnerWindow *ownerWnd);
    void SendInfoMessage(const QString &text);

    // The chat window's requests.
    void SendChatMessage(const QString &text);
    void Disconnect() { DisconnectAndLogOff(); }

signals:
    void UserListChanged();
    void UnexpectedPipe(const QString &userName, std::int32_t clientId);
    void UnexpectedPipeBreak(const QString &userName, std::int32_t clientId);

private:
    void changeState(std::int32_t newState);
    void setSelf(std::int32_t id, const QString &name);
    void setPartner(std::int32_t id, const QString &name);
    void forgetIdentity();
    void markPiped(std::int32_t id, bool piped);
    void sendLogon();
    void onPortOpened();
    void onPortClosed();
    void onFrame(const CPipeFrame &frame);
    void takeUserList(const CPipeFrame &frame);
    // Waits with events running; true when the condition held.
    bool waitFor(double seconds, const std::function<bool()> &condition);
    void dropped(const QString &why);

    Host &m_host;
    QPointer<CTransPipeServer> m_trans;
    const bool *m_cancel = nullptr;
    std::function<void(const QString &)> m_message;
    IReportSink *m_log = nullptr;
    bool m_downloading = false;

    std::int32_t m_state = NotConnected;
    std::int32_t m_myId = 0;
    QString m_myName;
    std::int32_t m_partnerId = 0;
    QString m_partnerName;
    std::int32_t m_requestedTarget = 0;
    bool m_breakRequested = false;
    bool m_userListReceived = false;
    QString m_logonId;
    QString m_logonUserName;

    std::vector<PipeUserPtr> m_users;  // the controller's own
    std::vector<PipeUserPtr> m_copies; // what ActiveUser and the others read
    IFrmPipeChat *m_chat = nullptr;
    std::vector<IRemoteStateable *> m_stateables;
    std::vector<IRemoteUserAware *> m_userAware;
};

} // namespace orbix
