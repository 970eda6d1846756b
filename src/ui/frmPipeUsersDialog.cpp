/*
 * Lists the network users to pick a partner from, with PipeUsersModel holding the entries, the
 * selection and whether Connect is allowed. After model changes the dialog calls refresh, which
 * rebuilds the list with m_refreshing set, so the list's own row signal does not feed back into
 * the model. Connect, Cancel, Esc and the close box each tell the model and then hide the dialog;
 * state changes from the controller can reset or hide it too. ShowRemoteDialog, also used by the
 * chat dialog, reparents a dialog over its owner, sets its modality while it is hidden, and then
 * shows, raises and activates it.
 */
#include "ui/frmPipeUsersDialog.h"

#include "platform/UserPrompts.h"

#include "buildconfig.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbix {

QWidget *OwnerWidget(IOwnerWindow *owner)
{
    // A null owner, or an owner that is not a QWidget, gives null; ShowRemoteDialog then keeps the
    // dialog's current parent.
    return dynamic_cast<QWidget *>(owner);
}

void ShowRemoteDialog(QDialog &dialog, bool modal, IOwnerWindow *owner)
{
    QWidget *over = OwnerWidget(owner);
    // The dialog's own flags are passed on, because setParent without them resets a widget to a
    // plain child widget and the dialog would stop being its own window.
    if (over && dialog.parentWidget() != over)
        dialog.setParent(over, dialog.windowFlags());
    // The modality of a shown window cannot change: it is set while hidden.
    if (dialog.isVisible())
        dialog.hide();
    dialog.setWindowModality(modal ? Qt::WindowModal : Qt::NonModal);
    // This clears the attribute that SubmitChatMessage may have set, so this show activates the
    // window as asked.
    dialog.setAttribute(Qt::WA_ShowWithoutActivating, false);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

frmPipeUsersDialog::frmPipeUsersDialog(IUserPrompts &prompts, QWidget *parent) : QDialog(parent), m_prompts(prompts)
{
    setObjectName(QStringLiteral("frmPipeUsersDialog"));
    setWindowTitle(QStringLiteral("Remote Downloader Users"));
    lblInstructions = new QLabel(this);
    lblInstructions->setObjectName(QStringLiteral("lblInstructions"));
    lblInstructions->setTextFormat(Qt::PlainText);
    lblInstructions->setWordWrap(true);
    lstUsers = new QListWidget(this);
    lstUsers->setObjectName(QStringLiteral("lstUsers"));
    lstUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    cmdConnect = new QPushButton(QStringLiteral("&Connect"), this);
    cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
    cmdConnect->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdConnect);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblInstructions);
    layout->addWidget(lstUsers, 1);
    layout->addLayout(buttons);
    resize(360, 300);

    connect(lstUsers, &QListWidget::currentRowChanged, this, [this](int row) {
        // refresh sets the row itself; lstUsers->clear() alone reports row -1. Without this guard
        // those rows would overwrite the model's selection.
        if (m_refreshing)
            return;
        m_model.Select(row);
        cmdConnect->setEnabled(m_model.ConnectEnabled());
    });
    connect(lstUsers, &QListWidget::itemDoubleClicked, this, [this] { cmdConnect_Click(); });
    connect(cmdConnect, &QPushButton::clicked, this, [this] { cmdConnect_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    m_model.Load();
    refresh();
}

void frmPipeUsersDialog::refresh()
{
    m_refreshing = true;
    lstUsers->clear();
    for (const PipeUsersModel::Entry &e : m_model.entries()) {
        // QListWidget items never interpret their text: a name like "<b>x</b>" shows as typed.
        auto *item = new QListWidgetItem(e.text, lstUsers);
        // Each item carries its client id; the model itself selects by row.
        item->setData(Qt::UserRole, e.clientId);
    }
    lstUsers->setCurrentRow(m_model.selectedRow());
    // When the model selects no row (-1), any selection the view still keeps is cleared as well,
    // so no entry looks chosen.
    if (m_model.selectedRow() < 0)
        lstUsers->clearSelection();
    lblInstructions->setText(m_model.Instructions());
    cmdConnect->setEnabled(m_model.ConnectEnabled());
    m_refreshing = false;
}

void frmPipeUsersDialog::Show(bool modal, IOwnerWindow *owner)
{
    ShowRemoteDialog(*this, modal, owner);
    // Activated is called after the show; event() also calls it on each window activation, so one
    // show can report it twice.
    m_model.Activated();
    lstUsers->setFocus();
}

void frmPipeUsersDialog::SetUserList(const std::vector<PipeUserPtr> &users, std::int32_t excludeClientID)
{
    m_model.SetUserList(users, excludeClientID);
    refresh();
}

void frmPipeUsersDialog::box(const QString &text)
{
    MessageBoxRequest request;
    request.text = text;
    request.title = QStringLiteral(ORBIX_APP_TITLE);
    request.icon = PromptIcon::Information;
    m_prompts.messageBox(request);
}

void frmPipeUsersDialog::SelectedUserNotActive()
{
    box(PipeUsersModel::notActiveText(m_model.SelectedText()));
}

void frmPipeUsersDialog::SelectedUserAlreadyPiped()
{
    box(PipeUsersModel::alreadyPipedText(m_model.SelectedText()));
}

void frmPipeUsersDialog::setState(std::int32_t newState, bool changed)
{
    // Cancel followed by Load resets the model, so a later show starts from a fresh list. States 2
    // and 3 leave the dialog as it is.
    if (newState <= 1) {
        // Off the network there is nobody left to choose.
        m_model.Cancel();
        m_model.Load();
        refresh();
        hide();
    } else if (newState >= 4 && changed) {
        hide();
    }
}

void frmPipeUsersDialog::cmdConnect_Click()
{
    // A double-click reaches here even while Connect is disabled; this check makes both paths
    // follow the same rule.
    if (!m_model.ConnectEnabled())
        return;
    m_model.Connect();
    hide();
}

void frmPipeUsersDialog::cmdCancel_Click()
{
    m_model.Cancel();
    refresh();
    hide();
}

void frmPipeUsersDialog::reject()
{
    cmdCancel_Click();
}

void frmPipeUsersDialog::closeEvent(QCloseEvent *event)
{
    // The title bar's close is Cancel, whatever entry is selected.
    m_model.Cancel();
    refresh();
    event->accept();
}

bool frmPipeUsersDialog::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        m_model.Activated();
    return QDialog::event(event);
}

} // namespace orbix
