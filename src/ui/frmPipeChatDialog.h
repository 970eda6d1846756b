#pragma once

#include "remote/PipeChatModel.h"
#include "remote/RemoteWindows.h"
#include "ui/HostTimer.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orbix {

class IUserPrompts;

// The chat with the partner and the state of the pipe: waiting for the partner's answer, access
// denied or granted. The pipe controller knows it through IFrmPipeChat, IRemoteStateable and
// IRemoteUserAware; the logic is PipeChatModel's. Everything the partner sends is shown as plain
// text.
class frmPipeChatDialog : public QDialog, public IFrmPipeChat, public IRemoteStateable, public IRemoteUserAware {
    Q_OBJECT
public:
    // The message area keeps this many lines.
    static constexpr int MessageLines = 5000;
    // The input box takes this many characters.
    static constexpr int InputCharacters = 1000;

    frmPipeChatDialog(Host &host, IUserPrompts &prompts, QWidget *parent = nullptr);
    ~frmPipeChatDialog() override;

    PipeChatModel &model() { return m_model; }
    // The pictures of the status words; empty: the program's own. A picture that cannot be
    // made is an error of setState.
    void setPictures(std::function<QPixmap(const QString &)> pictures) { m_pictures = std::move(pictures); }
    // The key of the picture shown.
    const QString &statusPictureKey() const { return m_pictureKey; }

    // IFrmPipeChat
    void setEventSource(CPipeController *controller) override;
    bool Visible() const override { return isVisible(); }
    void Show(bool modal, IOwnerWindow *owner) override;
    void Hide() override { hide(); }
    void SubmitChatMessage(const QString &message, const QString &userName) override;
    // IRemoteStateable
    void setState(std::int32_t newState, bool changed) override;
    // IRemoteUserAware
    void setLocalClient(const PipeUserPtr &user) override;
    void setRemoteClient(const PipeUserPtr &user) override;

    QPlainTextEdit *txtMessages = nullptr;
    QLineEdit *txtSend = nullptr;
    QPushButton *cmdSend = nullptr;
    QPushButton *cmdClear = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *imgStatus = nullptr;
    HostTimer tmrWaitProgress;

public slots:
    // Esc closes as the title bar does (asking first while the answer is awaited).
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void applyStatus();
    void showStatusText();
    void cmdSend_Click();
    void tmrWaitProgress_Timer();
    // The dialog goes away for now; it is shown again when needed, with the conversation kept.
    void unload();

    IUserPrompts &m_prompts;
    PipeChatModel m_model;
    QPointer<CPipeController> m_controller;
    // The controller that registered this window (it keeps it when it takes another chat window).
    QPointer<CPipeController> m_registeredWith;
    std::function<QPixmap(const QString &)> m_pictures;
    QString m_pictureKey;
};

// The pictures of the chat dialog's status words ("UnPiped", "Waiting", "Denied", "Granted");
// another key raises an error.
QPixmap ChatStatusPicture(const QString &word);

} // namespace orbix
