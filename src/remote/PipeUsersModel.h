#pragma once

#include "remote/CPipeUser.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace orbix {

// The users dialog without its widgets: the list of users to choose the partner from (each
// entry the user's name as plain text, with the client ID beside it), the selection, the
// instructions above the list and whether a choice is still awaited. frmPipeUsersDialog and
// orbix-cli's terminal version only show it.
class PipeUsersModel {
public:
    struct Entry {
        QString text;
        std::int32_t clientId = -1;
    };

    static QString retrievingText() { return QStringLiteral("Retrieving a list of active Users; Please wait..."); }
    static QString noUsersText()
    {
        return QStringLiteral("No Users are currently logged on the Remote Diagnostics network.");
    }
    static QString chooseText() { return QStringLiteral("Please select the User to whom you would like to connect:"); }
    // The boxes of a choice the controller cannot take, for the entry's text.
    static QString notActiveText(const QString &entry);
    static QString alreadyPipedText(const QString &entry);

    // A fresh dialog: no entries, Connect disabled, "Retrieving ...".
    void Load();
    // Refills the list with every user but the excluded client, in the order given; the entry
    // selected before stays selected when its client is still listed.
    void SetUserList(const std::vector<PipeUserPtr> &users, std::int32_t excludeClientID);
    // The user clicked an entry (-1: none).
    void Select(int row);
    // The dialog was shown or activated: with entries in the list a choice is awaited. Losing
    // the focus changes nothing: only Connect, Cancel or closing the dialog end the choice.
    void Activated();
    // Connect: the choice is made.
    void Connect() { m_pending = false; }
    // Cancel, and closing the dialog by its title bar: nothing is chosen.
    void Cancel();

    const std::vector<Entry> &entries() const { return m_entries; }
    int selectedRow() const { return m_selected; }
    // The chosen client's ID, -1 when no entry is selected.
    std::int32_t SelectedClientID() const;
    QString SelectedText() const;
    bool SelectionPending() const { return m_pending; }
    bool ConnectEnabled() const { return m_selected >= 0; }
    const QString &Instructions() const { return m_instructions; }

private:
    std::vector<Entry> m_entries;
    int m_selected = -1;
    bool m_pending = false;
    QString m_instructions = retrievingText();
};

} // namespace orbix
