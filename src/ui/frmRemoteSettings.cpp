/*
 * Edits server profiles: a list on the left, with user name, logon ID, server name, port and TLS
 * on the right, while RemoteSettingsDialogModel holds the profiles, checks fields and saves. After
 * model changes the dialog calls refresh (the list and the fields) or showFields (the fields
 * only), both under m_refreshing, so the widgets' signals do not write back. Leaving a field, by
 * Enter or by the focus moving within the dialog, calls the model's leaveField, which may mark
 * fields and name one to go back to. Save closes only when the model saves; Cancel tells the model
 * and rejects. The model is activated on the first show.
 */
#include "ui/frmRemoteSettings.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace orbix {

namespace {
using Model = RemoteSettingsDialogModel;
// The background of a field the model marks.
const QColor MarkedBackground(255, 200, 200);
} // namespace

frmRemoteSettings::frmRemoteSettings(IUserPrompts &prompts, QWidget *parent) : QDialog(parent), m_prompts(prompts)
{
    setObjectName("frmRemoteSettings");
    setWindowTitle(Model::title());
    setModal(true);

    lstProfiles = new QListWidget(this);
    lstProfiles->setObjectName("lstProfiles");
    // Only the edit key opens an entry's editor; clicks and typing do not.
    lstProfiles->setEditTriggers(QAbstractItemView::EditKeyPressed); // F2
    lstProfiles->setMinimumWidth(180);

    for (int i = 0; i < Model::FieldCount; ++i) {
        auto *field = txtField[std::size_t(i)] = new QLineEdit(this);
        field->setObjectName(QStringLiteral("txtField%1").arg(i));
        // The filter watches each field's focus loss; see eventFilter.
        field->installEventFilter(this);
        // textEdited fires only for the user's typing, not for setText, so showFields filling the
        // fields is never sent back to the model.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            m_model.editField(i, text);
            showMarks();
        });
        connect(field, &QLineEdit::returnPressed, this, [this, i] { leaveField(i); });
    }
    // The logon ID is kept from whoever looks over the user's shoulder, until asked for.
    txtField[Model::LogonIDField]->setEchoMode(QLineEdit::Password);
    chShowLogonID = new QCheckBox(QStringLiteral("Show"), this);
    chShowLogonID->setObjectName("chShowLogonID");
    connect(chShowLogonID, &QCheckBox::toggled, this, [this](bool on) {
        txtField[Model::LogonIDField]->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });

    auto *profileFrame = new QGroupBox(Model::profileFrameCaption(), this);
    auto *profileLayout = new QGridLayout(profileFrame);
    profileLayout->addWidget(new QLabel(Model::fieldLabel(Model::UserNameField), profileFrame), 0, 0);
    profileLayout->addWidget(txtField[Model::UserNameField], 0, 1, 1, 2);
    profileLayout->addWidget(new QLabel(Model::fieldLabel(Model::LogonIDField), profileFrame), 1, 0);
    profileLayout->addWidget(txtField[Model::LogonIDField], 1, 1);
    profileLayout->addWidget(chShowLogonID, 1, 2);

    auto *serverFrame = new QGroupBox(Model::serverFrameCaption(), this);
    auto *serverLayout = new QGridLayout(serverFrame);
    serverLayout->addWidget(new QLabel(Model::fieldLabel(Model::ServerNameField), serverFrame), 0, 0);
    serverLayout->addWidget(txtField[Model::ServerNameField], 0, 1);
    serverLayout->addWidget(new QLabel(Model::fieldLabel(Model::ServerPortField), serverFrame), 1, 0);
    serverLayout->addWidget(txtField[Model::ServerPortField], 1, 1);
    chTls = new QCheckBox(Model::tlsCaption(), serverFrame);
    chTls->setObjectName("chTls");
    serverLayout->addWidget(chTls, 2, 1);
    connect(chTls, &QCheckBox::toggled, this, [this](bool on) {
        // setChecked in showFields emits toggled; this guard keeps the shown value from being
        // written back to the model.
        if (!m_refreshing)
            m_model.setTls(on);
    });

    cmdNew = new QPushButton(Model::newCaption(), this);
    cmdNew->setObjectName("cmdNew");
    cmdDelete = new QPushButton(Model::deleteCaption(), this);
    cmdDelete->setObjectName("cmdDelete");
    cmdSaveChanges = new QPushButton(Model::saveCaption(), this);
    cmdSaveChanges->setObjectName("cmdSaveChanges");
    cmdCancel = new QPushButton(Model::cancelCaption(), this);
    cmdCancel->setObjectName("cmdCancel");
    // Enter in a field checks that field; it never saves or closes the dialog.
    for (QPushButton *b : {cmdNew, cmdDelete, cmdSaveChanges, cmdCancel})
        b->setAutoDefault(false);

    auto *left = new QVBoxLayout;
    left->addWidget(lstProfiles, 1);
    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(cmdNew);
    listButtons->addWidget(cmdDelete);
    left->addLayout(listButtons);
    auto *right = new QVBoxLayout;
    right->addWidget(profileFrame);
    right->addWidget(serverFrame);
    right->addStretch(1);
    auto *closeButtons = new QHBoxLayout;
    closeButtons->addStretch(1);
    closeButtons->addWidget(cmdSaveChanges);
    closeButtons->addWidget(cmdCancel);
    right->addLayout(closeButtons);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    connect(lstProfiles, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_refreshing)
            return;
        // The model counts profiles from 1, so row 0 is profile 1. Row -1, an empty list or no
        // selection, becomes 0, which means no profile.
        m_model.SetSelectedProfileIndex(row + 1);
        showFields();
    });
    connect(lstProfiles, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (m_refreshing)
            return;
        // An edited entry is the selected one; a refused name shows the old one again. The list
        // is not rebuilt here: the view is still closing its editor.
        m_model.renameSelected(item->text());
        // Reads back the name the model kept: the new one if it was accepted, the old one if it
        // was refused.
        const QString name = m_model.fieldText(Model::UserNameField);
        {
            // Blocked so that setting the text does not emit itemChanged again and re-enter this
            // handler.
            const QSignalBlocker block(lstProfiles);
            item->setText(name);
        }
        txtField[Model::UserNameField]->setText(name);
        showMarks();
    });
    connect(cmdNew, &QPushButton::clicked, this, [this] {
        m_model.AddNewProfile();
        refresh();
        followFocus();
    });
    connect(cmdDelete, &QPushButton::clicked, this, [this] {
        m_model.DeleteSelected();
        refresh();
    });
    connect(cmdSaveChanges, &QPushButton::clicked, this, &frmRemoteSettings::saveChanges);
    connect(cmdCancel, &QPushButton::clicked, this, &frmRemoteSettings::reject);
}

void frmRemoteSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_activated)
        return;
    m_activated = true;
    // Activate runs on the first show only; later shows keep the model as it was left.
    m_model.Activate();
    refresh();
    followFocus();
}

void frmRemoteSettings::refresh()
{
    m_refreshing = true;
    {
        const QSignalBlocker block(lstProfiles);
        lstProfiles->clear();
        for (const QString &name : m_model.listTexts()) {
            auto *item = new QListWidgetItem(name, lstProfiles);
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
        // With signals blocked, no currentRowChanged arrives, so showFields is called directly
        // below.
        lstProfiles->setCurrentRow(m_model.SelectedProfileIndex() - 1);
    }
    m_refreshing = false;
    showFields();
}

void frmRemoteSettings::showFields()
{
    m_refreshing = true;
    // Index 0 means no profile is selected; then the fields, TLS and Delete are disabled.
    const bool shown = m_model.SelectedProfileIndex() >= 1;
    for (int i = 0; i < Model::FieldCount; ++i) {
        QLineEdit *field = txtField[std::size_t(i)];
        field->setText(m_model.fieldText(i));
        field->setEnabled(shown);
        field->setReadOnly(m_model.fieldLocked(i));
    }
    chTls->setChecked(m_model.tls());
    chTls->setEnabled(shown);
    cmdDelete->setEnabled(shown);
    m_refreshing = false;
    showMarks();
}

void frmRemoteSettings::showMarks()
{
    for (int i = 0; i < Model::FieldCount; ++i) {
        QLineEdit *field = txtField[std::size_t(i)];
        const bool marked = m_model.fieldMarked(i);
        // Only fields whose mark changed get a new palette. The "marked" property remembers the
        // last state, and an unset property reads as false.
        if (field->property("marked").toBool() == marked)
            continue;
        QPalette palette = field->palette();
        // An unmarked field gets the dialog's own base colour back.
        palette.setColor(QPalette::Base, marked ? MarkedBackground : this->palette().color(QPalette::Base));
        field->setPalette(palette);
        field->setProperty("marked", marked);
    }
}

void frmRemoteSettings::followFocus()
{
    const int f = m_model.focusField();
    // NoField means the focus stays where it is.
    if (f == Model::NoField)
        return;
    QLineEdit *field = txtField[std::size_t(f)];
    field->setFocus(Qt::OtherFocusReason);
    if (m_model.focusSelectsAll())
        field->selectAll();
}

void frmRemoteSettings::leaveField(int field)
{
    const int focus = m_model.leaveField(field);
    // The list entry follows the name.
    if (QListWidgetItem *item = lstProfiles->item(m_model.SelectedProfileIndex() - 1)) {
        const QSignalBlocker block(lstProfiles);
        item->setText(m_model.listTexts().at(m_model.SelectedProfileIndex() - 1));
    }
    showMarks();
    if (focus == Model::NoField)
        return;
    // The focus moves once the event that took it away has ended.
    QTimer::singleShot(0, this, [this, focus, shown = m_model.SelectedProfileIndex()] {
        if (isVisible() && m_model.focusField() == focus && m_model.SelectedProfileIndex() == shown)
            txtField[std::size_t(focus)]->setFocus(Qt::OtherFocusReason);
    });
}

bool frmRemoteSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && !m_refreshing) {
        // The user went elsewhere in the dialog; another window or a menu taking the focus is
        // no leaving.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            for (int i = 0; i < Model::FieldCount; ++i)
                if (watched == txtField[std::size_t(i)] && txtField[std::size_t(i)]->isEnabled())
                    leaveField(i);
    }
    // The event is always passed on, so the field still loses its focus normally.
    return QDialog::eventFilter(watched, event);
}

void frmRemoteSettings::saveChanges()
{
    // SaveChanges is given the prompts, so it can tell the user what it refused.
    if (m_model.SaveChanges(m_prompts)) {
        accept();
        return;
    }
    // The profile with the error is shown, with the focus in its field.
    refresh();
    followFocus();
}

void frmRemoteSettings::reject()
{
    // Cancel, Esc and the close box all come through here, so the model's Cancel runs before every
    // rejection.
    m_model.Cancel();
    QDialog::reject();
}

} // namespace orbix
