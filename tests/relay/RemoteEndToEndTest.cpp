// The Remote Downloader end to end in one process: the relay core, a client that downloads, and
// a serving partner whose own port reaches the simulated network, all on one virtual network.
#include "comms/OrbixMessage.h"
#include "orbixrelay/RelayServer.h"
#include "orbixsim/Wire.h"
#include "platform/HandlerGuard.h"
#include "platform/VirtualStreamSocket.h"
#include "remote/CPipeController.h"
#include "remote/CPipePartner.h"
#include "remote/CTransPipeServer.h"
#include "remote/PartnerBus.h"
#include "remote/RemoteFront.h"
#include "remote/RemoteTransport.h"
#include "support/QtTestMain.h"
#include "support/RunBench.h"
#include "support/SimulatedLine.h"
#include "transports/PortType.h"

#include <gtest/gtest.h>

namespace orbix::test {
namespace {

// Runs the Remote Downloader end to end on a virtual host and network. A RelayServer listens on
// kPort, a partner "Bob" logs on with its own socket, transceiver, controller and CPipePartner
// over a virtual serial line, and a download travels from the client through the relay to a
// simulator attached to Bob's line. RemoteEndToEnd routes the download's transports to the virtual
// network and to PickByName, which picks Bob by name and waits for the controller's grant.
// BareClients drives controllers directly, without a download, and SilentTransceiver rebuilds Bob
// with a serial transceiver that never answers. Virtual time moves on through host.advance between
// steps.
constexpr quint16 kPort = 48051;

// The client's front end: it picks the partner by name and waits for the grant like orbix-cli.
class PickByName : public IRemoteFront, public IFrmPipeUsers {
public:
    explicit PickByName(Host &host) : m_host(host) {}
    // SelectedClientID() matches this name against the last user list, so it must equal the name
    // Bob is listed under.
    QString partner = QStringLiteral("Bob [Downloader]");
    IFrmPipeUsers *usersWindow() override { return this; }
    IFrmPipeChat *chatWindow() override { return nullptr; }
    IOwnerWindow *ownerWindow() override { return nullptr; }
    void waitForGrant(CPipeController &controller, const bool *cancel) override
    {
        // Waits up to 10 virtual seconds, or until cancel is set, for the controller to reach
        // state 6 or fall below 4.
        m_host.waitUntil(
            Deadline::in(m_host, 10.0), [&controller] { return controller.state() == 6 || controller.state() < 4; },
            cancel);
        // The state is kept for the tests: 6 after a grant and 5 after a refusal.
        stateAfterGrant = controller.state();
    }
    bool Visible() const override { return false; }
    void Show(bool, IOwnerWindow *) override {}
    void Hide() override {}
    bool SelectionPending() const override { return false; }
    std::int32_t SelectedClientID() const override
    {
        // The first user whose name matches gives the ID; the result is -1 while the list has no
        // such user.
        for (const PipeUserPtr &u : m_users)
            if (u->UserName == partner)
                return u->ClientID.toInt();
        return -1;
    }
    // Only the list is kept; the second argument is ignored.
    void SetUserList(const std::vector<PipeUserPtr> &users, std::int32_t) override { m_users = users; }
    void SelectedUserNotActive() override {}
    void SelectedUserAlreadyPiped() override {}
    std::int32_t stateAfterGrant = 0;

private:
    Host &m_host;
    std::vector<PipeUserPtr> m_users;
};

// The partner "Bob": its own socket, transceiver, controller and bus on a simulated line.
struct Partner {
    Partner(VirtualHost &host, VirtualNetwork &net, bool serialTransceiver = true)
        : socket(net.makeSocket()), trans(host), controller(host, &trans)
    {
        auto device = std::make_unique<VirtualSerialDevice>(host);
        // The bus takes ownership of the device; line stays valid only as long as bus lives.
        line = device.get();
        bus = std::make_unique<CommsPartnerBus>(host, std::move(device), 1, serialTransceiver);
        trans.AttachSocket(socket.get());
        // Every request is recorded in asked, and the answer is whatever grant holds at that
        // moment, so a test sets grant before the request arrives.
        partner = std::make_unique<CPipePartner>(host, controller, trans, *bus, [this](const QString &name) {
            asked << name;
            return grant;
        });
        partner->SetMessageSink([this](const QString &line) { said << line; });
        // Logging on starts here but completes only as virtual time advances.
        controller.ConnectAndLogOn(QStringLiteral("relay.test"), kPort, QStringLiteral("bob-logon"),
                                   QStringLiteral("Bob"));
    }
    // The partner refers to controller, trans and bus, so it is released first, before any of
    // them.
    ~Partner() { partner.reset(); }

