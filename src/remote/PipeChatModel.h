#pragma once

#include "remote/CPipeUser.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace orbix {

// What the chat dialog shows for a state of the connection (1 to 6).
struct ChatStatus {
    QString word; // "UnPiped", "Waiting", "Denied", "Granted": also the key of its picture
    QString text;
    bool awaitingAnswer = false;
    bool sendEnabled = false;
    bool waitTimer = false;
    bool operator==(const ChatStatus &) const = default;
};

// The chat dialog without its widgets: the status of the pipe, the users at both ends, the lines
// of the conversation and the question before it closes. frmPipeChatDialog only shows it.
class PipeChatModel {
public:
    static QString noRemoteUserText() { return QStringLiteral("No remote user is currently connected."); }
    // The status for a state, with the remote user's name ("remote User" when there is none).
    static ChatStatus statusFor(std::int32_t state, const QString &remoteName);
    // One tick of the wait animation: " . . ." at the end is taken back to " .", otherwise one
    // " ." more, so the dots count one, two, three.
    static QString nextWaitText(const QString &text);
    // "[" + name + ": " + time + "]", a line break, and the message cut at its first NUL and
    // trimmed; what came from outside has no control character left.
    static QString entryText(const QString &message, const QString &userName, const QString &time);
    // The system's long time format without its time zone.
    static QString longTimeText();

    // Where the time of a line comes from; empty: the computer's clock (longTimeText).
    void setClock(std::function<QString()> clock) { m_clock = std::move(clock); }

    // A new state: true when the dialog unloads (falling below 4, or reaching 6 as a change).
    bool setState(std::int32_t state, bool changed);
    std::int32_t state() const { return m_state; }
    const ChatStatus &status() const { return m_status; }
    // The status text as the wait animation shows it now; the label's background on or off.
    const QString &statusText() const { return m_statusText; }
    bool statusOpaque() const { return m_opaque; }
    void tick();

    void setLocalClient(const PipeUserPtr &user) { m_local = user; }
    // The title follows the remote user; the status texts name it.
    void setRemoteClient(const PipeUserPtr &user);
    const PipeUserPtr &localClient() const { return m_local; }
    const PipeUserPtr &remoteClient() const { return m_remote; }
    QString remoteName() const;
    QString localName() const;
    // "Connected to " + the remote user's name, or "Not Connected".
    QString title() const;

    // What Send does with the input box's text: nothing when only spaces are typed.
    static std::optional<QString> outgoing(const QString &input);
    // The text to append to the message area for a line (with the blank line before it when the
    // area holds text already).
    QString appendedText(const QString &message, const QString &userName, bool areaEmpty) const;

    // Closing asks first while the answer is awaited.
    bool closeAsks() const { return m_status.awaitingAnswer; }
    QString disconnectQuestion() const;

private:
    void applyStatus();

    std::int32_t m_state = 1;
    ChatStatus m_status = statusFor(1, QString());
    QString m_statusText = m_status.text;
    bool m_opaque = true;
    PipeUserPtr m_local;
    PipeUserPtr m_remote;
    std::function<QString()> m_clock;
};

} // namespace orbix
