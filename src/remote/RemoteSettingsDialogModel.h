#pragma once

#include "remote/ProfileStore.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace orbix {

class IUserPrompts;

// The "Remote Downloader Settings" dialog without its widgets: a private copy of the profiles,
// the one shown in the four fields, which fields are marked invalid and where the focus goes,
// and the checks before the copy may be handed back. frmRemoteSettings only renders this.
class RemoteSettingsDialogModel {
public:
    // The four fields, in the order of the error bits of CPipeProfile::Validate.
    enum Field { UserNameField = 0, LogonIDField = 1, ServerNameField = 2, ServerPortField = 3 };
    static constexpr int FieldCount = 4;
    static constexpr int NoField = -1;
    // The port of the very first profile.
    static constexpr int DefaultServerPort = 48051;

    static QString title() { return QStringLiteral("Remote Downloader Settings"); }
    static QString profileFrameCaption() { return QStringLiteral("Profile Settings"); }
    static QString serverFrameCaption() { return QStringLiteral("Remote Server"); }
    // "Name", "Logon ID" (Profile Settings), "Name", "Port" (Remote Server).
    static QString fieldLabel(int field);
    static QString newCaption() { return QStringLiteral("Add new profile"); }
    static QString deleteCaption() { return QStringLiteral("Delete selected profile"); }
    static QString saveCaption() { return QStringLiteral("Save changes"); }
    static QString cancelCaption() { return QStringLiteral("Cancel"); }
    static QString tlsCaption() { return QStringLiteral("Secure connection (TLS)"); }
    // The name of a new profile: "New User Profile " + the number of profiles with it.
    static QString newProfileName(int count);

    // The dialog's properties, as the main window sets and reads them.
    void SetLocalProfileCollection(const ProfileCollection &profiles);
    const ProfileCollection &GetLocalProfileCollection() const { return m_profiles; }
    // The profile shown, or none when nothing is selected.
    std::optional<CPipeProfile> GetSelectedProfile() const;
    // 1-based; 0 when nothing is selected. Setting it shows that profile (0 or an index out of
    // range selects nothing).
    int SelectedProfileIndex() const { return m_selected; }
    void SetSelectedProfileIndex(int index);
    void SetIsNewProfileDialog(bool on) { m_newProfile = on; }
    bool IsNewProfileDialog() const { return m_newProfile; }
    // Bit i set: field i cannot be changed.
    void SetLockouts(int mask) { m_lockouts = mask; }
    int Lockouts() const { return m_lockouts; }
    bool DidSaveChanges() const { return m_saved; }

    // The dialog became active: a new-profile dialog adds its profile at once.
    void Activate();
    // Adds a profile and selects it; the name field gets the focus with its text selected.
    void AddNewProfile();
    // Removes the selected profile and selects the one now in its place (else the last).
    void DeleteSelected();

    // The list's entries: each profile's name.
    QStringList listTexts() const;
    // What the fields show (they follow the selection); empty with nothing selected.
    QString fieldText(int field) const { return m_texts.at(std::size_t(field)); }
    bool fieldLocked(int field) const { return (m_lockouts >> field) & 1; }
    bool fieldMarked(int field) const { return m_marked.at(std::size_t(field)); }
    bool tls() const;
    void setTls(bool on);

    // The user typed in a field: its text, and the field looks normal again.
    void editField(int field, const QString &text);
    // The user left the field or pressed Enter in it: its text goes into the profile, every field
    // with an error is marked, and the answer is the field that gets the focus: the first one with
    // an error that is not locked (the same field when that is it); NoField when none has one.
    int leaveField(int field);
    // F2 in the list: the edited text, trimmed, becomes the selected profile's name when field 0
    // would take it; false (the old name stays) when it would not.
    bool renameSelected(const QString &text);

    // What Save found.
    struct SaveCheck {
        bool ok = false;
        int profileIndex = 0; // 1-based: the profile shown with the error
        int field = NoField;  // the field that gets the focus
        QString message;      // the box's text
    };
    // The profiles in list order: the first with an error is selected and shown, and its first
    // field with an error gets the focus. With no errors the saved flag is set.
    SaveCheck CheckForSave();
    // Save changes: CheckForSave, with the box when it found an error. True: the dialog closes.
    bool SaveChanges(IUserPrompts &prompts);
    // Cancel or closing the window: nothing is handed back.
    void Cancel();

    // Where the focus was sent last and whether the field's text is selected with it (a new
    // profile's name); NoField before anything sent it.
    int focusField() const { return m_focus; }
    bool focusSelectsAll() const { return m_focusSelectsAll; }

private:
    void showSelected();
    void takeField(CPipeProfile &profile, int field) const;
    int firstOpenError(int errors) const;
    void markErrors();

    ProfileCollection m_profiles;
    int m_selected = 0;
    bool m_newProfile = false;
    int m_lockouts = 0;
    bool m_saved = false;
    std::array<QString, FieldCount> m_texts;
    std::array<bool, FieldCount> m_marked{};
    int m_focus = NoField;
    bool m_focusSelectsAll = false;
};

} // namespace orbix