    std::unique_ptr<VirtualStreamSocket> socket;
    CTransPipeServer trans;
    CPipeController controller;
    VirtualSerialDevice *line = nullptr;
    std::unique_ptr<CommsPartnerBus> bus;
    std::unique_ptr<CPipePartner> partner;
    bool grant = true;
    QStringList asked;
    QStringList said;
};

class RemoteEndToEnd : public ::testing::Test, protected RunBench {
protected:
    RemoteEndToEnd() : relay(host, relay::LogonTable::Open()), front(host)
    {
        profile.UserName = QStringLiteral("Alice");
        profile.LogonID = QStringLiteral("alice-logon");
        profile.ServerName = QStringLiteral("localhost");
        profile.ServerPort = kPort;
        profile.UniqueID = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
    }

    // The simulator is attached to Bob's line before the download. The transports are replaced so
    // that RemoteTransport gets virtual-network sockets and PickByName as its front end.
    DownloadResult remoteDownload(const char *scenario)
    {
        select("Cab_Node 5.bin");
        simulator = std::make_unique<sim::Simulator>(host, builtin(scenario));
        simulator->attach(*bob.line);
        makeTransports = [this](const TransportServices &services) {
            TransportServices s = services;
            // The security argument is ignored; every socket is a plain virtual one.
            s.makeStreamSocket = [this](const StreamSecurity &) -> std::unique_ptr<IStreamSocket> {
                return net.makeSocket();
            };
            s.remoteFront = &front;
            s.setRemoteMessageForwarder = [this](std::function<void(const QString &)> f) {
                windowSink.setRemoteMessageForwarder(std::move(f));
            };
            auto set = std::make_unique<TransportSet>(s);
            set->add(std::make_unique<RemoteTransport>(s));
            return set;
        };
        adjust = [this](DownloadRunEnvironment &env, DownloadRequest &request) {
            env.remoteCaption = QStringLiteral("&Remote Downloader");
            request.remote = true;
            request.remoteProfile = profile;
        };
        const DownloadResult r = download(5, PortRemote);
        // After the download, 0.2 virtual seconds let the partner side finish reacting to the
        // client's departure.
        host.advance(0.2);
        return r;
    }

