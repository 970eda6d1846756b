/*
 * Keeps what the pipe chat dialog shows. setState stores a connection state and rebuilds the
 * status through statusFor, and tick animates the waiting text. setRemoteClient rebuilds the
 * status again so that the remote name appears in it. Each chat line is built by entryText, with
 * its time from the clock set by setClock or from the system locale.
 */
#include "remote/PipeChatModel.h"

#include "platform/LongTime.h"
#include "platform/OutsideText.h"

#include <QLocale>
#include <QTime>

namespace orbix {

namespace {

const QString Dots = QStringLiteral(" . . .");

} // namespace

ChatStatus PipeChatModel::statusFor(std::int32_t state, const QString &remoteName)
{
    const QString name = remoteName.isEmpty() ? QStringLiteral("remote User") : remoteName;
    // States are ranked, not matched exactly: 6 and above is Granted, 5 is Denied, 4 is Waiting,
    // and anything below 4, including 0 or a negative value, is UnPiped. Only Waiting runs the
    // wait timer; Denied and Waiting both make closing ask first.
    if (state >= 6)
        return {QStringLiteral("Granted"),
                QStringLiteral(" ") + name + QStringLiteral(" has granted access to Remote Network."), false, true,
                false};
    if (state == 5)
        return {QStringLiteral("Denied"),
                QStringLiteral(" ") + name + QStringLiteral(" has denied access to Remote Network."), true, true,
                false};
    if (state == 4)
        return {QStringLiteral("Waiting"),
                QStringLiteral(" Waiting for ") + name + QStringLiteral(" to accept the connection") + Dots, true, true,
                true};
    return {QStringLiteral("UnPiped"), QStringLiteral(" No remote user is currently connected."), false, false, false};
}

QString PipeChatModel::nextWaitText(const QString &text)
{
    // Dropping the last four characters of " . . ." leaves " .", so "Waiting . . ." becomes
    // "Waiting ." and the next two ticks grow it back.
    if (text.endsWith(Dots))
        return text.left(text.size() - 4);
    return text + QStringLiteral(" .");
}

QString PipeChatModel::entryText(const QString &message, const QString &userName, const QString &time)
{
    QString text = message;
    // Everything from the first NUL on is dropped before trimming, so "hi \0junk" becomes "hi".
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return QStringLiteral("[") + PlainOutsideText(userName) + QStringLiteral(": ") + time + QStringLiteral("]\n") +
           PlainOutsideText(text.trimmed());
}

QString PipeChatModel::longTimeText()
{
    const QLocale locale = QLocale::system();
    return LongTimeText(locale, QTime::currentTime());
}

bool PipeChatModel::setState(std::int32_t state, bool changed)
{
    m_state = state;
    applyStatus();
    // Example: setState(6, false) keeps the dialog, while setState(6, true) and setState(3, false)
    // unload it; states 4 and 5 never unload.
    return state < 4 || (state >= 6 && changed);
}

void PipeChatModel::applyStatus()
{
    m_status = statusFor(m_state, remoteName());
    m_statusText = m_status.text;
    // Each rebuild restarts the animation from the full text with the background on.
    m_opaque = true;
}

void PipeChatModel::tick()
{
    m_statusText = nextWaitText(m_statusText);
    m_opaque = !m_opaque;
}

void PipeChatModel::setRemoteClient(const PipeUserPtr &user)
{
    m_remote = user;
    // The status names the remote user: a name that arrives later shows at once.
    applyStatus();
}

QString PipeChatModel::remoteName() const
{
    return m_remote ? PlainOutsideText(m_remote->UserName) : QString();
}

QString PipeChatModel::localName() const
{
    return m_local ? m_local->UserName : QString();
}

QString PipeChatModel::title() const
{
    return m_remote ? QStringLiteral("Connected to ") + PlainOutsideText(m_remote->UserName)
                    : QStringLiteral("Not Connected");
}

std::optional<QString> PipeChatModel::outgoing(const QString &input)
{
    // The text is trimmed before the check, so spaces alone send nothing and what is sent has no
    // outer spaces.
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString PipeChatModel::appendedText(const QString &message, const QString &userName, bool areaEmpty) const
{
    // A clock given to setClock wins; otherwise the system's long time is used.
    const QString time = m_clock ? m_clock() : longTimeText();
    return (areaEmpty ? QString() : QStringLiteral("\n\n")) + entryText(message, userName, time);
}

QString PipeChatModel::disconnectQuestion() const
{
    // Falls back to "remote User" when there is no remote client or its name is empty.
    const QString name = remoteName().isEmpty() ? QStringLiteral("remote User") : remoteName();
    return QStringLiteral("Do you want to disconnect from ") + name + QStringLiteral("?");
}

} // namespace orbix
