#pragma once

#include "remote/CPipeUser.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace orbix {

// The windows that show the Remote Downloader connection. Plain interfaces: the window's
// dialogs and orbix-cli's terminal versions implement them.

// Told of every change of the connection state (1 to 6).
class IRemoteStateable {
public:
    virtual ~IRemoteStateable() = default;
    virtual void setState(std::int32_t newState, bool changed) = 0;
};

// Told of the users at both ends of the pipe (null: none).
class IRemoteUserAware {
public:
    virtual ~IRemoteUserAware() = default;
    virtual void setLocalClient(const PipeUserPtr &user) = 0;
    virtual void setRemoteClient(const PipeUserPtr &user) = 0;
};

// The owner a modal window is shown over (the main window); opaque to the core.
class IOwnerWindow {
public:
    virtual ~IOwnerWindow() = default;
};

// The list of users to choose the partner from.
class IFrmPipeUsers {
public:
    virtual ~IFrmPipeUsers() = default;
    virtual bool Visible() const = 0;
    // Modal shows return at once; the caller waits while the window is Visible().
    virtual void Show(bool modal, IOwnerWindow *owner) = 0;
    virtual void Hide() = 0;
    virtual bool SelectionPending() const = 0;
    // The chosen client's ID, -1 when the user cancelled.
    virtual std::int32_t SelectedClientID() const = 0;
    virtual void SetUserList(const std::vector<PipeUserPtr> &users, std::int32_t excludeClientID) = 0;
    virtual void SelectedUserNotActive() = 0;
    virtual void SelectedUserAlreadyPiped() = 0;
};

class CPipeController;

// The chat with the partner. Its two requests (send a line, disconnect) go to the controller
// it is attached to.
class IFrmPipeChat {
public:
    virtual ~IFrmPipeChat() = default;
    // The controller whose requests this window makes (null: none).
    virtual void setEventSource(CPipeController *controller) = 0;
    virtual bool Visible() const = 0;
    // Modal shows return at once; the caller waits while the window is Visible().
    virtual void Show(bool modal, IOwnerWindow *owner) = 0;
    virtual void Hide() = 0;
    virtual void SubmitChatMessage(const QString &message, const QString &userName) = 0;
};

} // namespace orbix