    VirtualNetwork net{host, 0.002};
    std::unique_ptr<VirtualStreamListener> listener = net.listen(kPort);
    relay::RelayServer relay;
    // The comma expression calls serve() and stores true. Declared between relay and bob, it
    // places the call in member initialisation after the relay exists and before Bob's constructor
    // logs on.
    bool serving = (relay.serve(listener.get()), true); // before the partner logs on
    PickByName front;
    CPipeProfile profile;
    Partner bob{host, net};
};

TEST_F(RemoteEndToEnd, ADownloadThroughTheRelayReachesTheNodeOnceThePartnerGrants)
{
    // Bob needs 0.1 virtual seconds to finish logging on through the relay.
    host.advance(0.1);
    ASSERT_TRUE(bob.controller.IsLoggedOn());
    // Nothing reaches the partner's bus before its grant.
    EXPECT_FALSE(bob.line->isOpen());

    const DownloadResult r = remoteDownload("invalidated");
    EXPECT_EQ(r.outcome, DownloadOutcome::Done) << list.lines().join('\n').toStdString();
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    // Bob was asked exactly once, and under the name the client logs on with plus its suffix.
    EXPECT_EQ(bob.asked, QStringList{QStringLiteral("Alice [Downloader]")});
    // The partner's line followed the speed the client set for the transfer.
    const std::map<int, qint64> &sent = simulator->lineCounts().fromProgram;
    // More than the 4096 bytes of image data crossed the line at 57600, which shows the rate
    // change reached Bob's line.
    EXPECT_GT(sent.count(57600) ? sent.at(57600) : 0, 4096);
    EXPECT_EQ(front.stateAfterGrant, 6);
    EXPECT_EQ(logLines().filter(QStringLiteral("Remote Downloader successfully opened.")).size(), 1);
    // The partner printed what the downloading side showed.
    EXPECT_FALSE(
        bob.said.filter(QStringLiteral("'Alice [Downloader]': Waiting for 'Bob [Downloader]' to accept")).isEmpty())
        << bob.said.join('\n').toStdString();
    // Once the client has gone, the partner's port is closed again.
    EXPECT_FALSE(bob.line->isOpen());
    EXPECT_TRUE(bob.partner->PipeEnded());
}

TEST_F(RemoteEndToEnd, APartnerThatRefusesLeavesTheBusUntouched)
{
    bob.grant = false;
    const DownloadResult r = remoteDownload("invalidated");
    EXPECT_NE(r.outcome, DownloadOutcome::Done);
    // After a refusal, the client's wait ends in state 5 rather than 6.
    EXPECT_EQ(front.stateAfterGrant, 5) << "bus access heard, and not granted";
    EXPECT_FALSE(bob.line->isOpen());
    EXPECT_TRUE(bob.line->written().isEmpty());
    // The simulator got no message at all, so nothing crossed the bus.
    EXPECT_TRUE(simulator->messagesReceived().empty());
}

TEST_F(RemoteEndToEnd, APartnerThatWithdrawsMidTransferEndsTheDownload)
{
    // Once the transfer is under way, the partner's user withdraws just as the node has answered
    // (that answer still reaches the client, whose next send then meets the withdrawal).
    bool armed = false;
    bool cut = false;
    // Armed once progress reports more than zero bytes, so the cut happens mid-transfer and not
    // during setup.
    sink.onProgress = [&armed](int total) { armed = armed || total > 0; };
    QObject::connect(bob.bus.get(), &IPartnerBus::bytesReceived, [&] {
        // cut makes the withdrawal happen only once, on the first bus reception after arming.
        if (armed && !cut) {
            cut = true;
            bob.partner->Withdraw();
        }
    });
    prompts.answer(PromptAnswer::Ok);
    const DownloadResult r = remoteDownload("invalidated");
    EXPECT_TRUE(cut);
    EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
    EXPECT_EQ(list.lines().count(QStringLiteral("Remote User has denied network access!  Download aborted.")), 1)
        << list.lines().join('\n').toStdString();
    EXPECT_EQ(r.errorNumber, 0x80040105u);
    // Three virtual seconds later, Bob's line must be closed and the pipe ended.
    host.advance(3.0);
    EXPECT_FALSE(bob.line->isOpen());
    EXPECT_TRUE(bob.partner->PipeEnded());
}

TEST_F(RemoteEndToEnd, AFastRateThePathCannotCarryStepsDownAtThePartner)
{
    settings.baudRateOption = 3; // 115,200
    const DownloadResult r = remoteDownload("slow-transceiver");
    EXPECT_EQ(r.outcome, DownloadOutcome::Done) << list.lines().join('\n').toStdString();
    const QStringList lines = list.lines();
    // Each faster rate is rejected exactly once before the run settles on 9600.
    EXPECT_EQ(lines.count(QStringLiteral("Baud rate 115200 was rejected by the bootloader.")), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("Baud rate 57600 was rejected by the bootloader.")), 1);
    EXPECT_EQ(bob.partner->PathLimit(), 0) << "the bus is closed at the end";
    const std::map<int, qint64> &sent = simulator->lineCounts().fromProgram;
    EXPECT_EQ(sent.count(57600) + sent.count(115200), 0u) << "the whole run at 9,600";
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    // The requests above the path's limit never reached the network.
    for (const sim::Message m : simulator->messagesReceived()) {
        const sim::MessageView v = sim::messageView(m);
        EXPECT_FALSE(v.number == 909 && v.data > 1) << "909 with code " << v.data << " reached the bus";
    }
}

} // namespace
} // namespace orbix::test

