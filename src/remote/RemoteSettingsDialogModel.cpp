/*
 * Holds the settings dialog's state without any widgets: a private copy of the profiles, a 1-based
 * selection, the four field texts of the selected profile, the error marks and where the focus
 * goes. Every change of selection goes through SetSelectedProfileIndex, which clamps the index
 * and, through showSelected, reloads the texts and clears the marks. Typed text reaches a profile
 * only through takeField, which leaveField, CheckForSave and (for the name) renameSelected call.
 * The bits from Validate, one per field, decide the marks and the focus, and locked fields are
 * skipped. Cancel drops the copy.
 */
#include "remote/RemoteSettingsDialogModel.h"

#include "buildconfig.h"
#include "platform/UserPrompts.h"

namespace orbix {

namespace {

// The port as typed: a whole number, or 0 (which no profile may use) for anything else.
int portOfText(const QString &text)
{
    // Base 10 with no other characters allowed: " 8080 " gives 8080, while "80a" or "" fail and
    // give 0.
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    return ok ? port : 0;
}

} // namespace

QString RemoteSettingsDialogModel::fieldLabel(int field)
{
    switch (field) {
    case UserNameField: return QStringLiteral("Name");
    case LogonIDField: return QStringLiteral("Logon ID");
    case ServerNameField: return QStringLiteral("Name");
    case ServerPortField: return QStringLiteral("Port");
    default: return QString();
    }
}

QString RemoteSettingsDialogModel::newProfileName(int count)
{
    return QStringLiteral("New User Profile ") + QString::number(count);
}

void RemoteSettingsDialogModel::SetLocalProfileCollection(const ProfileCollection &profiles)
{
    m_profiles = profiles;
    // The old index is applied again to the new copy: it is kept if still in range, otherwise
    // nothing is selected, and the texts are reloaded either way.
    SetSelectedProfileIndex(m_selected);
}

std::optional<CPipeProfile> RemoteSettingsDialogModel::GetSelectedProfile() const
{
    if (m_selected < 1)
        return std::nullopt;
    // The result is a copy, so changing it leaves the collection as it was.
    return m_profiles.at(m_selected - 1);
}

void RemoteSettingsDialogModel::SetSelectedProfileIndex(int index)
{
    // With 3 profiles, 3 stays 3, while 4 or -1 become 0.
    m_selected = index >= 1 && index <= m_profiles.size() ? index : 0;
    showSelected();
}

void RemoteSettingsDialogModel::showSelected()
{
    const std::optional<CPipeProfile> p = GetSelectedProfile();
    // The port is shown as digits, so a stored 0 appears as "0", not as an empty field.
    m_texts = {p ? p->UserName : QString(), p ? p->LogonID : QString(), p ? p->ServerName : QString(),
               p ? QString::number(p->ServerPort) : QString()};
    m_marked = {};
}

void RemoteSettingsDialogModel::Activate()
{
    if (m_newProfile)
        AddNewProfile();
}

void RemoteSettingsDialogModel::AddNewProfile()
{
    CPipeProfile p;
    // The number is the count including the new profile: with 2 profiles it is "New User Profile
    // 3". After a delete, this can repeat a name already in the list.
    p.UserName = newProfileName(int(m_profiles.size()) + 1);
    // The server of the profile selected, else of the one before the new one; the very first
    // profile has none yet, on the usual port.
    const CPipeProfile *from = nullptr;
    if (m_selected >= 1)
        from = &m_profiles.at(m_selected - 1);
    else if (!m_profiles.isEmpty())
        from = &m_profiles.last();
    if (from) {
        p.ServerName = from->ServerName;
        p.ServerPort = from->ServerPort;
        p.Tls = from->Tls;
        p.TlsPin = from->TlsPin;
    } else {
        p.ServerPort = DefaultServerPort;
    }
    m_profiles.append(p);
    // Selecting the appended profile loads its texts into the fields before the focus is set.
    SetSelectedProfileIndex(int(m_profiles.size()));
    m_focus = UserNameField;
    m_focusSelectsAll = true;
}

void RemoteSettingsDialogModel::DeleteSelected()
{
    if (m_selected < 1)
        return;
    m_profiles.removeAt(m_selected - 1);
    // With 3 profiles and the third deleted, min(3, 2) selects the new last one. Deleting the
    // second shifts the old third into place 2. Deleting the only profile gives min(1, 0), so
    // nothing is selected.
    SetSelectedProfileIndex(std::min(m_selected, int(m_profiles.size())));
}

QStringList RemoteSettingsDialogModel::listTexts() const
{
    QStringList texts;
    for (const CPipeProfile &p : m_profiles)
        texts << p.UserName;
    return texts;
}

bool RemoteSettingsDialogModel::tls() const
{
    return m_selected >= 1 && m_profiles.at(m_selected - 1).Tls;
}

void RemoteSettingsDialogModel::setTls(bool on)
{
    // Unlike the text fields, TLS goes into the profile at once, with no takeField step.
    if (m_selected >= 1)
        m_profiles[m_selected - 1].Tls = on;
}

void RemoteSettingsDialogModel::editField(int field, const QString &text)
{
    if (field < 0 || field >= FieldCount || fieldLocked(field))
        return;
    // Only the shown text changes; the profile keeps its old value until the field is left or Save
    // runs.
    m_texts[std::size_t(field)] = text;
    m_marked[std::size_t(field)] = false;
}

void RemoteSettingsDialogModel::takeField(CPipeProfile &profile, int field) const
{
    const QString &text = m_texts.at(std::size_t(field));
    switch (field) {
    case UserNameField: profile.UserName = text; break;
    case LogonIDField: profile.LogonID = text; break;
    case ServerNameField: profile.ServerName = text; break;
    // Text that is not a number is stored as port 0.
    case ServerPortField: profile.ServerPort = portOfText(text); break;
    default: break;
    }
}

int RemoteSettingsDialogModel::firstOpenError(int errors) const
{
    // Bit i belongs to field i. For example, errors 0b1010 with field 1 locked gives 3 (the port);
    // with fields 1 and 3 both locked it gives NoField.
    for (int field = 0; field < FieldCount; ++field)
        if (((errors >> field) & 1) && !fieldLocked(field))
            return field;
    return NoField;
}

void RemoteSettingsDialogModel::markErrors()
{
    // The marks come from the stored profile, so a field whose text has not been taken yet is
    // judged by its old value.
    const int errors = m_selected >= 1 ? m_profiles.at(m_selected - 1).Validate() : 0;
    for (int field = 0; field < FieldCount; ++field)
        m_marked[std::size_t(field)] = ((errors >> field) & 1) && !fieldLocked(field);
}

int RemoteSettingsDialogModel::leaveField(int field)
{
    if (m_selected < 1 || field < 0 || field >= FieldCount)
        return NoField;
    CPipeProfile &p = m_profiles[m_selected - 1];
    takeField(p, field);
    markErrors();
    // The focus can move to another field when that field has the first open error, even though
    // only this field's text was taken.
    m_focus = firstOpenError(p.Validate());
    m_focusSelectsAll = false;
    return m_focus;
}

bool RemoteSettingsDialogModel::renameSelected(const QString &text)
{
    if (m_selected < 1 || fieldLocked(UserNameField))
        return false;
    // The name is tried on a copy, so a refused name leaves the profile untouched. Only the
    // UserNameEmpty bit matters here; other errors do not block a rename.
    CPipeProfile trial = m_profiles.at(m_selected - 1);
    trial.UserName = text.trimmed();
    if (trial.Validate() & CPipeProfile::UserNameEmpty)
        return false;
    m_profiles[m_selected - 1].UserName = trial.UserName;
    m_texts[UserNameField] = trial.UserName;
    m_marked[UserNameField] = false;
    return true;
}

RemoteSettingsDialogModel::SaveCheck RemoteSettingsDialogModel::CheckForSave()
{
    // What the fields hold now counts, even in a field the user has not left.
    if (m_selected >= 1)
        for (int field = 0; field < FieldCount; ++field)
            if (!fieldLocked(field))
                takeField(m_profiles[m_selected - 1], field);

    SaveCheck check;
    for (int i = 0; i < m_profiles.size(); ++i) {
        const int errors = m_profiles.at(i).Validate();
        if (!errors)
            continue;
        if (i + 1 != m_selected) // the shown profile keeps its texts as typed
            SetSelectedProfileIndex(i + 1);
        markErrors();
        check.profileIndex = i + 1;
        check.field = firstOpenError(errors);
        // When every field in error is locked, the generic sentence is used; otherwise, for
        // example, "One of the profiles has an invalid Port!".
        check.message =
            check.field == NoField
                ? QStringLiteral("Cannot save changes because one of the profiles has an invalid setting.")
                : QStringLiteral("One of the profiles has an invalid ") + fieldLabel(check.field) + QLatin1Char('!');
        m_focus = check.field;
        m_focusSelectsAll = false;
        return check;
    }
    check.ok = true;
    // Set only when every profile passes. A failed check still leaves the taken texts in the copy.
    m_saved = true;
    return check;
}

bool RemoteSettingsDialogModel::SaveChanges(IUserPrompts &prompts)
{
    const SaveCheck check = CheckForSave();
    if (check.ok)
        return true;
    MessageBoxRequest box;
    box.text = check.message;
    box.title = QStringLiteral(ORBIX_APP_TITLE);
    box.buttons = PromptButtons::Ok;
    box.icon = PromptIcon::Exclamation;
    prompts.messageBox(box);
    return false;
}

void RemoteSettingsDialogModel::Cancel()
{
    // The copy is emptied, so GetLocalProfileCollection hands nothing back after a cancel.
    m_saved = false;
    m_profiles.clear();
    m_selected = 0;
    showSelected();
}

} // namespace orbix
