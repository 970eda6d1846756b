// Whole downloads through the Remote Downloader: the program logs on to a scripted Remote Server,
// chooses the partner, waits for its grant and runs the engine through the pipe; the partner's
// end of the pipe is a serial line to the simulated network.
#include "engine/DownloadPreChecks.h"
#include "platform/VirtualStreamSocket.h"
#include "remote/RemoteFront.h"
#include "remote/RemoteTransport.h"
#include "support/RunBench.h"
#include "support/ScriptedRelay.h"
#include "support/SimulatedLine.h"
#include "transports/PortType.h"

#include "remote/PipeFixture.h"

#include <gtest/gtest.h>

namespace orbix::test {
namespace {

// The front end's side: a users window that picks the partner by its ID, and a wait for the grant
// bounded like orbix-cli's.
class TestFront : public IRemoteFront {
public:
    TestFront(Host &host) : m_host(host) {}
    std::int32_t partner = 7;
    double grantSeconds = 10.0;

    IFrmPipeUsers *usersWindow() override
    {
        if (!users)
            users = std::make_unique<Users>(m_host);
        users->choice = partner;
        return users.get();
    }
    IFrmPipeChat *chatWindow() override { return nullptr; }
    IOwnerWindow *ownerWindow() override { return nullptr; }
    void waitForGrant(CPipeController &controller, const bool *cancel) override
    {
        m_host.waitUntil(
            Deadline::in(m_host, grantSeconds),
            [&controller] { return controller.state() == 6 || controller.state() < 4; }, cancel);
    }

    class Users : public IFrmPipeUsers {
    public:
        explicit Users(Host &host) : m_host(host) {}
        std::int32_t choice = -1;
        bool Visible() const override { return m_visible; }
        void Show(bool, IOwnerWindow *) override
        {
            m_visible = true;
            m_pending = true;
            m_host.post(0.5, [this] {
                m_pending = false;
                m_visible = false;
            });
        }
        void Hide() override { m_visible = false; }
        bool SelectionPending() const override { return m_pending; }
        std::int32_t SelectedClientID() const override { return choice; }
        void SetUserList(const std::vector<PipeUserPtr> &, std::int32_t) override {}
        void SelectedUserNotActive() override {}
        void SelectedUserAlreadyPiped() override {}

    private:
        Host &m_host;
        bool m_visible = false;
        bool m_pending = false;
    };
    std::unique_ptr<Users> users;

private:
    Host &m_host;
};

class RemoteDownload : public ::testing::Test, protected RunBench {
protected:
    RemoteDownload() : relay(net, kRelayPort), partnerLine(host), front(host)
    {
        relay.others = {{7, QStringLiteral("Bob [Downloader]")}};
        // The partner passes the pipe's bytes to its serial line and the line's bytes back.
        relay.partnerData = [this](const QByteArray &data) {
            if (relay.clientBaud() != 0 && partnerLine.baud() != relay.clientBaud())
                partnerLine.setSettings(settingsWithBaud(partnerLine.settings(), relay.clientBaud()));
            partnerLine.write(data);
        };
        QObject::connect(&partnerLine, &ISerialDevice::dataReceived, [this] { relay.sendData(partnerLine.read(0)); });
        profile.UserName = QStringLiteral("Alice");
        profile.LogonID = QStringLiteral("tech-07");
        profile.ServerName = QStringLiteral("localhost");
        profile.ServerPort = kRelayPort;
        profile.UniqueID = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
    }

    // Download pressed with the Remote Downloader chosen and the profile (if any).
    DownloadResult remoteDownload(std::optional<CPipeProfile> chosen)
    {
        select("Cab_Node 5.bin");
        simulator = std::make_unique<sim::Simulator>(host, builtinWith("invalidated", sim::TransceiverMode::Absent));
        simulator->attach(partnerLine);
        partnerLine.setOpen(true);
        makeTransports = [this](const TransportServices &services) {
            TransportServices s = services;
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
        adjust = [chosen](DownloadRunEnvironment &env, DownloadRequest &request) {
            env.remoteCaption = QStringLiteral("&Remote Downloader");
            request.remote = true;
            request.remoteProfile = chosen;
        };
        const DownloadResult r = download(5, PortRemote);
        host.advance(0.1); // what is still crossing the network arrives
        return r;
    }

    // The information frames the partner was sent, as text.
    QStringList infoFrames() const
    {
        QStringList texts;
        for (const RelayFrame &f : relay.received()) {
            if (f.type == 30)
                texts << QString::fromLatin1(f.data);
        }
        return texts;
    }

    VirtualNetwork net{host, 0.002};
    ScriptedRelay relay;
    VirtualSerialDevice partnerLine;
    TestFront front;
    CPipeProfile profile;
};

TEST_F(RemoteDownload, APartnerWhoGrantsAccessGetsTheDownloadThroughThePipe)
{
    QStringList shown;
    sink.onMessage = [&shown](const QString &text) { shown << text; };
    const DownloadResult r = remoteDownload(profile);
    EXPECT_EQ(r.outcome, DownloadOutcome::Done) << list.lines().join('\n').toStdString();
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));

