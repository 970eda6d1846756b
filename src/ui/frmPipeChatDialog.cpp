/*
 * Shows the pipe chat: a message log, an input line, and a status lamp with its text, all driven
 * by PipeChatModel. The pipe controller pushes state changes through setState and user changes
 * through setLocalClient and setRemoteClient. State and remote-user changes end in applyStatus,
 * which sets the lamp, enables or disables Send, and starts or stops the wait timer whose ticks
 * refresh the status text. Sent and received lines both go through SubmitChatMessage, which
 * appends them to the log and brings up a hidden dialog without taking the focus. Closing while
 * the model asks first gets confirmation and then disconnects through the controller.
 */
#include "ui/frmPipeChatDialog.h"

#include "platform/CommsError.h"
#include "platform/HandlerGuard.h"
#include "platform/UserPrompts.h"
#include "remote/CPipeController.h"
#include "ui/frmPipeUsersDialog.h"

#include "buildconfig.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace orbix {

namespace {

// The wait timer's interval handed to HostTimer; each tick lets the model advance its waiting
// text.
constexpr double kWaitTick = 0.5;

// Draws a 24x24 lamp: a circle 20 pixels across, inset 2 on each side, with a darker rim and the
// mark centred in bold white 13-pixel text.
QPixmap lamp(const QColor &colour, const QString &mark)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(160), 1.5));
    p.setBrush(colour);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, mark);
    return pm;
}

} // namespace

QPixmap ChatStatusPicture(const QString &word)
{
    // Only these four words have a picture; any other reaches raiseCommsError, with the word in
    // the message.
    if (word == QLatin1String("UnPiped"))
        return lamp(QColor(128, 128, 128), QStringLiteral("-"));
    if (word == QLatin1String("Waiting"))
        return lamp(QColor(210, 150, 20), QStringLiteral("?"));
    if (word == QLatin1String("Denied"))
        return lamp(QColor(190, 40, 30), QStringLiteral("x"));
    if (word == QLatin1String("Granted"))
        return lamp(QColor(40, 150, 60), QStringLiteral("\u2713"));
    raiseCommsError(0, QStringLiteral("no picture for the status ") + word, QStringLiteral("ChatStatusPicture"));
}

