#pragma once

#include "remote/PipeUsersModel.h"
#include "remote/RemoteWindows.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace orbix {

class IUserPrompts;

// The users of the Remote Downloader network, to choose the partner from. The pipe controller
// drives it through IFrmPipeUsers; the logic is PipeUsersModel's. A modal show only shows it
// window-modal over its owner: whoever shows it waits on the Host until it is hidden.
class frmPipeUsersDialog : public QDialog, public IFrmPipeUsers, public IRemoteStateable {
    Q_OBJECT
public:
    explicit frmPipeUsersDialog(IUserPrompts &prompts, QWidget *parent = nullptr);

    const PipeUsersModel &model() const { return m_model; }

    // IFrmPipeUsers
    bool Visible() const override { return isVisible(); }
    void Show(bool modal, IOwnerWindow *owner) override;
    void Hide() override { hide(); }
    bool SelectionPending() const override { return m_model.SelectionPending(); }
    std::int32_t SelectedClientID() const override { return m_model.SelectedClientID(); }
    void SetUserList(const std::vector<PipeUserPtr> &users, std::int32_t excludeClientID) override;
    void SelectedUserNotActive() override;
    void SelectedUserAlreadyPiped() override;
    // IRemoteStateable: state 1 unloads the dialog (nothing is chosen); 4 or more, as a change,
    // hides it.
    void setState(std::int32_t newState, bool changed) override;

    QListWidget *lstUsers = nullptr;
    QLabel *lblInstructions = nullptr;
    QPushButton *cmdConnect = nullptr;
    QPushButton *cmdCancel = nullptr;

public slots:
    // Esc is Cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Shows the model: the entries, the selection, the instructions and Connect.
    void refresh();
    void cmdConnect_Click();
    void cmdCancel_Click();
    void box(const QString &text);

    IUserPrompts &m_prompts;
    PipeUsersModel m_model;
    bool m_refreshing = false;
};

// The owner a front end hands the controller as the widget it is (null for any other).
QWidget *OwnerWidget(IOwnerWindow *owner);

// Shows a dialog of the Remote Downloader: window-modal over the owner when modal (the caller
// waits on the Host while it is visible), modeless otherwise; activated either way.
void ShowRemoteDialog(QDialog &dialog, bool modal, IOwnerWindow *owner);

} // namespace orbix