    const QStringList lines = list.lines();
    const QStringList expected = {QStringLiteral("Begin Download..."),
                                  QStringLiteral("Connecting to the Remote Downloader network..."),
                                  QStringLiteral("Waiting for 'Bob [Downloader]' to accept the connection..."),
                                  QStringLiteral("'Bob [Downloader]' has granted access to the ORBIX network.")};
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    EXPECT_TRUE(logLines().filter(QStringLiteral("Remote Downloader successfully opened.")).size() == 1)
        << logLines().join('\n').toStdString();

    // Every message shown while the pipe stood reached the partner, in order, one frame each;
    // "Done." comes once the link is closed.
    const qsizetype from = shown.indexOf(expected[2]);
    const qsizetype to = shown.indexOf(QStringLiteral("Closing port connection..."));
    ASSERT_TRUE(from > 0 && to > from) << shown.join('\n').toStdString();
    EXPECT_EQ(infoFrames(), shown.mid(from, to - from + 1)) << infoFrames().join('\n').toStdString();
    EXPECT_EQ(shown.last(), QStringLiteral("Done."));

    // The end: the pipe is broken, this client logs off, then the connection closes.
    const std::vector<int> types = relay.receivedTypes();
    ASSERT_GE(types.size(), 2u);
    const auto last50or30 = std::find_if(types.rbegin(), types.rend(), [](int t) { return t != 21 && t != 7; });
    EXPECT_EQ(std::vector<int>(last50or30.base(), types.end()), (std::vector<int>{21, 7}));
    EXPECT_FALSE(relay.clientConnected());
    // The logon ID is nowhere in the log.
    EXPECT_TRUE(logLines().filter(QStringLiteral("tech-07")).isEmpty());
}

TEST_F(RemoteDownload, ThePreChecksWantAUsableProfile)
{
    struct Row {
        const char *what;
        std::optional<CPipeProfile> profile;
        const char *first;
    };
    CPipeProfile badPort = profile;
    badPort.ServerPort = 70000;
    const std::vector<Row> rows = {
        {"no profile", std::nullopt, runtext::NoRemoteProfile},
        {"a profile with port 70000", badPort, runtext::UnusableRemoteProfile},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        prompts.boxes.clear();
        prompts.answer(PromptAnswer::Ok);
        const DownloadResult r = remoteDownload(row.profile);
        EXPECT_EQ(r.outcome, DownloadOutcome::NoRemoteProfile);
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text,
                  QString::fromLatin1(row.first) +
                      QStringLiteral("\n\nConnection profiles are accessed by clicking on the drop-down box to the "
                                     "right of the &Remote Downloader option you selected."));
        EXPECT_EQ(relay.connections(), 0) << "nothing opened";
    }
}

TEST_F(RemoteDownload, APartnerWhoWithdrawsAccessOrALinkThatDropsEndsWithTheDeniedWording)
{
    struct Row {
        const char *what;
        std::function<void(ScriptedRelay &)> cut;
        int forwardingFailures; // log lines that say telling the partner failed
    };
    const std::vector<Row> rows = {
        {"access withdrawn", [](ScriptedRelay &relay) { relay.send(52, QByteArray(1, '\0')); }, 0},
        {"link dropped", [](ScriptedRelay &relay) { relay.dropLink(); }, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The cut comes once the transfer is under way.
        bool cut = false;
        sink.onProgress = [&cut, &row, this](int total) {
            if (!cut && total > 0) {
                cut = true;
                row.cut(relay);
            }
        };
        prompts.answer(PromptAnswer::Ok); // the explanation
        const qsizetype logBefore = logLines().size();
        const DownloadResult r = remoteDownload(profile);
        EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
        const QStringList lines = list.lines();
        EXPECT_EQ(lines.count(QStringLiteral("Remote User has denied network access!  Download aborted.")), 1)
            << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.filter(QStringLiteral("COM Port access has been lost")).isEmpty())
            << lines.join('\n').toStdString();
        // Once the link is down, one line says telling the partner failed, and it stops; the
        // download's own error stays the one reported.
        EXPECT_EQ(logLines().mid(logBefore).filter(QStringLiteral("ForwardMessage")).size(), row.forwardingFailures)
            << logLines().mid(logBefore).join('\n').toStdString();
        EXPECT_EQ(r.errorNumber, 0x80040105u);
        EXPECT_TRUE(cut);
        sink.onProgress = {};
    }
}

} // namespace
} // namespace orbix::test
