// A download through a transport of the transport set rather than the COM port: how its
// connect step's answers end the download, and what the download counts as sent.

#include "MkFile.h"
#include "support/FakeTransport.h"
#include "support/RunBench.h"
#include "support/SimulatedLine.h"
#include "transports/PortType.h"

#include <gtest/gtest.h>

namespace orbix::test {
namespace {

class TransportRunTest : public ::testing::Test, protected RunBench {
protected:
    // Registers a fake transport for a message-layer type; `made` sees it once the download made it.
    void fake(int type, std::function<ConnectResult(ORBXComms &, const ConnectRequest &)> onConnect)
    {
        makeTransports = [this, type, onConnect](const TransportServices &services) {
            auto set = std::make_unique<TransportSet>(services);
            auto t = std::make_unique<FakeTransport>(type, type == TransportDirectUsb);
            t->onConnect = onConnect;
            made = t.get();
            set->add(std::move(t));
            return set;
        };
    }

    FakeTransport *made = nullptr;
};

TEST_F(TransportRunTest, AConnectStepThatRefusesFailsTheDownloadWithItsCode)
{
    select("Cab_Node 5.bin");
    simulate("invalidated");
    const QString refusal = QStringLiteral(">> Error downloading Node 5 through the Direct Node USB port of Node 3.");
    int connects = 0, target = 0;
    fake(TransportDirectUsb, [&refusal, &connects, &target](ORBXComms &, const ConnectRequest &request) {
        ++connects;
        target = request.targetNode;
        ConnectResult r;
        r.kind = ConnectResult::Refused;
        r.message = refusal;
        r.errorCode = 18;
        return r;
    });
    prompts.answer(PromptAnswer::Ok);
    const DownloadResult r = download(5, PortDirectUsb);

    EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
    EXPECT_EQ(r.status.ErrorCode, 18);
    EXPECT_TRUE(r.explanation.startsWith(QStringLiteral("The Downloader program does not support downloading other "
                                                        "nodes on the network through a Lumen III Direct Node USB")))
        << r.explanation.toStdString();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, r.explanation);
    EXPECT_EQ(list.lines(), (QStringList{"Begin Download...", refusal,
                                         "Download failed: Error downloading Node 5 through the Direct Node USB "
                                         "port of Node 3.",
                                         "Done."}));
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(target, 5);
    EXPECT_TRUE(device.written().isEmpty());
}

TEST_F(TransportRunTest, AConnectStepTheUserCancelledEndsAsCancelled)
{
    struct Case {
        const char *name;
        bool escTwice; // the user pressed Esc twice while the step waited; else the step's own dialog
    };
    for (const Case c : {Case{"the step's own cancel", false}, Case{"Esc twice while it connects", true}}) {
        SCOPED_TRACE(c.name);
        list.clear();
        select("Cab_Node 5.bin");
        simulate("invalidated");
        int cancels = 0;
        fake(TransportModem, [this, c, &cancels](ORBXComms &, const ConnectRequest &) {
            made->onCancel = [&cancels] { ++cancels; };
            if (!c.escTwice)
                return ConnectResult::cancelled();
            run->Escape();
            run->Escape();
            // What a dial that was interrupted reports: the port did not open.
            ConnectResult r;
            r.kind = ConnectResult::NotOpened;
            return r;
        });
        const DownloadResult r = download(5, PortModem);

        EXPECT_EQ(r.outcome, DownloadOutcome::Cancelled);
        EXPECT_TRUE(r.explanation.isEmpty());
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_FALSE(list.lines().contains(QStringLiteral("Unable to establish a connection with the node!")));
        EXPECT_FALSE(list.lines().contains(QStringLiteral("Unable to open comm port!")));
        EXPECT_EQ(list.lines().last(), QStringLiteral("Done."));
        EXPECT_EQ(cancels, c.escTwice ? 1 : 0);
        EXPECT_TRUE(device.written().isEmpty());
    }
}

TEST_F(TransportRunTest, BytesSentAreWhatTheTransportWrote)
{
    select("Cab_Node 5.bin");
    simulator = std::make_unique<sim::Simulator>(host, builtinWith("invalidated", sim::TransceiverMode::Absent));
    makeSerialDevice = [this]() -> std::unique_ptr<ISerialDevice> {
        auto d = std::make_unique<VirtualSerialDevice>(host);
        simulator->attach(*d);
        return d;
    };
    qint64 written = -1; // what the transport's line took, known once the download's layer is gone
    makeTransports = [&written](const TransportServices &services) {
        auto set = std::make_unique<TransportSet>(services);
        set->add(std::make_unique<SerialLineTransport>(TransportModem, services, &written));
        return set;
    };
    const DownloadResult r = download(5, PortModem);

    EXPECT_EQ(r.outcome, DownloadOutcome::Done) << list.lines().join('\n').toStdString();
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));
    EXPECT_GT(r.bytesSent, 4096);
    EXPECT_EQ(r.bytesSent, written);
    EXPECT_EQ(run->bytesSent(), r.bytesSent);
    // Nothing went out of the COM port the window would otherwise use.
    EXPECT_TRUE(device.written().isEmpty());
}

} // namespace
} // namespace orbix::test
