// The pipe controller against a scripted Remote Server: logging on, the user list, choosing the
// partner, the pipe and its bus access, breaking it, and every failure it raises.
#include "remote/CPipeProfile.h"
#include "remote/PipeFixture.h"

using namespace orbix;
using namespace orbix::test;

namespace {

using PipeController = PipeFixture;

// Reduces received frames to their type numbers so that whole sequences can be compared at once.
std::vector<int> typesOf(const std::vector<RelayFrame> &frames)
{
    std::vector<int> t;
    for (const RelayFrame &f : frames)
        t.push_back(f.type);
    return t;
}

TEST_F(PipeController, ALogonAnsweredInTimeIsSentOnce)
{
    std::vector<std::int32_t> states;
    // Records a state only when the controller reports it as changed, so repeated reports of the
    // same state do not show up.
    struct Watch : IRemoteStateable {
        std::vector<std::int32_t> *states;
        void setState(std::int32_t s, bool changed) override
        {
            if (changed)
                states->push_back(s);
        }
    } watch;
    watch.states = &states;
    controller.SubmitStateableForm(&watch);
    logOn();
    // One logon frame (5) followed by one frame 10, with no retry, because the relay answered in
    // time.
    EXPECT_EQ(relay.receivedTypes(), (std::vector<int>{5, 10}));
    EXPECT_EQ(relay.received()[0].data, pipe::LogonRecord(QStringLiteral("tech-07"), QStringLiteral("Alice")));
    EXPECT_EQ(controller.state(), 3);
    EXPECT_EQ(controller.MyClientID(), 3);
    // Logging on passes through state 2 to state 3, and each is reported once.
    EXPECT_EQ(states, (std::vector<std::int32_t>{2, 3}));
    ASSERT_NE(controller.UserSelf(), nullptr);
    EXPECT_EQ(controller.UserSelf()->UserName, QStringLiteral("Alice [Downloader]"));

    // Again, to the same server: nothing is sent.
    const double start = host.elapsed();
    // Logging on again to the server already in use returns at once and sends nothing. The 0.06 s
    // bound rules out any wait for an answer.
    controller.ConnectAndLogOn(QStringLiteral("relay.test"), kRelayPort, QStringLiteral("tech-07"),
                               QStringLiteral("Alice"));
    host.advance(0.05);
    EXPECT_EQ(relay.received().size(), 2u);
    EXPECT_LT(host.elapsed() - start, 0.06);

    // A logon to another server while still connected is refused with its own error number.
    const CommsError other = errorOf([&] {
        controller.ConnectAndLogOn(QStringLiteral("elsewhere"), kRelayPort, QStringLiteral("x"), QStringLiteral("y"));
    });
    EXPECT_EQ(other.number(), 0x80040104u);
    EXPECT_EQ(other.description(), QStringLiteral("cannot connect to a different remote Server/Port"));
    controller.WithdrawStateableForm(&watch);
}

TEST_F(PipeController, ALogonNeverAnsweredIsSentTwiceThenFails)
{
    relay.answerLogon = false;
    const double start = host.elapsed();
    const CommsError e = errorOf([&] { logOn(); });
    EXPECT_EQ(e.number(), 0x80040241u);
    EXPECT_EQ(e.description(), QStringLiteral("cannot connect to the Remote Downloader network"));
    EXPECT_TRUE(e.source().endsWith(QStringLiteral("CPipeController.ConnectAndLogOn")));
    // The logon is sent twice, and the error is raised only after the second one also goes
    // unanswered.
    EXPECT_EQ(relay.receivedTypes(), (std::vector<int>{5, 5}));
    EXPECT_NEAR(host.elapsed() - start, 3.0, 0.05) << "one second, then two more after the second logon";
    // After the failure the controller is in state 2, not logged on.
    EXPECT_EQ(controller.state(), 2);
}

TEST_F(PipeController, TheUserListIsTakenWholeOrNotAtAll)
{
    logOn();
    ASSERT_EQ(controller.UserList().size(), 3u);
    // Names are stored trimmed, but the client IP keeps its padding to the field's width.
    EXPECT_EQ(controller.ActiveUser(7)->UserName, QStringLiteral("Bob [Downloader]")) << "trimmed";
    EXPECT_EQ(controller.ActiveUser(9)->ClientIP, QStringLiteral("10.1.1.9       "));
    EXPECT_TRUE(controller.ActiveUser(9)->IsPiped());
    EXPECT_FALSE(controller.ActiveUser(7)->IsPiped());

    struct Row {
        const char *what;
        QByteArray data;
        std::vector<std::int32_t> ids;
    };
    // Each user record is 79 bytes, so two of them make 158. A body of 79 + 21 = 100 bytes is not
    // a whole number of records, so it is ignored and the previous list stays.
    const QByteArray bob = ScriptedRelay::userRecord({7, QStringLiteral("  Bob  ")});
    const QByteArray dave = ScriptedRelay::userRecord({8, QStringLiteral("Dave")});
    const QByteArray bobAgain = ScriptedRelay::userRecord({7, QStringLiteral("Impostor")});
    const std::vector<Row> rows = {
        {"158 bytes: two users", bob + dave, {7, 8}},
        {"100 bytes: ignored, the list stays", bob + dave.left(21), {7, 8}},
        {"a repeated ID: the first record wins", bob + bobAgain + dave, {7, 8}},
        {"none", {}, {}},
    };
    for (const Row &row : rows) {
        relay.send(11, row.data);
        host.advance(0.01);
        std::vector<std::int32_t> ids;
        for (const PipeUserPtr &u : controller.UserList())
            ids.push_back(u->ClientID.toInt());
        EXPECT_EQ(ids, row.ids) << row.what;
        if (!ids.empty()) {
            // "  Bob  " was trimmed. In the repeated-ID row, "Impostor" lost to the earlier record
            // for 7.
            EXPECT_EQ(controller.ActiveUser(7)->UserName, QStringLiteral("Bob")) << row.what;
        }
    }
    // Only the row with the repeated ID logs the duplicate, once.
    EXPECT_EQ(log.log.filter(QStringLiteral("a second entry for client 7")).size(), 1)
        << log.log.join('\n').toStdString();
}

TEST_F(PipeController, AUsersWindowGetsCopies)
{
    logOn();
    std::vector<PipeUserPtr> list = controller.UserList();
    // Changing a user obtained from UserList must not reach the controller's own user, whose name
    // and piped flag stay as they were.
    list[1]->UserName = QStringLiteral("changed");
    list[1]->setPiped(true);
    EXPECT_EQ(controller.ActiveUser(7)->UserName, QStringLiteral("Bob [Downloader]"));
    EXPECT_FALSE(controller.ActiveUser(7)->IsPiped());
}

TEST_F(PipeController, ChoosingAUserShowsTheWindowUntilAUsableChoice)
{
    logOn();
    ScriptedUsersWindow users(host, controller);
    // 9 is already in a pipe, so the window is told AlreadyPiped. 42 is not in the list, so the
    // window is told NotActive. 7 is accepted. Each show waits the window's one second, which
    // gives the expected 3.0 s.
    users.choices = {9, 42, 7};
    Owner owner;
    const double start = host.elapsed();
    const PipeUserPtr chosen = controller.ChooseTargetUser(&users, &owner);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->ClientID, QStringLiteral("7"));
    EXPECT_EQ(users.calls, (QStringList{QStringLiteral("Show modal owned"), QStringLiteral("AlreadyPiped"),
                                        QStringLiteral("Show modal owned"), QStringLiteral("NotActive"),
                                        QStringLiteral("Show modal owned")}));
    EXPECT_NEAR(host.elapsed() - start, 3.0, 0.05) << "each modal show waited for the user on the host";
    // The window is given this client's ID (3) to leave out and the three-user list.
    EXPECT_EQ(users.lastExclude, 3);
    EXPECT_EQ(users.lastList.size(), 3u);
    EXPECT_FALSE(users.states.empty()) << "the users window follows the state";

