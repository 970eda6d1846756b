#pragma once

#include "remote/RemoteSettingsDialogModel.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orbix {

class IUserPrompts;

// "Remote Downloader Settings": the connection profiles, edited on a copy that goes back to the
// main window only when the user saves. The logic is RemoteSettingsDialogModel's.
class frmRemoteSettings : public QDialog {
    Q_OBJECT
public:
    explicit frmRemoteSettings(IUserPrompts &prompts, QWidget *parent = nullptr);

    RemoteSettingsDialogModel &model() { return m_model; }

    QListWidget *lstProfiles = nullptr;
    std::array<QLineEdit *, RemoteSettingsDialogModel::FieldCount> txtField{};
    QCheckBox *chTls = nullptr;
    QCheckBox *chShowLogonID = nullptr;
    QPushButton *cmdNew = nullptr;
    QPushButton *cmdDelete = nullptr;
    QPushButton *cmdSaveChanges = nullptr;
    QPushButton *cmdCancel = nullptr;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows the model: the list, the selection, the fields and their marks.
    void refresh();
    void showFields();
    void showMarks();
    // Gives the focus to the field the model sent it to (after the event that moved it).
    void followFocus();
    void leaveField(int field);
    void saveChanges();

    IUserPrompts &m_prompts;
    RemoteSettingsDialogModel m_model;
    bool m_activated = false;
    bool m_refreshing = false;
};

} // namespace orbix
