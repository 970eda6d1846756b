#pragma once

#include "remote/PlainConnection.h"
#include "remote/RemoteWindows.h"

namespace orbix {

class CPipeController;
class CPipeProfile;
class Host;
class IReportSink;

// What a front end gives the Remote Downloader's connect step: the window to choose the partner
// in, the chat window, the owner modal windows are shown over, and the wait for the partner's
// grant.
class IRemoteFront {
public:
    virtual ~IRemoteFront() = default;
    virtual IFrmPipeUsers *usersWindow() = 0;
    // May be null.
    virtual IFrmPipeChat *chatWindow() = 0;
    // Null: windows are shown modeless.
    virtual IOwnerWindow *ownerWindow() = 0;
    // Waits until the partner has granted access (the controller's state is 6), the pipe has gone
    // (below 4), the user cancelled (*cancel) or the front end gives up. The window's chat dialog
    // is shown modal and closes itself on those changes: WaitWhileChatShown does that.
    virtual void waitForGrant(CPipeController &controller, const bool *cancel) = 0;
    // Whether a connection by this profile may be made, before anything is sent: a plain one to
    // another computer needs the profile's "Insecure" (the window asks for it once and keeps a Yes
    // in the profile). The warning of an allowed plain connection goes to the log. This default
    // asks nobody.
    virtual PlainConnection checkPlainConnection(CPipeProfile &profile, IReportSink &log);
    // The controller of the connection being made, from before it connects until it is gone
    // (then null): the window follows its user list.
    virtual void controllerChanged(CPipeController *) {}
};

// The wait for the grant as the window has it: the chat window shown modal over the owner, events
// running on the host while it is visible (or until *cancel). Without a chat window it returns at
// once.
void WaitWhileChatShown(Host &host, IFrmPipeChat *chat, IOwnerWindow *owner, const bool *cancel);

} // namespace orbix
