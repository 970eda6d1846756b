#include "ui/WindowRemoteFront.h"

#include "remote/CPipeController.h"
#include "remote/CPipeProfile.h"
#include "ui/frmPipeChatDialog.h"
#include "ui/frmPipeUsersDialog.h"

namespace orbix {

IFrmPipeUsers *WindowRemoteFront::usersWindow()
{
    return m_parts.users;
}

IFrmPipeChat *WindowRemoteFront::chatWindow()
{
    return m_parts.chat;
}

void WindowRemoteFront::waitForGrant(CPipeController &controller, const bool *cancel)
{
    // The chat dialog closes itself when the partner answers or the pipe goes; an answer that
    // came before it could be shown modal needs no wait.
    const std::int32_t state = controller.state();
    if (state >= CPipeController::PipedWithAccess || state < CPipeController::Piped) {
        if (m_parts.chat && m_parts.chat->Visible())
            m_parts.chat->Hide();
        return;
    }
    WaitWhileChatShown(*m_parts.host, m_parts.chat, m_parts.owner, cancel);
}

PlainConnection WindowRemoteFront::checkPlainConnection(CPipeProfile &profile, IReportSink &log)
{
    const bool allowedBefore = profile.Insecure;
    ProfileStore *store = m_parts.store ? m_parts.store() : nullptr;
    const PlainConnection result = CheckPlainConnection(profile, *m_parts.prompts, log, store);
    if (!allowedBefore && profile.Insecure && m_parts.profileChanged)
        m_parts.profileChanged(profile);
    return result;
}

void WindowRemoteFront::controllerChanged(CPipeController *controller)
{
    if (m_parts.controllerChanged)
        m_parts.controllerChanged(controller);
}

} // namespace orbix
