/*
 * Decides whether a download may connect without TLS, and says so. PlainConnectionOf ranks TLS
 * first, then a loopback server, then the profile's or the caller's leave. The window's
 * CheckPlainConnection asks once on Refused and keeps a Yes in the profile; the command-line
 * version only decides and logs.
 */
#include "remote/PlainConnection.h"

#include "buildconfig.h"
#include "platform/ReportSink.h"
#include "platform/StreamSocket.h"
#include "platform/UserPrompts.h"
#include "remote/CPipeProfile.h"
#include "remote/ProfileStore.h"

namespace orbix {

QString PlainConnectionSentence(const QString &server)
{
    return QStringLiteral("The connection to ") + server +
           QStringLiteral(" is not encrypted: the logon ID and the Design data travel in clear.");
}

QString PlainConnectionQuestion(const QString &server)
{
    return PlainConnectionSentence(server) + QStringLiteral("  Connect anyway?");
}

QString PlainConnectionWarning(const CPipeProfile &profile)
{
    return QStringLiteral("Warning: the connection to %1 (port %2) is not encrypted.")
        .arg(profile.ServerName)
        .arg(profile.ServerPort);
}

PlainConnection PlainConnectionOf(const QString &server, bool tls, bool allowed)
{
    // Order matters: a TLS profile is Secure even for a loopback server, and a server
    // IsLoopbackHost accepts is never Refused, whatever allowed says.
    if (tls)
        return PlainConnection::Secure;
    if (IsLoopbackHost(server))
        return PlainConnection::Loopback;
    return allowed ? PlainConnection::Allowed : PlainConnection::Refused;
}

PlainConnection PlainConnectionOf(const CPipeProfile &profile, bool allowedAnyway)
{
    return PlainConnectionOf(profile.ServerName, profile.Tls, profile.Insecure || allowedAnyway);
}

PlainConnection CheckPlainConnection(CPipeProfile &profile, IUserPrompts &prompts, IReportSink &sink,
                                     ProfileStore *store)
{
    PlainConnection result = PlainConnectionOf(profile);
    if (result == PlainConnection::Refused) {
        MessageBoxRequest question;
        question.text = PlainConnectionQuestion(profile.ServerName);
        question.title = QStringLiteral(ORBIX_APP_TITLE);
        question.buttons = PromptButtons::YesNo;
        question.icon = PromptIcon::Exclamation;
        question.defaultButton = 2; // Enter alone never sends a logon ID in clear
        // Any answer but Yes, closing the box included, refuses and leaves the profile untouched.
        if (prompts.messageBox(question) != PromptAnswer::Yes)
            return PlainConnection::Refused;
        // The leave is kept in the profile, so the next check of this profile does not ask again.
        profile.Insecure = true;
        if (store)
            store->SaveProfile(profile);
        result = PlainConnection::Allowed;
    }
    // Secure and Loopback connections log nothing; only Allowed does, whether it was allowed
    // before or just now.
    if (result == PlainConnection::Allowed)
        sink.addLog(PlainConnectionWarning(profile));
    return result;
}

PlainConnection CheckPlainConnection(const CPipeProfile &profile, bool insecureOption, IReportSink &sink)
{
    // The option counts only for this call; the profile itself is not changed.
    const PlainConnection result = PlainConnectionOf(profile, insecureOption);
    if (result == PlainConnection::Allowed)
        sink.addLog(PlainConnectionWarning(profile));
    return result;
}

} // namespace orbix