    // Cancelling returns nullptr. Without an owner, the window is shown modeless.
    users.choices = {-1};
    EXPECT_EQ(controller.ChooseTargetUser(&users, nullptr), nullptr);
    EXPECT_EQ(users.calls.last(), QStringLiteral("Show modeless"));
}

TEST_F(PipeController, DoConnectionProcessThatIsCancelledLogsOff)
{
    ScriptedUsersWindow users(host, controller);
    // The first choice, 9, is refused because that client is piped. The second, -1, cancels, and
    // the controller then logs off.
    users.choices = {9, -1};
    CPipeProfile profile;
    profile.UserName = QStringLiteral("Alice");
    profile.LogonID = QStringLiteral("tech-07");
    profile.ServerName = QStringLiteral("relay.test");
    profile.ServerPort = kRelayPort;
    EXPECT_FALSE(controller.DoConnectionProcess(profile, &users, nullptr));
    host.advance(0.05);
    EXPECT_EQ(relay.receivedTypes(), (std::vector<int>{5, 10, 7}));
    // The log-off frame (7) carries this client's ID, 3, as a 4-byte little-endian value.
    EXPECT_EQ(relay.received()[2].data, ScriptedRelay::le32(3));
    EXPECT_FALSE(relay.clientConnected());
    // State 1 here: the socket is closed and the controller is not logged on.
    EXPECT_EQ(controller.state(), 1);
}

