#pragma once

#include "remote/RemoteFront.h"

#include <functional>

namespace orbix {

class frmPipeChatDialog;
class frmPipeUsersDialog;
class IUserPrompts;
class ProfileStore;

// The main window as the Remote Downloader's front end: its users and chat dialogs, itself as the
// owner they are shown over, the chat dialog shown modal until the partner answers, and the
// question before a plain connection to another computer.
class WindowRemoteFront : public IRemoteFront {
public:
    struct Parts {
        Host *host = nullptr;
        frmPipeUsersDialog *users = nullptr;
        frmPipeChatDialog *chat = nullptr;
        IOwnerWindow *owner = nullptr;
        IUserPrompts *prompts = nullptr;
        // The store a Yes to a plain connection is kept in (may give null).
        std::function<ProfileStore *()> store;
        // The profile changed in the store (the user allowed its plain connection).
        std::function<void(const CPipeProfile &)> profileChanged;
        // The connection's controller came or went.
        std::function<void(CPipeController *)> controllerChanged;
    };
    explicit WindowRemoteFront(Parts parts) : m_parts(std::move(parts)) {}

    IFrmPipeUsers *usersWindow() override;
    IFrmPipeChat *chatWindow() override;
    IOwnerWindow *ownerWindow() override { return m_parts.owner; }
    void waitForGrant(CPipeController &controller, const bool *cancel) override;
    PlainConnection checkPlainConnection(CPipeProfile &profile, IReportSink &log) override;
    void controllerChanged(CPipeController *controller) override;

private:
    Parts m_parts;
};

} // namespace orbix