frmPipeChatDialog::frmPipeChatDialog(Host &host, IUserPrompts &prompts, QWidget *parent)
    : QDialog(parent), tmrWaitProgress(
                           host, kWaitTick, false, [this] { tmrWaitProgress_Timer(); }, "tmrWaitProgress_Timer"),
      m_prompts(prompts)
{
    setObjectName(QStringLiteral("frmPipeChatDialog"));
    txtMessages = new QPlainTextEdit(this);
    txtMessages->setObjectName(QStringLiteral("txtMessages"));
    txtMessages->setReadOnly(true);
    // Once MessageLines (5000) blocks are held, older lines drop off the top, which bounds the log
    // in a long chat.
    txtMessages->setMaximumBlockCount(MessageLines);
    txtMessages->setMinimumSize(360, 180);
    txtSend = new QLineEdit(this);
    txtSend->setObjectName(QStringLiteral("txtSend"));
    txtSend->setMaxLength(InputCharacters);
    cmdSend = new QPushButton(QStringLiteral("&Send"), this);
    cmdSend->setObjectName(QStringLiteral("cmdSend"));
    // Send is not auto-default. Enter in the input line is handled by returnPressed below, which
    // sends only while Send is enabled.
    cmdSend->setAutoDefault(false);
    cmdClear = new QPushButton(QStringLiteral("C&lear"), this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    cmdClear->setAutoDefault(false);
    imgStatus = new QLabel(this);
    imgStatus->setObjectName(QStringLiteral("imgStatus"));
    imgStatus->setTextFormat(Qt::PlainText);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // The status names the remote user: its name is shown as it came, never as markup.
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setAutoFillBackground(true);
    lblStatus->setFrameShape(QFrame::Panel);
    lblStatus->setFrameShadow(QFrame::Sunken);

    auto *status = new QHBoxLayout;
    status->addWidget(imgStatus);
    status->addWidget(lblStatus, 1);
    auto *input = new QHBoxLayout;
    input->addWidget(txtSend, 1);
    input->addWidget(cmdSend);
    input->addWidget(cmdClear);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(txtMessages, 1);
    layout->addLayout(input);
    layout->addLayout(status);

    connect(cmdSend, &QPushButton::clicked, this, [this] { cmdSend_Click(); });
    connect(txtSend, &QLineEdit::returnPressed, this, [this] {
        // Enter obeys the same rule as the button: while the status disables Send, Enter does
        // nothing and the typed text stays.
        if (cmdSend->isEnabled())
            cmdSend_Click();
    });
    connect(cmdClear, &QPushButton::clicked, this, [this] { txtMessages->clear(); });

    // The title and status come from the model's starting state, so the dialog is consistent
    // before the controller first calls.
    setWindowTitle(m_model.title());
    applyStatus();
}

frmPipeChatDialog::~frmPipeChatDialog()
{
    // Only the controller that registered the dialog is told, and a QPointer that is already null
    // is skipped. That controller clears its chat dialog only if it is still this one, so a newer
    // chat window keeps its place.
    if (m_registeredWith) {
        m_registeredWith->WithdrawStateableForm(this);
        m_registeredWith->WithdrawUserAwareForm(this);
        if (m_registeredWith->ChatDialog() == this)
            m_registeredWith->SetChatDialog(nullptr);
    }
}

void frmPipeChatDialog::setEventSource(CPipeController *controller)
{
    // m_controller follows every call, null included. m_registeredWith keeps the last non-null
    // controller, so the destructor can still withdraw after the event source has been cleared.
    m_controller = controller;
    if (controller)
        m_registeredWith = controller;
}

void frmPipeChatDialog::Show(bool modal, IOwnerWindow *owner)
{
    ShowRemoteDialog(*this, modal, owner);
    txtSend->setFocus();
}

void frmPipeChatDialog::applyStatus()
{
    const ChatStatus &s = m_model.status();
    m_pictureKey = s.word;
    // The key is stored before the picture is made, so statusPictureKey shows which word was asked
    // for. A function given to setPictures replaces ChatStatusPicture.
    imgStatus->setPixmap(m_pictures ? m_pictures(s.word) : ChatStatusPicture(s.word));
    showStatusText();
    cmdSend->setEnabled(s.sendEnabled);
    // Starting the timer only when it is inactive keeps a repeated waiting state from restarting
    // its interval.
    if (s.waitTimer) {
        if (!tmrWaitProgress.isActive())
            tmrWaitProgress.start();
    } else {
        tmrWaitProgress.stop();
    }
}

void frmPipeChatDialog::showStatusText()
{
    lblStatus->setText(m_model.statusText());
    lblStatus->setBackgroundRole(m_model.statusOpaque() ? QPalette::Base : QPalette::Window);
}

void frmPipeChatDialog::setState(std::int32_t newState, bool changed)
{
    try {
        // The model decides whether the new state unloads the dialog; unload runs only while the
        // dialog is visible.
        const bool unloads = m_model.setState(newState, changed);
        applyStatus();
        if (unloads && isVisible())
            unload();
    } catch (const CommsError &e) {
        // Reported here: the controller tells every window of each change, and one that fails
        // must not keep the others from hearing it.
        ReportHandlerError(e.reraisedFrom(QStringLiteral("frmPipeChatDialog.setState")), "frmPipeChatDialog.setState");
    }
}

void frmPipeChatDialog::setLocalClient(const PipeUserPtr &user)
{
    m_model.setLocalClient(user);
}

void frmPipeChatDialog::setRemoteClient(const PipeUserPtr &user)
{
    m_model.setRemoteClient(user);
    setWindowTitle(m_model.title());
    // applyStatus runs under Guarded with this name, much as setState runs it inside its own
    // catch.
    Guarded("frmPipeChatDialog.RemoteClient", [this] { applyStatus(); });
}

void frmPipeChatDialog::tmrWaitProgress_Timer()
{
    // Each tick redraws only the text; the lamp and Send stay as applyStatus left them.
    m_model.tick();
    showStatusText();
}

void frmPipeChatDialog::SubmitChatMessage(const QString &message, const QString &userName)
{
    txtMessages->moveCursor(QTextCursor::End);
    // The model builds the text to append and is told whether the log is still empty.
    txtMessages->insertPlainText(m_model.appendedText(message, userName, txtMessages->document()->isEmpty()));
    txtMessages->moveCursor(QTextCursor::End);
    // Scrolls to the end so the newest message is in view.
    txtMessages->verticalScrollBar()->setValue(txtMessages->verticalScrollBar()->maximum());
    if (!isVisible()) {
        // A line that arrives while the dialog is hidden brings it up without taking the focus:
        // the keys stay with the window the user works in (Esc still reaches a download). Where
        // the window system activates a new window all the same, the active one gets it back.
        QPointer<QWidget> active = QApplication::activeWindow();
        // Modality is cleared before show, so a dialog last shown modal by ShowRemoteDialog does
        // not block the user's window when it pops up.
        setWindowModality(Qt::NonModal);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        if (active && active != this)
            active->activateWindow();
    }
}

void frmPipeChatDialog::cmdSend_Click()
{
    // outgoing gives nothing for text that is not to be sent. The box is cleared either way,
    // before any other check.
    const std::optional<QString> text = PipeChatModel::outgoing(txtSend->text());
    txtSend->clear();
    if (!text)
        return;
    // Without a remote user the typed text is dropped: the box is already empty and the user only
    // gets a notice.
    if (!m_model.remoteClient()) {
        MessageBoxRequest request;
        request.text = PipeChatModel::noRemoteUserText();
        request.title = QStringLiteral(ORBIX_APP_TITLE);
        request.icon = PromptIcon::Information;
        m_prompts.messageBox(request);
        return;
    }
    if (m_controller)
        Guarded("frmPipeChatDialog.cmdSend_Click", [this, &text] { m_controller->SendChatMessage(*text); });
    // The line is added to the log under the local name after the send attempt, and also when
    // there is no controller.
    SubmitChatMessage(*text, m_model.localName());
}

void frmPipeChatDialog::unload()
{
    tmrWaitProgress.stop();
    hide();
}

void frmPipeChatDialog::reject()
{
    close();
}

void frmPipeChatDialog::closeEvent(QCloseEvent *event)
{
    if (m_model.closeAsks()) {
        MessageBoxRequest question;
        question.text = m_model.disconnectQuestion();
        question.title = QStringLiteral(ORBIX_APP_TITLE);
        question.buttons = PromptButtons::YesNo;
        question.icon = PromptIcon::Question;
        if (m_prompts.messageBox(question) != PromptAnswer::Yes) {
            event->ignore();
            return;
        }
        if (m_controller) {
            // Disconnect may lead to this dialog being destroyed. The QPointer then turns null,
            // and the method returns without touching members.
            QPointer<frmPipeChatDialog> self = this;
            Guarded("frmPipeChatDialog.Disconnect", [this] { m_controller->Disconnect(); });
            if (!self)
                return;
        }
    }
    // The wait ticks stop only once the close goes ahead; a refused close returned above with the
    // timer still running.
    tmrWaitProgress.stop();
    // Closed, not rejected: QDialog's own handling would come back here through reject().
    event->accept();
}

} // namespace orbix
