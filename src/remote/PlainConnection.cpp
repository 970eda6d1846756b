#include "remote/PlainConnection.h"

#include "buildconfig.h"
#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"
#include "remote/CPipeProfile.h"
#include "remote/ProfileStore.h"

#include <QHostAddress>

namespace orbix {

bool IsLoopbackServer(const QString &server)
{
    QString name = server.trimmed().toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name == QLatin1String("localhost"))
        return true;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    QHostAddress address;
    return address.setAddress(name) && address.isLoopback();
}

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

namespace {

// What is decided before anyone is asked; Refused means: not allowed yet.
PlainConnection plainConnectionOf(const CPipeProfile &profile, bool allowed)
{
    if (profile.Tls)
        return PlainConnection::Secure;
    if (IsLoopbackServer(profile.ServerName))
        return PlainConnection::Loopback;
    return allowed ? PlainConnection::Allowed : PlainConnection::Refused;
}

} // namespace

PlainConnection CheckPlainConnection(CPipeProfile &profile, IUserPrompts &prompts, IReportSink &sink,
                                     ProfileStore *store)
{
    PlainConnection result = plainConnectionOf(profile, profile.Insecure);
    if (result == PlainConnection::Refused) {
        MessageBoxRequest question;
        question.text = PlainConnectionQuestion(profile.ServerName);
        question.title = QStringLiteral(ORBIX_APP_TITLE);
        question.buttons = PromptButtons::YesNo;
        question.icon = PromptIcon::Exclamation;
        question.defaultButton = 2; // Enter alone never sends a logon ID in clear
        if (prompts.messageBox(question) != PromptAnswer::Yes)
            return PlainConnection::Refused;
        profile.Insecure = true;
        if (store)
            store->SaveProfile(profile);
        result = PlainConnection::Allowed;
    }
    if (result == PlainConnection::Allowed)
        sink.addLog(PlainConnectionWarning(profile));
    return result;
}

PlainConnection CheckPlainConnection(const CPipeProfile &profile, bool insecureOption, IReportSink &sink)
{
    const PlainConnection result = plainConnectionOf(profile, profile.Insecure || insecureOption);
    if (result == PlainConnection::Allowed)
        sink.addLog(PlainConnectionWarning(profile));
    return result;
}

} // namespace orbix
