// Whole downloads through a Lumen III's own USB port, in this process: the build's transport on
// a virtual line to the simulator's USB interface in front of the node, on a virtual clock.

#include "MkFile.h"
#include "nodemaint/InvalidateProcedure.h"
#include "orbixsim/UsbFarSide.h"
#include "support/RunBench.h"
#include "support/Tables.h"
#include "transports/PortType.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace orbix::test {
namespace {

class UsbDirectRun : public ::testing::Test, protected RunBench {
protected:
    UsbDirectRun()
    {
        // The transport's own serial control reaches the simulator as well.
        makeSerialDevice = [this] {
            auto d = std::make_unique<VirtualSerialDevice>(host);
            simulator->attach(*d);
            usbDevice = d.get();
            return std::unique_ptr<ISerialDevice>(std::move(d));
        };
    }

    sim::Scenario scenario(const char *name, const std::function<void(sim::Scenario &)> &change = {})
    {
        sim::Scenario s = *sim::builtinScenario(QString::fromLatin1(name));
        if (change)
            change(s);
        return s;
    }

    DownloadResult downloadTo5(const sim::Scenario &s)
    {
        select("Cab_Node 5.bin");
        simulate(s);
        prompts.answer(PromptAnswer::Ok);
        return download(5, PortDirectUsb);
    }

    const sim::UsbFarSide &usb() const { return *simulator->usb(); }
    // Every region the node was told of holds all of its bytes, and the first one the file's.
    void expectImagesComplete()
    {
        const sim::NodeState *node = simulator->nodeByNumber(5);
        ASSERT_NE(node, nullptr);
        ASSERT_FALSE(node->regions.empty());
        for (const sim::RegionConfig &r : node->regions)
            EXPECT_EQ(quint32(simulator->image(r.key()).size()), r.size()) << r.key().toStdString();
        EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));
    }
    std::string lines() const { return list.lines().join('\n').toStdString(); }

    QPointer<VirtualSerialDevice> usbDevice; // gone with the download's transports
};

struct NodeCase {
    const char *name;
    const char *scenario;
    bool blocks; // the bootloader takes the regions in blocks through the USB interface
};
void PrintTo(const NodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbDirectNodes : public UsbDirectRun, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(UsbDirectNodes, TheNodeOnThePortIsDownloaded)
{
    const NodeCase &c = GetParam();
    const DownloadResult r = downloadTo5(scenario(c.scenario));

    EXPECT_EQ(r.outcome, DownloadOutcome::Done) << lines();
    EXPECT_EQ(r.errorNumber, 0u) << r.errorDescription.toStdString();
    expectImagesComplete();
    EXPECT_EQ(!usb().blocks().empty(), c.blocks);
    for (const sim::UsbFarSide::Block &b : usb().blocks())
        EXPECT_EQ(b.status, 0);
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    // Nothing went out of the COM port.
    EXPECT_TRUE(device.written().isEmpty());
}

const NodeCase nodeCases[] = {
    {"Live", "usb-lumen3", true},
    {"Invalidated", "usb-invalidated", true},
    {"OldBootloader", "usb-old-bootloader", false},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, UsbDirectNodes, ::testing::ValuesIn(nodeCases), CaseName());

TEST_F(UsbDirectRun, TheLiveNodeRestartsItsUSBAndIsFoundAgain)
{
    const DownloadResult r = downloadTo5(scenario("usb-lumen3"));
    ASSERT_EQ(r.outcome, DownloadOutcome::Done) << lines();
    EXPECT_EQ(usb().restarts(), 1);
    // Identified on opening, again after the restart, and once more when the bootloader answered.
    EXPECT_EQ(usb().framesByCommand().at(7), 3) << lines();
}

struct RefusalCase {
    const char *name;
    const char *scenario;
    sim::IdentifySilence silence;
    int code;
    const char *message;
};
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbDirectRefusals : public UsbDirectRun, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(UsbDirectRefusals, APortThatIsNotTheTargetsIsRefused)
{
    const RefusalCase &c = GetParam();
    const DownloadResult r =
        downloadTo5(scenario(c.scenario, [&c](sim::Scenario &s) { s.usb.identifySilent = c.silence; }));

    EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
    EXPECT_EQ(r.status.ErrorCode, c.code);
    EXPECT_TRUE(list.lines().contains(QString::fromLatin1(c.message))) << lines();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, r.explanation);
    EXPECT_TRUE(simulator->image(QStringLiteral("3.0")).isEmpty());
}

const RefusalCase refusalCases[] = {
    {"OtherNode", "usb-other-node", sim::IdentifySilence::Never, 18,
     ">> Error downloading Node 5 through the Direct Node USB port of Node 6."},
    {"NoIdentity", "usb-lumen3", sim::IdentifySilence::Always, 16, "Unable to establish a connection with the node!"},
};

INSTANTIATE_TEST_SUITE_P(Ports, UsbDirectRefusals, ::testing::ValuesIn(refusalCases), CaseName());