TEST_F(PipeController, APipeThatStandsAndItsBusAccess)
{
    pipeToBob();
    EXPECT_EQ(typesOf(relay.received()), (std::vector<int>{5, 10, 20}));
    // The pipe request (20) names the target, 7. Because the relay grants access after the pipe,
    // the controller ends in state 6.
    EXPECT_EQ(relay.received()[2].data, ScriptedRelay::le32(7));
    EXPECT_EQ(controller.state(), 6);
    EXPECT_EQ(controller.PartnerName(), QStringLiteral("Bob [Downloader]"));
    EXPECT_TRUE(controller.UserSelf()->IsPiped());
    // A bus access frame carrying 0 takes access away but keeps the pipe, which is state 5.
    relay.send(52, QByteArray(1, '\0'));
    host.advance(0.01);
    EXPECT_EQ(controller.state(), 5);
    EXPECT_TRUE(controller.IsPipedWithoutBusAccess());
}

TEST_F(PipeController, BusAccessOutsideAPipeChangesNothing)
{
    logOn();
    // A grant that arrives while no pipe stands leaves the state at 3 and does not open the
    // transport for sending.
    relay.send(52, QByteArray(1, '\x01'));
    host.advance(0.01);
    EXPECT_EQ(controller.state(), 3);
    EXPECT_FALSE(trans.PortOpenForTx());
}

TEST_F(PipeController, APipeRequestWithoutAnswerIsWithdrawn)
{
    logOn();
    relay.answerPipeRequest = false;
    const double start = host.elapsed();
    const CommsError e = errorOf([&] { controller.PipeToUser(controller.ActiveUser(7)); });
    EXPECT_EQ(e.number(), 0x80040249u);
    EXPECT_EQ(e.description(), QStringLiteral("cannot connect to 'Bob [Downloader]'"));
    // The controller waits 3 s for the answer before raising the error.
    EXPECT_NEAR(host.elapsed() - start, 3.0, 0.05);
    host.advance(0.05);
    const std::vector<RelayFrame> &got = relay.received();
    ASSERT_EQ(typesOf(got), (std::vector<int>{5, 10, 20, 21}));
    // The withdrawal (21) names the same client as the unanswered request.
    EXPECT_EQ(got[3].data, got[2].data) << "the same ID withdrawn";
    EXPECT_EQ(controller.state(), 3);
}

