/*
 * A test fixture for the pipe controller, the Remote Downloader's client, on a virtual host and
 * network with a scripted relay standing in for the Remote Server. The controller sends through a
 * CTransPipeServer that is attached to a socket from the same network. Both the controller and the
 * transport log into one recording sink, and user-facing messages are collected in a list. Helpers
 * bring the controller to a known state: logged on, or piped to client 7. A scripted users window
 * stands in for the dialog, answering each Show from a queue after a delay on the virtual clock.
 */
#pragma once

// The Remote Downloader's client on a virtual network with a scripted Remote Server.

#include "platform/HandlerGuard.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualStreamSocket.h"
#include "remote/CPipeController.h"
#include "remote/CTransPipeServer.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"
#include "support/ScriptedRelay.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace orbix::test {

// The port the scripted relay listens on, and the one the tests connect to.
constexpr quint16 kRelayPort = 4000;

// A users window that picks from a script: each show takes the next client ID (-1: cancel)
// after `seconds` of the user's time.
class ScriptedUsersWindow : public IFrmPipeUsers, public IRemoteStateable {
public:
    ScriptedUsersWindow(Host &host, CPipeController &controller) : m_host(host), m_controller(controller) {}
    // Withdraws itself from the controller's state notifications when destroyed.
    ~ScriptedUsersWindow() override { m_controller.WithdrawStateableForm(this); }
    std::deque<std::int32_t> choices;
    double seconds = 1.0;
    QStringList calls;
    std::vector<PipeUserPtr> lastList;
    std::int32_t lastExclude = 0;
    std::vector<std::int32_t> states;

    bool Visible() const override { return m_visible; }
    void Show(bool modal, IOwnerWindow *owner) override
    {
        calls << QStringLiteral("Show %1%2").arg(modal ? "modal" : "modeless").arg(owner ? " owned" : "");
        m_visible = true;
        m_pending = true;
        // When the script is empty, the show ends in a cancel (-1).
        const std::int32_t choice = choices.empty() ? -1 : choices.front();
        if (!choices.empty())
            choices.pop_front();
        // The choice lands `seconds` later on the virtual clock. Until then SelectionPending stays
        // true, so a caller waiting on the host sees the user's time pass.
        m_host.post(seconds, [this, choice] {
            m_selected = choice;
            m_pending = false;
            m_visible = false;
        });
    }
    void Hide() override
    {
        calls << QStringLiteral("Hide");
        m_visible = false;
    }
    bool SelectionPending() const override { return m_pending; }
    std::int32_t SelectedClientID() const override { return m_selected; }
    void SetUserList(const std::vector<PipeUserPtr> &users, std::int32_t exclude) override
    {
        lastList = users;
        lastExclude = exclude;
    }
    void SelectedUserNotActive() override { calls << QStringLiteral("NotActive"); }
    void SelectedUserAlreadyPiped() override { calls << QStringLiteral("AlreadyPiped"); }
    void setState(std::int32_t newState, bool) override { states.push_back(newState); }

private:
    Host &m_host;
    CPipeController &m_controller;
    bool m_visible = false;
    bool m_pending = false;
    std::int32_t m_selected = -1;
};

class Owner : public IOwnerWindow {};

class PipeFixture : public ::testing::Test {
protected:
    // The members are constructed in declaration order, so host, net and relay exist before the
    // socket and transport that depend on them.
    PipeFixture() : relay(net, kRelayPort), trans(host), controller(host, &trans)
    {
        socket = net.makeSocket();
        // The transport uses the fixture's socket, and the fixture keeps ownership of it through
        // `socket`.
        trans.AttachSocket(socket.get());
        trans.SetLog(&log);
        controller.SetLog(&log);
        controller.SetMessageSink([this](const QString &line) { messages << line; });
        relay.others = {{7, QStringLiteral("Bob [Downloader]")},
                        {9, QStringLiteral("Carol"), QStringLiteral("10.1.1.9"), true}};
    }

    // Connects and logs on as Alice with logon ID tech-07.
    void logOn()
    {
        controller.ConnectAndLogOn(QStringLiteral("relay.test"), kRelayPort, QStringLiteral("tech-07"),
                                   QStringLiteral("Alice"));
        // 0.05 s is enough for the logon and the user list to go back and forth on a 0.002 s
        // network.
        host.advance(0.05);
    }
    // Logged on and piped to Bob, with bus access when the relay grants it.
    void pipeToBob()
    {
        logOn();
        controller.PipeToUser(controller.ActiveUser(7));
        host.advance(0.05);
    }
    // The error a call raises (fails the test when it raises none).
    template <class F> CommsError errorOf(F &&call)
    {
        try {
            call();
        } catch (const CommsError &e) {
            return e;
        }
        ADD_FAILURE() << "no error was raised";
        // Returns an error numbered 0 so that the caller's checks on the number and description
        // fail instead of reading a missing value.
        return CommsError(0, {}, {});
    }

    VirtualHost host;
    VirtualNetwork net{host, 0.002};
    ScriptedRelay relay;
    std::unique_ptr<VirtualStreamSocket> socket;
    RecordingSink log;
    // Reports errors raised inside handlers to the same log.
    HandlerErrorReport report{&log, nullptr};
    CTransPipeServer trans;
    CPipeController controller;
    QStringList messages;
};

} // namespace orbix::test
