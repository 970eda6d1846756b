/*
 * Runs this client's side of the Remote Server network by turning received frames into state and
 * turning blocking requests into sent frames plus waits. The constructor routes the transceiver's
 * port and frame signals into onPortOpened, onPortClosed and onFrame, and those handlers are the
 * only places that learn the client's ID, the partner, the user list and bus access.
 * ConnectAndLogOn, ChooseTargetUser and PipeToUser send a frame, then wait with events running
 * until a handler has changed m_state or the user list, and raise a comms error when the wait runs
 * out. DoConnectionProcess calls them in that order: log on, choose, pipe. Each state change, and
 * each change of self or partner, is pushed to every registered window.
 */
#include "remote/CPipeController.h"

#include "platform/CommsError.h"
#include "platform/HandlerGuard.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "remote/CPipeProfile.h"
#include "remote/CTransPipeServer.h"

#include <algorithm>

namespace orbix {

namespace {
constexpr const char *Class = "CPipeController";
// Timeouts in seconds: a first short wait after opening the port before the logon is sent again,
// then the logon, user list, pipe request and socket close waits.
constexpr double kLogonRepeatSeconds = 1.0;
constexpr double kLogonSeconds = 2.0;
constexpr double kUserListSeconds = 2.0;
constexpr double kPipeSeconds = 3.0;
constexpr double kCloseSeconds = 5.0;
// A wait for the user (a modal window) rechecks this often; it has no time limit of its own.
constexpr double kUserWaitSlice = 3600.0;

// Builds a message ending in the network's name: remoteNetwork("cannot connect to the Remote ")
// gives "cannot connect to the Remote Downloader network".
QString remoteNetwork(const char *lead)
{
    return QString::fromLatin1(lead) + QStringLiteral("Downloader") + QStringLiteral(" network");
}

// Linear search that returns the first user whose key matches, or null when none does.
PipeUserPtr findIn(const std::vector<PipeUserPtr> &list, const QString &key)
{
    const auto it = std::find_if(list.begin(), list.end(), [&key](const PipeUserPtr &u) { return u->key() == key; });
    return it != list.end() ? *it : nullptr;
}
} // namespace

// A null transceiver leaves the controller unconnected to any signal. Each handler runs inside
// Guarded under its own name.
CPipeController::CPipeController(Host &host, CTransPipeServer *transceiver, QObject *parent)
    : QObject(parent), m_host(host), m_trans(transceiver)
{
    if (!transceiver)
        return;
    connect(transceiver, &ITransceiver::PortOpened, this,
            [this] { Guarded("Transceiver_PortOpened", [this] { onPortOpened(); }); });
    connect(transceiver, &ITransceiver::PortClosed, this,
            [this] { Guarded("Transceiver_PortClosed", [this] { onPortClosed(); }); });
    connect(transceiver, &CTransPipeServer::RemoteFrameReceived, this, [this](const CPipeFrame &frame) {
        Guarded("Transceiver_RemoteFrameReceived", [this, &frame] { onFrame(frame); });
    });
}

// Exceptions from logging off are swallowed so the destructor never throws. The chat window is
// then detached so it no longer refers to this controller.
CPipeController::~CPipeController()
{
    try {
        DisconnectAndLogOff();
    } catch (...) {
    }
    if (m_chat)
        m_chat->setEventSource(nullptr);
}

QString CPipeController::PartnerName() const
{
    const PipeUserPtr partner = UserPipedTo();
    // Falls back to the name taken from the PipeMade frame when the user list does not hold the
    // partner.
    return partner ? partner->UserName : m_partnerName;
}

PipeUserPtr CPipeController::ActiveUser(std::int32_t clientId) const
{
    // Users are looked up under "ID" plus the number, so client 42 is found under "ID42".
    return findIn(m_copies, QStringLiteral("ID") + QString::number(clientId));
}

PipeUserPtr CPipeController::UserSelf() const
{
    return IsLoggedOn() ? ActiveUser(m_myId) : nullptr;
}

PipeUserPtr CPipeController::UserPipedTo() const
{
    return IsPiped() ? ActiveUser(m_partnerId) : nullptr;
}

std::vector<PipeUserPtr> CPipeController::UserList() const
{
    std::vector<PipeUserPtr> out;
    out.reserve(m_copies.size());
    for (const PipeUserPtr &u : m_copies)
        out.push_back(u->GetCopy());
    return out;
}

// The old chat window is detached only when a different one replaces it. The new one gets this
// controller as its event source, and if it is state-aware or user-aware it is registered and
// given the current values at once.
void CPipeController::SetChatDialog(IFrmPipeChat *chat)
{
    if (m_chat && m_chat != chat)
        m_chat->setEventSource(nullptr);
    m_chat = chat;
    if (!chat)
        return;
    chat->setEventSource(this);
    if (auto *aware = dynamic_cast<IRemoteUserAware *>(chat))
        SubmitUserAwareForm(aware);
    if (auto *stateable = dynamic_cast<IRemoteStateable *>(chat))
        SubmitStateableForm(stateable);
}

void CPipeController::SubmitStateableForm(IRemoteStateable *window)
{
    if (!window)
        return;
    // A window registered twice is kept once. It is sent the current state with changed false, so
    // it learns the state without being told of a change.
    if (std::find(m_stateables.begin(), m_stateables.end(), window) == m_stateables.end())
        m_stateables.push_back(window);
    window->setState(m_state, false);
}

void CPipeController::SubmitUserAwareForm(IRemoteUserAware *window)
{
    if (!window)
        return;
    if (std::find(m_userAware.begin(), m_userAware.end(), window) == m_userAware.end())
        m_userAware.push_back(window);
    window->setLocalClient(UserSelf());
    window->setRemoteClient(UserPipedTo());
}

void CPipeController::WithdrawStateableForm(IRemoteStateable *window)
{
    // std::erase removes every entry equal to the window; a window that was never registered
    // changes nothing.
    std::erase(m_stateables, window);
}

void CPipeController::WithdrawUserAwareForm(IRemoteUserAware *window)
{
    std::erase(m_userAware, window);
}

void CPipeController::changeState(std::int32_t newState)
{
    // Windows are told even when the state is unchanged, with changed false.
    const bool changed = newState != m_state;
    m_state = newState;
    // Dropping off the network clears the list flag, so ChooseTargetUser waits for a fresh list
    // after the next logon.
    if (m_state == NotConnected)
        m_userListReceived = false;
    if (m_state >= Piped)
        markPiped(m_myId, true);
    else
        m_breakRequested = false;
    // Iterates over a copy so a window may withdraw itself inside setState without breaking the
    // loop.
    const std::vector<IRemoteStateable *> windows = m_stateables;
    for (IRemoteStateable *w : windows)
        w->setState(m_state, changed);
}

void CPipeController::markPiped(std::int32_t id, bool piped)
{
    // The entry is updated in both lists. An id that is not listed, such as -1, marks nothing.
    const QString key = QStringLiteral("ID") + QString::number(id);
    if (const PipeUserPtr u = findIn(m_users, key))
        u->setPiped(piped);
    if (const PipeUserPtr u = findIn(m_copies, key))
        u->setPiped(piped);
}

void CPipeController::setSelf(std::int32_t id, const QString &name)
{
    // Nothing is done, and no window is told, when both id and name are unchanged.
    if (id == m_myId && name == m_myName)
        return;
    m_myId = id;
    m_myName = name;
    const bool loggedOn = id != -1;
    // The state rises to LoggedOn only from below it and falls to Connected only from LoggedOn or
    // above. So a piped client whose id is set again stays piped.
    if (loggedOn && m_state < LoggedOn)
        changeState(LoggedOn);
    else if (!loggedOn && m_state >= LoggedOn)
        changeState(Connected);
    PipeUserPtr self = UserSelf();
    // Before the user list arrives, a user object is built from the id and name so windows still
    // see a local client. With id -1 they are given null.
    if (!self && id != -1) {
        self = std::make_shared<CPipeUser>();
        self->ClientID = QString::number(id);
        self->UserName = name;
        self->setPiped(m_state >= Piped);
    }
    const std::vector<IRemoteUserAware *> windows = m_userAware;
    for (IRemoteUserAware *w : windows)
        w->setLocalClient(self);
}

void CPipeController::setPartner(std::int32_t id, const QString &name)
{
    if (id == m_partnerId && name == m_partnerName)
        return;
    m_partnerId = id;
    m_partnerName = name;
    const bool piped = id != -1;
    markPiped(id, piped);
    if (piped && m_state < Piped) {
        changeState(Piped);
    } else if (!piped) {
        // With no partner, no pipe counts as requested any more, so a later PipeMade is unexpected
        // unless PipeToUser asks again.
        m_requestedTarget = -1;
        if (m_state >= Piped)
            changeState(LoggedOn);
    }
    PipeUserPtr partner = UserPipedTo();
    if (!partner && piped) {
        partner = std::make_shared<CPipeUser>();
        partner->ClientID = QString::number(id);
        partner->UserName = name;
        partner->setPiped(true);
    }
    const std::vector<IRemoteUserAware *> windows = m_userAware;
    for (IRemoteUserAware *w : windows)
        w->setRemoteClient(partner);
}

void CPipeController::sendLogon()
{
    m_trans->sendFrame(pipe::Logon, pipe::LogonRecord(m_logonId, m_logonUserName));
}

void CPipeController::onPortOpened()
{
    changeState(Connected);
    // The logon goes out only when ConnectAndLogOn has stored both the ID and the user name.
    if (!m_logonId.isEmpty() && !m_logonUserName.isEmpty())
        sendLogon();
}

void CPipeController::onPortClosed()
{
    m_userListReceived = false;
    changeState(NotConnected);
    forgetIdentity();
}

void CPipeController::forgetIdentity()
{
    // Off the network nobody is this client or its partner: the next logon takes its ID afresh,
    // even when the Remote Server hands out the same one again.
    setPartner(-1, QString());
    // It is called after the state is already NotConnected, so neither setter changes the state.
    // They only clear the IDs and tell the windows.
    setSelf(-1, QString());
}

void CPipeController::dropped(const QString &why)
{
    if (m_log)
        m_log->addLog(why);
}

void CPipeController::takeUserList(const CPipeFrame &frame)
{
    // The flag is set even for a malformed list so that waits in ChooseTargetUser end. A list
    // whose size is not a whole number of records leaves the old list in place.
    m_userListReceived = true;
    if (frame.frameSize() % pipe::kUserRecordBytes != 0)
        return;
    m_users.clear();
    m_copies.clear();
    CPipeFrame f = frame;
    // Each record holds the client number at 0, a 15-character IP at 4, the name at 19 and 10 flag
    // characters at 69. A list of three users is three times kUserRecordBytes long.
    for (int at = 0; at < frame.frameSize(); at += pipe::kUserRecordBytes) {
        auto user = std::make_shared<CPipeUser>();
        user->ClientID = QString::number(f.GetDataLong(at).value_or(-1));
        user->ClientIP = f.GetDataString(at + 4, 15);
        user->UserName = f.GetDataString(at + 19, pipe::kNameWidth).trimmed();
        user->userFlags = f.GetDataString(at + 69, 10);
        // When a client appears twice, the first entry is kept and the later one is logged and
        // dropped.
        if (findIn(m_users, user->key())) {
            dropped(QStringLiteral("Remote user list: a second entry for client %1 ('%2') was dropped.")
                        .arg(user->ClientID, user->UserName));
            continue;
        }
        m_users.push_back(user);
        m_copies.push_back(user->GetCopy());
    }
    // Who is in a pipe on this side is known here before the Remote Server's list says so.
    if (m_state >= Piped) {
        markPiped(m_myId, true);
        markPiped(m_partnerId, true);
    }
    emit UserListChanged();
}

void CPipeController::onFrame(const CPipeFrame &received)
{
    CPipeFrame frame = received;
    switch (frame.frameType()) {
    case pipe::LogonAccepted: {
        // A frame too short for the ID gives -1, which leaves the client logged off. The name is
        // the one sent in the logon.
        const std::int32_t id = frame.GetDataLong(0).value_or(-1);
        setSelf(id, m_logonUserName);
        setPartner(-1, QString());
        // A new logon starts with no partner and asks for the user list straight away.
        m_trans->sendFrame(pipe::UserListRequest);
        break;
    }
    case pipe::UserList: takeUserList(frame); break;
    case pipe::PipeMade: {
        const std::int32_t id = frame.GetDataLong(0).value_or(-1);
        const QString name = frame.GetDataString(4, pipe::kNameWidth).trimmed();
        // The partner is taken even when it was not asked for. While downloading, such a pipe is
        // broken at once and the user is told.
        setPartner(id, name);
        if (id != m_requestedTarget) {
            emit UnexpectedPipe(name, id);
            if (m_downloading) {
                BreakPipe();
                if (m_message)
                    m_message(QStringLiteral("An unexpected connection from '") + name +
                              QStringLiteral("' was refused."));
            }
        }
        break;
    }
    case pipe::PipeBroken: {
        const std::int32_t id = frame.GetDataLong(0).value_or(-1);
        const QString name = frame.GetDataString(4, pipe::kNameWidth).trimmed();
        // A break for anyone other than the current partner, or a break while there is no partner,
        // is ignored.
        if (id != m_partnerId || m_partnerId == -1)
            break;
        // Read before setPartner, because setPartner drops the state to LoggedOn and changeState
        // then clears m_breakRequested.
        const bool asked = m_breakRequested;
        setPartner(-1, QString());
        if (!asked) {
            // Logging off waits for the socket to close: it runs once this handler has returned.
            QPointer<CPipeController> self = this;
            // The QPointer drops the posted work if the controller is gone before it runs. It is
            // checked again before the signal in case logging off destroyed the controller.
            m_host.post(0.0, [self, name, id] {
                if (!self)
                    return;
                Guarded("CPipeController_UnexpectedPipeBreak", [&] { self->DisconnectAndLogOff(); });
                if (self)
                    emit self->UnexpectedPipeBreak(name, id);
            });
        }
        break;
    }
    case pipe::Chat:
        if (m_chat)
            m_chat->SubmitChatMessage(QString::fromLatin1(frame.frameData()), PartnerName());
        break;
    // Only asks again; the list is replaced when the UserList frame that answers arrives.
    case pipe::UserListChanged: m_trans->sendFrame(pipe::UserListRequest); break;
    case pipe::BusAccess:
        // Bus access counts only while piped, and whether it was granted is read from the
        // transceiver's transmit side.
        if (IsPiped())
            changeState(m_trans->PortOpenForTx() ? PipedWithAccess : PipedWithoutAccess);
        break;
    default: break;
    }
}

bool CPipeController::waitFor(double seconds, const std::function<bool()> &condition)
{
    // The cancel flag ends the wait early. A timeout or a cancel both give false.
    return m_host.waitUntil(Deadline::in(m_host, seconds), condition, m_cancel) == WaitResult::Met;
}

void CPipeController::ConnectAndLogOn(const QString &serverName, std::int32_t serverPort, const QString &logonId,
                                      const QString &userName)
{
    const QString source = errorSource(Class, "ConnectAndLogOn");
    // The credentials are kept only while logged off, so a second call while logged on cannot
    // change the logged-on identity.
    if (!IsLoggedOn()) {
        m_logonId = logonId;
        m_logonUserName = userName;
    }
    if (IsConnected()) {
        if (m_trans->ServerName() != serverName || m_trans->ServerPort() != serverPort)
            raiseCommsError(err::PortAlreadyOpen, QStringLiteral("cannot connect to a different remote Server/Port"),
                            source);
    } else {
        try {
            m_trans->SetServerName(serverName);
            m_trans->SetServerPort(serverPort);
            // Opening the port leads onPortOpened to send the logon with the credentials stored
            // above, so they must be stored before the port opens.
            m_trans->SetPortOpen(true);
        } catch (const CommsError &e) {
            raiseCommsError(e.reraisedFrom(source));
        }
        waitFor(kLogonRepeatSeconds, [this] { return IsLoggedOn(); });
    }
    // When the first short wait did not see a logon, the logon is sent again and given up to two
    // more seconds.
    if (IsConnected() && !IsLoggedOn())
        sendLogon();
    if (!waitFor(kLogonSeconds, [this] { return IsLoggedOn(); }))
        raiseCommsError(0x80040241, remoteNetwork("cannot connect to the Remote "), source);
}

void CPipeController::DisconnectAndLogOff()
{
    if (!m_trans)
        return;
    // The pipe is broken before logging off. The logoff frame is sent only while the port is open.
    BreakPipe();
    if (IsLoggedOn() && m_trans->socket() && m_trans->PortOpen())
        m_trans->sendFrame(pipe::Logoff, pipe::Long(m_myId));
    if (m_trans->socket()) {
        m_trans->SetPortOpen(false);
        // Waits at most five seconds for the close. The state below is forced to NotConnected
        // whether or not the close was heard.
        m_host.waitUntil(Deadline::in(m_host, kCloseSeconds), [this] { return !m_trans || !m_trans->PortOpen(); });
    }
    changeState(NotConnected);
    forgetIdentity();
}

PipeUserPtr CPipeController::ChooseTargetUser(IFrmPipeUsers *usersWnd, IOwnerWindow *ownerWnd)
{
    const QString source = errorSource(Class, "ChooseTargetUser");
    if (!IsLoggedOn())
        raiseCommsError(0x80040242, QStringLiteral("cannot choose a target remote User"), source);
    if (!waitFor(kUserListSeconds, [this] { return m_userListReceived; }))
        raiseCommsError(0x80040243, remoteNetwork("cannot connect to the Remote "), source);
    // At least two users are needed: this client and someone to choose.
    if (m_copies.size() < 2)
        raiseCommsError(0x80040244, QStringLiteral("cannot connect to a remote User"), source);
    if (!usersWnd)
        raiseCommsError(0x80040246, QStringLiteral("cannot choose a target remote User"), source);
    if (auto *stateable = dynamic_cast<IRemoteStateable *>(usersWnd))
        SubmitStateableForm(stateable);
    // Each pass refills the window with the latest list. Without an owner window the window is
    // shown modeless and the loop waits for a selection; with one it is shown modal and the loop
    // waits until it is hidden.
    for (;;) {
        if (usersWnd->Visible())
            usersWnd->Hide();
        usersWnd->SetUserList(UserList(), m_myId);
        if (!ownerWnd) {
            usersWnd->Show(false, nullptr);
            // Each slice ends on cancel too, so the loop condition rechecks the flag.
            while (usersWnd->SelectionPending() && !(m_cancel && *m_cancel))
                waitFor(kUserWaitSlice, [usersWnd] { return !usersWnd->SelectionPending(); });
        } else {
            usersWnd->Show(true, ownerWnd);
            while (usersWnd->Visible() && !(m_cancel && *m_cancel))
                waitFor(kUserWaitSlice, [usersWnd] { return !usersWnd->Visible(); });
        }
        if (m_cancel && *m_cancel) {
            if (usersWnd->Visible())
                usersWnd->Hide();
            return nullptr;
        }
        const std::int32_t chosen = usersWnd->SelectedClientID();
        // -1 means no user was chosen. The caller then gets null, just as for a cancel.
        if (chosen == -1)
            return nullptr;
        PipeUserPtr user = ActiveUser(chosen);
        // A user who logged off or was piped meanwhile is reported to the window, and the choice
        // is offered again.
        if (!user) {
            usersWnd->SelectedUserNotActive();
            continue;
        }
        if (user->IsPiped()) {
            usersWnd->SelectedUserAlreadyPiped();
            continue;
        }
        return user;
    }
}

void CPipeController::PipeToUser(const PipeUserPtr &target)
{
    const QString source = errorSource(Class, "PipeToUser");
    if (!IsLoggedOn())
        raiseCommsError(0x80040242, QStringLiteral("cannot choose a target remote User"), source);
    if (IsPiped())
        raiseCommsError(0x80040247, QStringLiteral("you cannot connect to any other remote Users at this time"),
                        source);
    if (!target)
        raiseCommsError(0x80040245, remoteNetwork("the User is not currently logged on to the Remote "), source);
    if (target->IsPiped())
        raiseCommsError(0x80040248,
                        QStringLiteral("your request to connect to '") + target->UserName +
                            QStringLiteral("' cannot be granted"),
                        source);
    // Set before the request goes out so that the PipeMade answer from this target is not treated
    // as unexpected.
    m_requestedTarget = target->ClientID.toInt();
    m_trans->sendFrame(pipe::PipeRequest, pipe::Long(m_requestedTarget));
    if (!waitFor(kPipeSeconds, [this] { return IsPiped(); })) {
        // After a timeout, a break is sent to withdraw the request if the port is still open,
        // before the error is raised.
        if (m_trans->PortOpen())
            m_trans->sendFrame(pipe::PipeBreak, pipe::Long(m_requestedTarget));
        raiseCommsError(0x80040249, QStringLiteral("cannot connect to '") + target->UserName + QStringLiteral("'"),
                        source);
    }
}

void CPipeController::BreakPipe()
{
    if (!IsPiped() || !m_trans || !m_trans->socket() || !m_trans->PortOpen())
        return;
    // Marks the coming PipeBroken as asked for, so onFrame does not log off or signal an
    // unexpected break.
    m_breakRequested = true;
    m_trans->sendFrame(pipe::PipeBreak, pipe::Long(m_partnerId));
}

bool CPipeController::DoConnectionProcess(const CPipeProfile &profile, IFrmPipeUsers *usersWnd, IOwnerWindow *ownerWnd)
{
    if (!IsLoggedOn())
        ConnectAndLogOn(profile.ServerName, profile.ServerPort, profile.LogonID, profile.UserName);
    const PipeUserPtr chosen = ChooseTargetUser(usersWnd, ownerWnd);
    // When no user is chosen or the choice is cancelled, the client logs off and the call reports
    // false.
    if (!chosen) {
        DisconnectAndLogOff();
        return false;
    }
    PipeToUser(chosen);
    if (m_chat)
        m_chat->Show(false, nullptr);
    return IsPiped();
}

void CPipeController::SendInfoMessage(const QString &text)
{
    // An info text never needs a second frame: it is cut to what one frame carries.
    m_trans->sendFrame(pipe::InfoMessage, pipe::Text(text.left(pipe::kMaxData)));
}

void CPipeController::SendChatMessage(const QString &text)
{
    // Outside a pipe the text is dropped without a word. Inside one it is cut to
    // kMaxChatCharacters.
    if (IsPiped())
        m_trans->sendFrame(pipe::Chat, pipe::Text(text.left(pipe::kMaxChatCharacters)));
}

} // namespace orbix