namespace orbix::test {
namespace {

// Alice as the bare client of the network: her own socket, transceiver and controller.
class BareClients : public ::testing::Test {
protected:
    // Bob (no serial transceiver) is made and given 0.1 seconds before Alice logs on, so Bob holds
    // client number 1 and Alice 2.
    BareClients()
    {
        ensureQtApp();
        relay.serve(listener.get());
        alice.trans.AttachSocket(alice.socket.get());
        bob = std::make_unique<Partner>(host, net, false);
        host.advance(0.1);
        alice.controller.ConnectAndLogOn(QStringLiteral("relay.test"), kPort, QStringLiteral("alice-logon"),
                                         QStringLiteral("Alice"));
        host.advance(0.1);
    }
    PipeUserPtr user(std::int32_t id)
    {
        // Builds a user for any ID, including ones the relay does not hold; the name is "#"
        // followed by the ID.
        auto u = std::make_shared<CPipeUser>();
        u->ClientID = QString::number(id);
        u->UserName = QStringLiteral("#%1").arg(id);
        u->userFlags = QStringLiteral("-         ");
        return u;
    }
    // Only CommsError is caught, and copied out; any other exception passes on to the test.
    template <class F> std::optional<CommsError> errorOf(F &&call)
    {
        try {
            call();
        } catch (const CommsError &e) {
            return e;
        }
        return std::nullopt;
    }