TEST_F(PipeController, EveryFailureOfChoosingAndPiping)
{
    ScriptedUsersWindow users(host, controller);
    struct Row {
        const char *what;
        std::function<void()> arrange;
        std::function<void()> call;
        std::uint32_t number;
        QString description;
    };
    const std::vector<Row> rows = {
        {"choose before logging on", [] {}, [&] { controller.ChooseTargetUser(&users, nullptr); }, 0x80040242,
         QStringLiteral("cannot choose a target remote User")},
        {"pipe before logging on", [] {}, [&] { controller.PipeToUser(nullptr); }, 0x80040242,
         QStringLiteral("cannot choose a target remote User")},
        {"no list within 2 s",
         [&] {
             relay.answerUserList = false;
             logOn();
         },
         [&] { controller.ChooseTargetUser(&users, nullptr); }, 0x80040243,
         QStringLiteral("cannot connect to the Remote Downloader network")},
        {"only this client listed",
         [&] {
             relay.others.clear();
             logOn();
         },
         [&] { controller.ChooseTargetUser(&users, nullptr); }, 0x80040244,
         QStringLiteral("cannot connect to a remote User")},
        {"no users window", [&] { logOn(); }, [&] { controller.ChooseTargetUser(nullptr, nullptr); }, 0x80040246,
         QStringLiteral("cannot choose a target remote User")},
        {"no target", [&] { logOn(); }, [&] { controller.PipeToUser(nullptr); }, 0x80040245,
         QStringLiteral("the User is not currently logged on to the Remote Downloader network")},
        {"a target in a pipe", [&] { logOn(); }, [&] { controller.PipeToUser(controller.ActiveUser(9)); }, 0x80040248,
         QStringLiteral("your request to connect to 'Carol' cannot be granted")},
        {"already piped", [&] { pipeToBob(); }, [&] { controller.PipeToUser(controller.ActiveUser(7)); }, 0x80040247,
         QStringLiteral("you cannot connect to any other remote Users at this time")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh start for each row.
        controller.DisconnectAndLogOff();
        host.advance(0.05);
        relay.answerUserList = true;
        relay.others = {{7, QStringLiteral("Bob [Downloader]")},
                        {9, QStringLiteral("Carol"), QStringLiteral("10.1.1.9"), true}};
        row.arrange();
        const CommsError e = errorOf(row.call);
        EXPECT_EQ(e.number(), row.number);
        EXPECT_EQ(e.description(), row.description);
        // The error's source names the controller method that raised it.
        EXPECT_TRUE(e.source().contains(QStringLiteral("CPipeController."))) << e.source().toStdString();
    }
}

TEST_F(PipeController, AnUnaskedPipeIsRefusedAtOnceWhileDownloading)
{
    logOn();
    controller.SetDownloading(true);
    QStringList unexpected;
    QObject::connect(&controller, &CPipeController::UnexpectedPipe, [&](const QString &name, std::int32_t id) {
        unexpected << QStringLiteral("%1 %2").arg(name).arg(id);
    });
    // An unrequested pipe from client 7 (frame 31), with the name padded with spaces.
    relay.send(31, ScriptedRelay::named(7, QStringLiteral("  Mallory  ")));
    // Two network crossings plus half a millisecond is just enough for frame 31 to arrive and a
    // reply to come back, so a refusal seen by then was sent without any wait.
    host.advance(2 * net.latency() + 0.0005);
    // The break went out from the arrival handler itself, before any wait.
    EXPECT_EQ(typesOf(relay.received()).back(), 21);
    EXPECT_EQ(relay.received().back().data, ScriptedRelay::le32(7));
    // The signal and the message both carry the trimmed name.
    EXPECT_EQ(unexpected, QStringList{QStringLiteral("Mallory 7")});
    EXPECT_EQ(messages, QStringList{QStringLiteral("An unexpected connection from 'Mallory' was refused.")});
}

TEST_F(PipeController, ABreakFromTheServer)
{
    pipeToBob();
    QStringList breaks;
    QObject::connect(&controller, &CPipeController::UnexpectedPipeBreak, [&](const QString &name, std::int32_t id) {
        breaks << QStringLiteral("%1 %2").arg(name).arg(id);
    });
    // Frame 32 breaks a pipe. This one names client 9, who is not the partner.
    relay.send(32, ScriptedRelay::named(9, QStringLiteral("Carol")));
    host.advance(0.05);
    EXPECT_EQ(controller.state(), 6) << "a break for another client changes nothing";
    EXPECT_TRUE(breaks.isEmpty());

    relay.send(32, ScriptedRelay::named(7, QStringLiteral("Bob [Downloader]")));
    host.advance(0.05);
    // A break of the real pipe that comes from the server ends the session: the controller logs
    // off, closes the socket and goes to state 1.
    EXPECT_EQ(controller.state(), 1);
    EXPECT_EQ(breaks, QStringList{QStringLiteral("Bob [Downloader] 7")});
    EXPECT_EQ(typesOf(relay.received()).back(), 7) << "logged off";
    EXPECT_FALSE(relay.clientConnected());
}

TEST_F(PipeController, ABreakThisSideAskedForLeavesItLoggedOn)
{
    pipeToBob();
    controller.BreakPipe();
    host.advance(0.05);
    // A break that this side asks for ends only the pipe, and the controller stays logged on in
    // state 3.
    EXPECT_EQ(controller.state(), 3);
    EXPECT_TRUE(relay.clientConnected());
}

TEST_F(PipeController, LoggingOffBreaksThePipeFirst)
{
    pipeToBob();
    controller.DisconnectAndLogOff();
    host.advance(0.05);
    const std::vector<int> types = typesOf(relay.received());
    ASSERT_GE(types.size(), 2u);
    // The pipe is withdrawn (21) before the log-off frame (7), and these are the last two frames
    // sent.
    EXPECT_EQ((std::vector<int>(types.end() - 2, types.end())), (std::vector<int>{21, 7}));
    EXPECT_FALSE(relay.clientConnected());
    EXPECT_EQ(controller.state(), 1);
}

TEST_F(PipeController, InfoMessagesAndChat)
{
    // An info message before logging on raises an error.
    const CommsError e = errorOf([&] { controller.SendInfoMessage(QStringLiteral("hello")); });
    EXPECT_EQ(e.number(), 0x80040103u);
    logOn();
    // Chat without a pipe sends nothing. An info message of 40000 characters is cut to 32767.
    controller.SendChatMessage(QStringLiteral("not piped"));
    controller.SendInfoMessage(QString(40000, QLatin1Char('i')));
    host.advance(0.05);
    ASSERT_EQ(typesOf(relay.received()), (std::vector<int>{5, 10, 30}));
    EXPECT_EQ(relay.received()[2].data, QByteArray(32767, 'i'));
    controller.PipeToUser(controller.ActiveUser(7));
    // Once piped, a chat message is sent as frame 33, cut to 1000 characters.
    controller.SendChatMessage(QString(1500, QLatin1Char('c')));
    host.advance(0.05);
    EXPECT_EQ(relay.received().back(), (RelayFrame{33, QByteArray(1000, 'c')}));
}

} // namespace
