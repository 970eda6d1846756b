/*
 * Makes the Remote Downloader a transport. The constructor ties the pipe transceiver and the
 * controller built on it to the log. connect checks the profile and its plain-connection rule,
 * attaches a new socket, runs the controller's connection process, forwards shown messages to the
 * partner and waits for the grant, ending as opened, cancelled, refused or not opened. Order
 * matters throughout: a socket is detached before it is replaced, and the forwarder, which holds
 * the bare controller pointer, is removed before the controller logs off or is destroyed.
 */
#include "remote/RemoteTransport.h"

#include "comms/ORBXComms.h"
#include "platform/Host.h"
#include "platform/QtStreamSocket.h"
#include "platform/ReportSink.h"
#include "remote/CPipeProfile.h"
#include "remote/PlainConnection.h"
#include "remote/RemoteFront.h"

namespace orbix {

namespace remotetext {
QString WaitingFor(const QString &partner)
{
    return QStringLiteral("Waiting for '") + partner + QStringLiteral("' to accept the connection...");
}

QString Granted(const QString &partner)
{
    return QStringLiteral("'") + partner + QStringLiteral("' has granted access to the ORBIX network.");
}

} // namespace remotetext

PlainConnection IRemoteFront::checkPlainConnection(CPipeProfile &profile, IReportSink &log)
{
    return CheckPlainConnection(profile, false, log);
}

void WaitWhileChatShown(Host &host, IFrmPipeChat *chat, IOwnerWindow *owner, const bool *cancel)
{
    if (!chat)
        return;
    chat->Show(true, owner);
    // A modal show is a wait on the host: it has no time limit of its own.
    while (chat->Visible() && !(cancel && *cancel))
        host.waitUntil(
            Deadline::steadyIn(host, 3600.0), [chat] { return !chat->Visible(); }, cancel);
    // A cancel ends the loop while the window may still be shown, so it is hidden here.
    if (chat->Visible())
        chat->Hide();
}

RemoteTransport::RemoteTransport(const TransportServices &services)
    : m_services(services), m_trans(std::make_unique<CTransPipeServer>(*services.host)),
      m_controller(std::make_unique<CPipeController>(*services.host, m_trans.get()))
{
    m_trans->SetLog(services.sink);
    m_controller->SetLog(services.sink);
    m_controller->SetDownloading(true);
}

RemoteTransport::~RemoteTransport()
{
    // The forwarder holds a bare pointer to the controller, so it must be removed before the
    // controller is destroyed.
    stopForwarding();
    if (m_services.remoteFront)
        m_services.remoteFront->controllerChanged(nullptr);
    // The controller logs off while the socket still exists.
    m_controller.reset();
    // m_socket is destroyed before m_trans (reverse member order), so the transceiver must let go
    // of it first.
    m_trans->AttachSocket(nullptr);
}

void RemoteTransport::stopForwarding()
{
    if (m_services.setRemoteMessageForwarder)
        m_services.setRemoteMessageForwarder({});
}

ConnectResult RemoteTransport::refuse(const QString &why)
{
    ConnectResult r;
    r.kind = ConnectResult::Refused;
    r.message = why;
    return r;
}

ConnectResult RemoteTransport::connect(ORBXComms &comms, const ConnectRequest &request)
{
    const auto say = [&request](const QString &line) {
        if (request.message)
            request.message(line);
    };
    // An invalid profile is refused before any socket exists.
    if (!request.remoteProfile || request.remoteProfile->Validate() != 0)
        return refuse(QStringLiteral("No usable Remote Downloader connection profile is chosen."));
    // A copy: the front end may keep the user's leave for a plain connection in it.
    CPipeProfile chosen = *request.remoteProfile;
    // This points at the copy, so any answer the front end stores in it is seen by the reads
    // below.
    const CPipeProfile *profile = &chosen;
    IRemoteFront *front = m_services.remoteFront;
    NullReportSink noLog;
    IReportSink &log = m_services.sink ? *m_services.sink : static_cast<IReportSink &>(noLog);
    if ((front ? front->checkPlainConnection(chosen, log) : CheckPlainConnection(chosen, false, log)) ==
        PlainConnection::Refused) {
        // Without a front end nobody could have been asked, so this is a refusal naming the
        // server; with one, the user declined.
        if (!front)
            return refuse(PlainConnectionSentence(chosen.ServerName));
        // The user said No: nothing was sent.
        say(QString::fromLatin1(remotetext::Cancelled));
        return ConnectResult::cancelled();
    }

    say(QString::fromLatin1(remotetext::Connecting));
    StreamSecurity security;
    security.tls = profile->Tls;
    security.pinSha256 = profile->TlsPin;
    // Detaching first means that assigning m_socket, which destroys the old socket, never leaves
    // the transceiver pointing at it.
    m_trans->AttachSocket(nullptr);
    // A factory from the services builds the socket when one is given; otherwise a QtStreamSocket
    // with the same security is used.
    m_socket = m_services.makeStreamSocket ? m_services.makeStreamSocket(security)
                                           : std::make_unique<QtStreamSocket>(security);
    m_trans->AttachSocket(m_socket.get());
    m_controller->SetCancelFlag(comms.CancelFlag());
    m_controller->SetMessageSink(request.message);

    if (front)
        front->controllerChanged(m_controller.get());
    m_controller->SetChatDialog(front ? front->chatWindow() : nullptr);
    bool piped = false;
    try {
        piped = m_controller->DoConnectionProcess(*profile, front ? front->usersWindow() : nullptr,
                                                  front ? front->ownerWindow() : nullptr);
    } catch (const CommsError &e) {
        // On a cancel, the error counts as the user's cancel, and no log-off is tried.
        if (comms.Cancelled())
            return ConnectResult::cancelled();
        try {
            m_controller->DisconnectAndLogOff();
        } catch (const CommsError &) {
        }
        ConnectResult r;
        r.kind = ConnectResult::NotOpened;
        r.error = e;
        r.systemReason = describeCommsError(e);
        // The socket's own error text is appended after two spaces when it has one.
        if (m_socket && !m_socket->errorString().isEmpty())
            r.systemReason += QStringLiteral("  ") + m_socket->errorString();
        return r;
    }
    // A false result without an exception is treated as a cancel.
    if (!piped) {
        say(QString::fromLatin1(remotetext::Cancelled));
        return ConnectResult::cancelled();
    }
    const QString partner = m_controller->PartnerName();
    // From here every message shown goes to the partner as well.
    if (m_services.setRemoteMessageForwarder) {
        CPipeController *controller = m_controller.get();
        m_services.setRemoteMessageForwarder([controller](const QString &text) { controller->SendInfoMessage(text); });
    }
    say(remotetext::WaitingFor(partner));
    // Without a front end nothing waits, so the grant is checked at once.
    if (front)
        front->waitForGrant(*m_controller, comms.CancelFlag());
    if (m_controller->IsPipedWithBusAccess()) {
        say(remotetext::Granted(partner));
        return ConnectResult::opened();
    }
    say(QString::fromLatin1(remotetext::Cancelled));
    stopForwarding();
    // Errors while logging off are ignored so that the cancel or refusal below is still returned.
    try {
        m_controller->DisconnectAndLogOff();
    } catch (const CommsError &) {
    }
    if (comms.Cancelled())
        return ConnectResult::cancelled();
    ConnectResult r;
    r.kind = ConnectResult::Refused;
    r.message = QStringLiteral("'") + partner + QStringLiteral("' has not granted access to the ORBIX network.");
    return r;
}

void RemoteTransport::close(ORBXComms &comms)
{
    stopForwarding();
    // The partner learns of the end from frames: the pipe is broken and this client logs off.
    m_controller->DisconnectAndLogOff();
    comms.ClosePort();
}

} // namespace orbix