    VirtualHost host;
    VirtualNetwork net{host, 0.002};
    std::unique_ptr<VirtualStreamListener> listener = net.listen(kPort);
    RecordingSink errors;
    HandlerErrorReport report{&errors, nullptr};
    relay::RelayServer relay{host, relay::LogonTable::Open()};
    // The same socket, transceiver and controller as Partner, without a bus or a partner.
    struct Client {
        explicit Client(VirtualHost &host, VirtualNetwork &net)
            : socket(net.makeSocket()), trans(host), controller(host, &trans)
        {
        }
        std::unique_ptr<VirtualStreamSocket> socket;
        CTransPipeServer trans;
        CPipeController controller;
    } alice{host, net};
    std::unique_ptr<Partner> bob;
};

TEST_F(BareClients, APipeTheRelayDoesNotMakeIsWithdrawnAfterThreeSeconds)
{
    ASSERT_EQ(alice.controller.MyClientID(), 2);
    // Carol pipes to Bob first, so Bob is piped; then Alice asks for Bob, herself and nobody.
    Client carol(host, net);
    carol.trans.AttachSocket(carol.socket.get());
    carol.controller.SetDownloading(true);
    bob->grant = false;
    // Carol logs on third, after Bob and Alice, and so gets number 3.
    carol.controller.ConnectAndLogOn(QStringLiteral("relay.test"), kPort, QStringLiteral("c"), QStringLiteral("Carol"));
    host.advance(0.1);
    carol.controller.PipeToUser(carol.controller.ActiveUser(1));
    // The relay records Carol as Bob's partner even though Bob refuses, which makes Bob already
    // piped when Alice asks.
    ASSERT_EQ(relay.partnerOf(1), 3);

    // The targets are Bob (already piped), Alice herself, and a number nobody holds.
    const std::vector<std::int32_t> targets = {1, 2, 42};
    for (std::int32_t target : targets) {
        SCOPED_TRACE(target);
        PipeUserPtr u = user(target);
        const double start = host.elapsed();
        const std::optional<CommsError> e = errorOf([&] { alice.controller.PipeToUser(u); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->number(), 0x80040249u);
        // Each refusal arrives only after about 3 virtual seconds and leaves Alice in state 3 with
        // no partner, and the same happens for every target.
        EXPECT_NEAR(host.elapsed() - start, 3.0, 0.1);
        EXPECT_EQ(alice.controller.state(), 3);
        EXPECT_EQ(relay.partnerOf(2), -1);
    }
    EXPECT_EQ(relay.partnerOf(1), 3) << "Carol's pipe stands";
}

TEST_F(BareClients, TwoPipeFramesWhileThePartnerWritesReachTheBusInOrder)
{
    // With line-rate emulation the first frame is still being written when the second arrives.
    bob->line->setLineRateEmulation(true); // each byte takes its time on the line
    alice.controller.PipeToUser(alice.controller.ActiveUser(1));
    host.advance(0.1);
    ASSERT_EQ(alice.controller.state(), 6);
    ASSERT_TRUE(bob->line->isOpen());
    // The two frames hold different byte values, so any interleaving or reordering shows up in the
    // comparison.
    QByteArray first(40, '\0'), second(40, '\0');
    for (int i = 0; i < 40; ++i) {
        first[i] = char(i);
        second[i] = char(0x80 + i);
    }
    alice.trans.sendFrame(50, first);
    alice.trans.sendFrame(50, second);
    host.advance(1.0);
    EXPECT_EQ(bob->line->written(), first + second);
}

TEST_F(BareClients, ARefusedPartnerSendsNothingToItsBus)
{
    bob->grant = false;
    alice.controller.PipeToUser(alice.controller.ActiveUser(1));
    host.advance(0.1);
    EXPECT_EQ(alice.controller.state(), 5);
    // A frame sent after a refusal must still reach neither the line nor the bus.
    alice.trans.sendFrame(50, QByteArray(12, 'x'));
    host.advance(0.5);
    EXPECT_FALSE(bob->line->isOpen());
    EXPECT_TRUE(bob->line->written().isEmpty());
}

} // namespace
} // namespace orbix::test

namespace orbix::test {
namespace {

class SilentTransceiver : public BareClients {
protected:
    SilentTransceiver()
    {
        // A Serial Transceiver that does not answer its ping: taken to be in passthrough already.
        bob.reset();
        // Virtual time passes between dropping the old Bob and making the new one, and again for
        // the new one to log on.
        host.advance(0.1);
        bob = std::make_unique<Partner>(host, net, true);
        host.advance(0.1);
    }
    QByteArray lastFromBob() const
    {
        QByteArray data;
        for (const CPipeFrame &f : fromBob)
            data = f.frameData();
        return data;
    }
    std::vector<CPipeFrame> fromBob;
};

TEST_F(SilentTransceiver, ARequestAboveThePathIsRefusedUntilByteModeBegins)
{
    // Only type-50 frames are kept, which carry Bob's answers.
    QObject::connect(&alice.trans, &CTransPipeServer::RemoteFrameReceived, [this](const CPipeFrame &f) {
        if (f.frameType() == 50)
            fromBob.push_back(f);
    });
    alice.controller.PipeToUser(alice.controller.ActiveUser(3));
    host.advance(3.0); // the ping goes unanswered
    ASSERT_EQ(alice.controller.state(), 6);
    // With the ping unanswered, the partner caps the path at 57600.
    EXPECT_EQ(bob->partner->PathLimit(), 57600);
    EXPECT_EQ(bob->line->written(), QByteArray("\x90\x90", 2)) << "its own two pings, unanswered";
    bob->line->clearWritten();

    const QByteArray fast = FrameOf(BuildMsg(909, true, false, 3));   // 115,200
    const QByteArray medium = FrameOf(BuildMsg(909, true, false, 2)); // 57,600
    alice.trans.sendFrame(50, fast);
    host.advance(0.5);
    // The partner answers the too-fast request itself with a 950 carrying the same code.
    EXPECT_EQ(lastFromBob(), FrameOf(BuildMsg(950, true, false, 3))) << "refused at the partner";
    EXPECT_TRUE(bob->line->written().isEmpty()) << "and never on the bus";

    alice.trans.sendFrame(50, medium);
    host.advance(0.5);
    EXPECT_EQ(bob->line->written(), medium) << "a rate the path carries goes on";

    // Once the far side sends bytes that are not whole messages, nothing is looked into.
    bob->line->clearWritten();
    fromBob.clear();
    // Seven bytes that are not a whole message switch the partner to passing bytes through, so the
    // fast request sent next goes through with no answer.
    const QByteArray bytes("\x01\x02\x03\x04\x05\x06\x07", 7);
    alice.trans.sendFrame(50, bytes);
    alice.trans.sendFrame(50, fast);
    host.advance(0.5);
    EXPECT_EQ(bob->line->written(), bytes + fast);
    EXPECT_TRUE(fromBob.empty());
}

} // namespace
} // namespace orbix::test
