/*
 * Holds the partner list that the users dialog shows. Load resets it, and SetUserList refills it
 * from the server's users while keeping the earlier choice by client ID. Select, Activated,
 * Connect and Cancel move the selection and the pending flag that the dialog reads.
 */
#include "remote/PipeUsersModel.h"

#include "platform/OutsideText.h"

namespace orbix {

QString PipeUsersModel::notActiveText(const QString &entry)
{
    // The words are the program's own, as users have always seen them.
    return entry + QStringLiteral(" is not currently logged on the the Remote Downloader network!");
}

QString PipeUsersModel::alreadyPipedText(const QString &entry)
{
    return entry + QStringLiteral(" is already connected to another User!");
}

void PipeUsersModel::Load()
{
    m_entries.clear();
    m_selected = -1;
    m_pending = false;
    m_instructions = retrievingText();
}

void PipeUsersModel::SetUserList(const std::vector<PipeUserPtr> &users, std::int32_t excludeClientID)
{
    // The chosen ID is read before the entries are cleared, since SelectedClientID reads from
    // them.
    const std::int32_t noted = SelectedClientID();
    m_entries.clear();
    m_selected = -1;
    for (const PipeUserPtr &user : users) {
        if (!user)
            continue;
        const std::int32_t id = user->ClientID.toInt();
        if (id == excludeClientID)
            continue;
        // A name is the peer's text: shown as it is, but never with a control character in it.
        m_entries.push_back({PlainOutsideText(user->UserName.trimmed()), id});
        // Only the first entry with that ID is selected again.
        if (noted != -1 && id == noted && m_selected == -1)
            m_selected = int(m_entries.size()) - 1;
    }
    if (m_entries.empty()) {
        m_instructions = noUsersText();
        // An empty list ends the wait for a choice; a list with entries leaves the pending flag as
        // it was.
        m_pending = false;
    } else {
        m_instructions = chooseText();
    }
}

void PipeUsersModel::Select(int row)
{
    // Any row outside the list, -1 included, clears the selection and so disables Connect.
    m_selected = row >= 0 && row < int(m_entries.size()) ? row : -1;
}

void PipeUsersModel::Activated()
{
    if (!m_entries.empty())
        m_pending = true;
}

void PipeUsersModel::Cancel()
{
    m_selected = -1;
    m_pending = false;
}

std::int32_t PipeUsersModel::SelectedClientID() const
{
    return m_selected >= 0 ? m_entries[std::size_t(m_selected)].clientId : -1;
}

QString PipeUsersModel::SelectedText() const
{
    return m_selected >= 0 ? m_entries[std::size_t(m_selected)].text : QString();
}

} // namespace orbix