struct RestartCase {
    const char *name;
    double seconds;
    bool recreate;
    bool done;
};
void PrintTo(const RestartCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbDirectRestarts : public UsbDirectRun, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(UsbDirectRestarts, TheReconnectWaitsFiveSecondsForTheNode)
{
    const RestartCase &c = GetParam();
    const DownloadResult r = downloadTo5(scenario("usb-lumen3", [&c](sim::Scenario &s) {
        s.usb.restartSeconds = c.seconds;
        s.usb.recreateDevice = c.recreate;
    }));

    if (c.done) {
        EXPECT_EQ(r.outcome, DownloadOutcome::Done) << lines();
        expectImagesComplete();
        return;
    }
    EXPECT_EQ(r.outcome, DownloadOutcome::Failed) << lines();
    EXPECT_TRUE(logLines().join('\n').contains(QStringLiteral("0x80040102"))) << logLines().join('\n').toStdString();
    EXPECT_TRUE(simulator->image(QStringLiteral("3.0")).isEmpty());
}

const RestartCase restartCases[] = {
    {"ThreeSeconds", 3.0, false, true},
    {"ThreeSecondsDeviceGone", 3.0, true, true},
    {"EightSeconds", 8.0, false, false},
    {"EightSecondsDeviceGone", 8.0, true, false},
};

INSTANTIATE_TEST_SUITE_P(Times, UsbDirectRestarts, ::testing::ValuesIn(restartCases), CaseName());

// The node accepts the first block only after the program gave up waiting, then refuses every retry: the
// late acceptance must not pass for the retry's, or data the node never took would count as sent.
TEST_F(UsbDirectRun, ALateAcceptanceDoesNotAnswerTheRetry)
{
    const DownloadResult r = downloadTo5(scenario("usb-invalidated", [](sim::Scenario &s) {
        s.usb.lateBlock = 0;
        s.usb.refuseBlock = 1; // the retry of block 0 is the second block the node hears
        s.usb.refuseTimes = 3;
    }));

    std::string blocks;
    for (const sim::UsbFarSide::Block &b : usb().blocks())
        blocks += std::to_string(b.offset) + "/" + std::to_string(b.length) + ":" + std::to_string(b.status) + " ";
    EXPECT_NE(r.outcome, DownloadOutcome::Done) << blocks << lines() << logLines().join(QLatin1Char(10)).toStdString();
    EXPECT_EQ(r.errorNumber, 0x80040306u) << blocks;
}

// The node's USB device goes away while the data travels: the port closes once, the download
// ends saying so, and nothing claims success.
TEST_F(UsbDirectRun, ADeviceThatGoesDuringTheTransferEndsTheDownload)
{
    sink.onMessage = [this](const QString &text) {
        if (text == QLatin1String("Beginning node data transfer...") && usbDevice)
            host.post(0.001, [this] {
                if (usbDevice)
                    usbDevice->unplug(QStringLiteral("the device has been removed"));
            });
    };
    const DownloadResult r = downloadTo5(scenario("usb-invalidated"));

    EXPECT_NE(r.outcome, DownloadOutcome::Done) << lines();
    EXPECT_TRUE(list.lines().contains(QStringLiteral("COM Port access has been lost!  Download aborted."))) << lines();
    EXPECT_EQ(logLines().filter(QStringLiteral("Direct Node USB port on COM 1 has been lost")).size(), 1)
        << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.errorNumber, 0x80040103u) << r.errorDescription.toStdString();
}

struct InvalidateCase {
    const char *name;
    const char *scenario;
    int target;
    InvalidateStatus status;
    const char *message;
};
void PrintTo(const InvalidateCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbDirectInvalidate : public UsbDirectRun, public ::testing::WithParamInterface<InvalidateCase> {};

TEST_P(UsbDirectInvalidate, TheNodeOnThePortIsInvalidated)
{
    const InvalidateCase &c = GetParam();
    simulate(scenario(c.scenario));
    InvalidateProcedure procedure(host, makeSerialDevice, prompts);
    RecordingSink log;
    procedure.SetLog(&log);
    int rereads = 0;
    procedure.SetPortRereader([&rereads] { ++rereads; });
    InvalidateRequest request;
    request.portType = PortDirectUsb;
    request.portNumber = 4;
    request.targetNode = c.target;

    const InvalidateResult r = procedure.Run(request);

    EXPECT_EQ(r.status, c.status) << r.message.toStdString() << "\n" << log.log.join('\n').toStdString();
    EXPECT_EQ(r.message.toStdString(), c.message);
    const sim::NodeState *node = simulator->nodeByNumber(c.target);
    if (c.status == InvalidateStatus::Invalidated) {
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->invalidated);
        EXPECT_EQ(usb().restarts(), 1);
        // The restarted device may come back under another path: the port list was read again.
        EXPECT_GE(rereads, 1);
    }
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

const InvalidateCase invalidateCases[] = {
    {"Node5", "usb-lumen3", 5, InvalidateStatus::Invalidated, "Node 5 successfully invalidated."},
    {"TargetNotOnThePort", "usb-lumen3", 3, InvalidateStatus::TargetNotFound,
     "There was a problem opening the Direct Node USB port."},
    {"AlreadyInvalidated", "usb-invalidated", 5, InvalidateStatus::InvalidatedNodePresent,
     "Node 5 was not detected in the system.  However, there is an invalidated Lumen III node already in the "
     "system."},
};

INSTANTIATE_TEST_SUITE_P(Nodes, UsbDirectInvalidate, ::testing::ValuesIn(invalidateCases), CaseName());

} // namespace
} // namespace orbix::test
