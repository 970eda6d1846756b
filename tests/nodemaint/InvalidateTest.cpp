// Invalidating a node against the simulated network, on a virtual clock.
#include "nodemaint/InvalidateProcedure.h"

#include "comms/OrbixMessage.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"
#include "support/SimulatedLine.h"
#include "support/Tables.h"
#include "transports/PortType.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

using namespace orbix;
using namespace orbix::test;

namespace {

// A message the program sent, and when its last byte left (virtual seconds).
struct Sent {
    // The message recognised in the byte stream, compared with BuildMsg results in the tests.
    OrbixMsg msg;
    // host.elapsed() when the byte completing the frame was written.
    double at;
};

// A virtual COM port that notes every frame the program sends and when.
class RecordingPort : public VirtualSerialDevice {
public:
    // The window holds the last FrameLength bytes written and starts filled with 0xFF bytes.
    RecordingPort(VirtualHost &host, std::vector<Sent> &sent, QByteArray &bytes)
        : VirtualSerialDevice(host), m_host(host), m_sent(sent), m_bytes(bytes)
    {
        m_window.fill(0xFF);
    }
    // Each byte is shifted into the window, and the window is then tried as a frame. A frame is
    // therefore recorded wherever it ends, even when split over several writes or packed with
    // others. Raw bytes are kept as well, and the data is then passed to the base class so the
    // simulator still receives it.
    void write(const QByteArray &data) override
    {
        m_bytes += data;
        for (char c : data) {
            std::copy(m_window.begin() + 1, m_window.end(), m_window.begin());
            m_window.back() = std::uint8_t(c);
            const OrbixMsg m = MsgFromFrame(m_window.data());
            // MsgFromFrame gives NoMsg when the window is not a frame, and then nothing is
            // recorded.
            if (m != NoMsg)
                m_sent.push_back({m, m_host.elapsed()});
        }
        VirtualSerialDevice::write(data);
    }

private:
    VirtualHost &m_host;
    std::vector<Sent> &m_sent;
    QByteArray &m_bytes;
    std::array<std::uint8_t, FrameLength> m_window{};
};

// A node of the network being maintained, running Node OS 2.10.
sim::NodeSpec nodeOnNetwork(int number, int type)
{
    return liveNode(number, type, 2, 10);
}

sim::NodeSpec invalidatedNode(int number, int type)
{
    sim::NodeSpec n = nodeOnNetwork(number, type);
    // Starts not live, so the outcome check expects it to be invalidated whatever the case.
    n.live = false;
    n.quillonVersion = 0x0302;
    return n;
}

// The live demo network (Titan 1, Compact 16 at 2, Block 24 at 3) with more nodes.
sim::Scenario liveNetworkWith(std::vector<sim::NodeSpec> more = {})
{
    // Extra nodes go after the three built-in ones, so nodes[1] stays the node at 2 and nodes[2]
    // the node at 3, as the cases below rely on.
    sim::Scenario s = builtin("live");
    for (sim::NodeSpec &n : more)
        s.nodes.push_back(n);
    return s;
}

sim::FaultSpec dropAlways(int message, int command = -1, int node = -1)
{
    sim::FaultSpec f;
    f.message = message;
    f.command = command;
    f.node = node;
    f.action = sim::FaultAction::Drop;
    f.count = -1;
    return f;
}

// procedure is declared last, so every member its factory and handlers use is built before it and
// destroyed after it.
class InvalidateFixture : public ::testing::Test {
protected:
    InvalidateFixture()
        : procedure(
              host,
              [this]() -> std::unique_ptr<ISerialDevice> {
                  // Each port the procedure asks for is counted and records into the fixture's
                  // sent and bytes. It is present or absent as portPresent says and is attached to
                  // the run's simulator. lastPort is a QPointer, so it turns null when the
                  // procedure destroys the port; that is how the tests see the port was closed.
                  ++portsMade;
                  auto port = std::make_unique<RecordingPort>(host, sent, bytes);
                  port->setPresent(portPresent);
                  if (simulator)
                      simulator->attach(*port);
                  lastPort = port.get();
                  return port;
              },
              prompts)
    {
        procedure.SetLog(&sink);
        procedure.SetMessageHandler([this](const QString &text) { messages << text; });
        procedure.SetStageHandler([this](InvalidateStage s) { stages.push_back(s); });
    }

    // Each run gets a fresh simulator on the shared virtual clock, port 3 and the given port type:
    // 0 in most cases, -1 for the USB Transceiver, 1 for the Remote Downloader, or PortModem.
    // startedAt marks the start so send times can be measured from it.
    InvalidateResult run(const sim::Scenario &scenario, int target, int portType = 0)
    {
        simulator = std::make_unique<sim::Simulator>(host, scenario);
        InvalidateRequest request;
        request.portNumber = 3;
        request.portType = portType;
        request.targetNode = target;
        startedAt = host.elapsed();
        return procedure.Run(request);
    }

    // The messages sent with this number (any State, Extended and data), in order.
    std::vector<Sent> sentNumbered(int cmd) const
    {
        std::vector<Sent> found;
        for (const Sent &s : sent)
            if (MsgCmd(s.msg) == cmd)
                found.push_back(s);
        return found;
    }
    bool wasSent(OrbixMsg msg) const
    {
        return std::any_of(sent.begin(), sent.end(), [msg](const Sent &s) { return s.msg == msg; });
    }
    // Seconds from the invalidate command to the mount at 99 that follows it.
    double pauseAfterCommand() const
    {
        const OrbixMsg mount99 = BuildMsg(905, true, false, 99);
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (MsgCmd(sent[i].msg) == 912)
                for (std::size_t j = i + 1; j < sent.size(); ++j)
                    if (sent[j].msg == mount99)
                        return sent[j].at - sent[i].at;
        return -1;
    }

    VirtualHost host;
    ScriptedPrompts prompts;
    RecordingSink sink;
    std::unique_ptr<sim::Simulator> simulator;
    std::vector<Sent> sent;
    QByteArray bytes;
    bool portPresent = true;
    int portsMade = 0;
    // Null once the port object is gone; each outcome checks it after the run.
    QPointer<RecordingPort> lastPort;
    QStringList messages;
    std::vector<InvalidateStage> stages;
    double startedAt = 0;
    InvalidateProcedure procedure;
};

// ---------------------------------------------------------------- the outcomes

struct OutcomeCase {
    const char *name;
    std::function<sim::Scenario()> scenario = {};
    int target = 0;
    InvalidateStatus status = {};
    const char *last = nullptr; // the message shown last
    bool commandSent = false;   // the invalidate command 912 went out
    int invalidatedAt = 0;      // the node number the simulator should show invalidated afterwards; 0: none changed
    // The type expected in the result. Rows where the target is never typed (absent, or
    // passthrough refused) keep 254.
    int targetType = 254;
    const char *report = nullptr; // the text of the error report's box; nullptr: no box
};
// Prints only the name, so a failing row is named rather than dumped.
void PrintTo(const OutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}

class InvalidateOutcomes : public InvalidateFixture, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(InvalidateOutcomes, EndWithTheirMessage)
{
    const OutcomeCase &c = GetParam();
    const sim::Scenario scenario = c.scenario();
    // Rows with an error report answer its box with Ok.
    if (c.report)
        prompts.answer(PromptAnswer::Ok);
    const InvalidateResult r = run(scenario, c.target);

    EXPECT_EQ(r.status, c.status) << StatusName(r.status).toStdString();
    EXPECT_EQ(r.message, QString::fromLatin1(c.last));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), QString::fromLatin1(c.last));
    EXPECT_EQ(r.invalidateSent, c.commandSent);
    EXPECT_EQ(!sentNumbered(912).empty(), c.commandSent);
    // The command is addressed to the target's own number.
    if (c.commandSent) {
        EXPECT_EQ(sentNumbered(912).front().msg, BuildMsg(912, true, false, c.target));
    }
    EXPECT_EQ(r.targetType, c.targetType);
    // A node restarting slowly is invalidated all the same once it is up.
    host.advance(61.0);
    // Nodes are matched with the scenario by index. A node must be invalidated if it started not
    // live or is the row's invalidatedAt, and every other node must be untouched. The 61-second
    // advance above outlasts the 60-second bootDelay rows.
    for (int i = 0; i < simulator->nodeCount(); ++i) {
        const sim::NodeState &n = simulator->node(i);
        const bool wasInvalidated = !scenario.nodes[std::size_t(i)].live;
        SCOPED_TRACE(n.number);
        EXPECT_EQ(n.invalidated, wasInvalidated || n.number == c.invalidatedAt);
    }
    // The port is closed whatever the end, and the last stage says so.
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), InvalidateStage::Started);
    EXPECT_EQ(stages.back(), InvalidateStage::Finished);
    // Succeeded appears exactly once for an Invalidated status and never for any other status.
    const bool succeeded = std::count(stages.begin(), stages.end(), InvalidateStage::Succeeded) == 1;
    EXPECT_EQ(succeeded, c.status == InvalidateStatus::Invalidated);
    // Comms() null and lastPort null together show the connection was released.
    EXPECT_EQ(procedure.Comms(), nullptr);
    EXPECT_EQ(lastPort, nullptr) << "the port outlived the run";
    if (c.report) {
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, QString::fromLatin1(c.report));
        EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Critical);
        EXPECT_EQ(prompts.boxes[0].title, "ORBIX Downloader");
        // The report reaches the error log once, as the last message behind the "!Error: " marker.
        EXPECT_EQ(sink.errorLog, QStringList{QStringLiteral("!Error: ") + QString::fromLatin1(c.last)});
    } else {
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_TRUE(sink.errorLog.isEmpty()) << sink.errorLog.join("; ").toStdString();
    }
    // Any violation the simulator noted fails the row, with all of them listed.
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join("; ").toStdString();
}

// A live node that takes no notice of the invalidate command: it neither confirms nor rejects,
// and keeps running its program at its own number.
sim::Scenario liveNetworkWhereNode3IgnoresTheCommand()
{
    sim::Scenario s = liveNetworkWith();
    s.nodes[2].refusesInvalidate = true; // 912 is ignored...
    s.faults.push_back(dropAlways(911)); // ...and so is the request to confirm
    return s;
}

// Rows with commandSent false stop before the command: a prior invalidated node, a missing or
// duplicated target, a failed mount or a refused passthrough. The other rows end after it. Each
// row's last message is also the result's message.
const OutcomeCase outcomeCases[] = {
    {.name = "confirmedByTheBootloader",
     .scenario = [] { return liveNetworkWith(); },
     .target = 3,
     .status = InvalidateStatus::Invalidated,
     .last = "Node 3 successfully invalidated.",
     .commandSent = true,
     .invalidatedAt = 3,
     .targetType = 10},
    {.name = "sameTypeAlreadyInvalidated",
     .scenario =
         [] {
             // Node 6 and the invalidated node 5 are both type 7, so the message says "another".
             // The demo network's invalidated node differs from the target's type, and there the
             // message says "an".
             return liveNetworkWith({nodeOnNetwork(6, 7), invalidatedNode(5, 7)});
         },
     .target = 6,
     .status = InvalidateStatus::InvalidatedNodePresent,
     .last = "Cannot invalidate node: There is another invalidated Lumen III node already in this system.",
     .commandSent = false,
     .invalidatedAt = 0,
     .targetType = 7},
    {.name = "otherTypeAlreadyInvalidated",
     .scenario = [] { return builtin("demo"); },
     .target = 2,
     .status = InvalidateStatus::InvalidatedNodePresent,
     .last = "Cannot invalidate node: There is an invalidated Lumen III node already in this system.",
     .commandSent = false,
     .invalidatedAt = 0,
     .targetType = 5},
    {.name = "targetAbsentButBootloaderAt99",
     .scenario = [] { return builtin("invalidated"); },
     .target = 7,
     .status = InvalidateStatus::InvalidatedNodePresent,
     .last = "Node 7 was not detected in the system.  However, there is an invalidated Lumen III node already in the "
             "system.",
     .commandSent = false,
     .invalidatedAt = 0},
    {.name = "twoNodesAtTheTarget",
     .scenario = [] { return builtin("duplicate-node"); },
     .target = 1,
     .status = InvalidateStatus::DuplicateTarget,
     .last = "Cannot invalidate node: Another Node 1 exists on the network.",
     .commandSent = false,
     .invalidatedAt = 0,
     .targetType = 0},
    // The search at 99 pings three times: a bootloader that answers only the third is still found.
    {.name = "bootloaderAt99AnswersOnlyTheThirdPing",
     .scenario =
         [] {
             sim::Scenario s = liveNetworkWith({invalidatedNode(5, 7)});
             // Only the first two pings to 99 are dropped; the third reaches the invalidated node
             // 5.
             sim::FaultSpec twice = dropAlways(901, -1, 99);
             twice.count = 2;
             s.faults.push_back(twice);
             return s;
         },
     .target = 3,
     .status = InvalidateStatus::InvalidatedNodePresent,
     .last = "Cannot invalidate node: There is an invalidated Lumen III node already in this system.",
     .commandSent = false,
     .invalidatedAt = 0,
     .targetType = 10},
    {.name = "targetAbsent",
     .scenario = [] { return liveNetworkWith(); },
     .target = 9,
     .status = InvalidateStatus::TargetNotFound,
     .last = "Node 9 was not detected in the system.",
     .commandSent = false,
     .invalidatedAt = 0},
    {.name = "targetDoesNotMount",
     .scenario =
         [] {
             sim::Scenario s = liveNetworkWith();
             // The node at 3 will not mount, so the command is never sent.
             s.nodes[2].refusesMount = true;
             return s;
         },
     .target = 3,
     .status = InvalidateStatus::NotMounted,
     .last = "Cannot invalidate node: Could not mount Node 3.",
     .commandSent = false,
     .invalidatedAt = 0,
     .targetType = 10},
    {.name = "rejectedWithStateClear",
     .scenario =
         [] {
             sim::Scenario s = liveNetworkWith();
             // Only the command is refused; the confirmation request still goes through, and the
             // run ends Rejected. liveNetworkWhereNode3IgnoresTheCommand also drops that request
             // and ends NotInvalidated with a report.
             s.nodes[2].refusesInvalidate = true;
             return s;
         },
     .target = 3,
     .status = InvalidateStatus::Rejected,
     .last = "Cannot invalidate node: Node 3 rejected the invalidate command.",
     .commandSent = true,
     .invalidatedAt = 0,
     .targetType = 10},
    {.name = "nodeIgnoresTheCommandNoBootloaderAt99",
     .scenario = liveNetworkWhereNode3IgnoresTheCommand,
     .target = 3,
     .status = InvalidateStatus::NotInvalidated,
     .last = "Node 3 did not accept the invalidation.",
     .commandSent = true,
     .invalidatedAt = 0,
     .targetType = 10,
     .report = "Node 3 did not accept the invalidation.\n\nIt still answers at its own number after the invalidate "
               "command, so "
               "its program is still running."},
    {.name = "noReplyAndNothingAt99",
     .scenario =
         [] {
             // No confirmation, and nothing at 99 in time. The target is searched for again, stays
             // silent, and the run counts it as invalidated; the later 61-second advance lets the
             // simulator finish.
             sim::Scenario s = liveNetworkWith();
             s.nodes[2].confirmsInvalidate = false;
             s.nodes[2].bootDelay = 60.0; // still restarting when it is looked for at 99
             return s;
         },
     .target = 3,
     .status = InvalidateStatus::Invalidated,
     .last = "Node 3 successfully invalidated.",
     .commandSent = true,
     .invalidatedAt = 3,
     .targetType = 10},
    {.name = "silentBootloaderOfAnotherType",
     .scenario =
         [] {
             sim::Scenario s = liveNetworkWith();
             // Node 2 does not confirm, but its bootloader answers at 99, which is enough for
             // success.
             s.nodes[1].confirmsInvalidate = false;
             return s;
         },
     .target = 2,
     .status = InvalidateStatus::Invalidated,
     .last = "Node 2 successfully invalidated.",
     .commandSent = true,
     .invalidatedAt = 2,
     .targetType = 5},
    {.name = "lumenIIIPassesItsChecks",
     .scenario =
         [] {
             // A Lumen III that does not confirm is then checked, and here the check passes.
             sim::NodeSpec lumen = nodeOnNetwork(6, 7);
             lumen.confirmsInvalidate = false;
             return liveNetworkWith({lumen});
         },
     .target = 6,
     .status = InvalidateStatus::Invalidated,
     .last = "Node 6 successfully invalidated.",
     .commandSent = true,
     .invalidatedAt = 6,
     .targetType = 7},
    {.name = "lumenIIIIgnoresTheBaudRequest",
     .scenario =
         [] {
             sim::NodeSpec lumen = nodeOnNetwork(6, 7);
             lumen.confirmsInvalidate = false;
             sim::Scenario s = liveNetworkWith({lumen});
             // With the baud-rate request dropped the check fails. The command had already
             // invalidated the node, so invalidatedAt is 6 while the status is LumenCheckFailed.
             s.faults.push_back(dropAlways(909));
             return s;
         },
     .target = 6,
     .status = InvalidateStatus::LumenCheckFailed,
     .last = "A Lumen III Node 6 was found, but the invalidate process failed.",
     .commandSent = true,
     .invalidatedAt = 6,
     .targetType = 7},
    {.name = "lumenIIIIgnoresTheCheck",
     .scenario =
         [] {
             sim::NodeSpec lumen = nodeOnNetwork(6, 7);
             lumen.confirmsInvalidate = false;
             sim::Scenario s = liveNetworkWith({lumen});
             // Drops every message carrying command 249, the check itself.
             s.faults.push_back(dropAlways(-1, 249));
             return s;
         },
     .target = 6,
     .status = InvalidateStatus::LumenCheckFailed,
     .last = "A Lumen III Node 6 was found, but the invalidate process failed.",
     .commandSent = true,
     .invalidatedAt = 6,
     .targetType = 7},
    {.name = "confirmedLumenIIINeedsNoCheck",
     .scenario = [] { return liveNetworkWith({nodeOnNetwork(6, 7)}); },
     .target = 6,
     .status = InvalidateStatus::Invalidated,
     .last = "Node 6 successfully invalidated.",
     .commandSent = true,
     .invalidatedAt = 6,
     .targetType = 7},
    {.name = "secondBootloaderHiddenFromPings",
     .scenario =
         [] {
             // A bootloader that answers mounts but not pings is found only by the mount at 99.
             sim::Scenario s = liveNetworkWith({invalidatedNode(4, 0)});
             // The command is still sent and node 3 invalidated; the second bootloader is found
             // only after that.
             s.faults.push_back(dropAlways(901, -1, 99));
             return s;
         },
     .target = 3,
     .status = InvalidateStatus::MultipleBootloaders,
     .last = "Cannot invalidate node: Multiple bootloaders present on network.",
     .commandSent = true,
     .invalidatedAt = 3,
     .targetType = 10},
    {.name = "transceiverRefusesPassthrough",
     .scenario = [] { return builtin("refuses-passthrough"); },
     .target = 3,
     .status = InvalidateStatus::PassthroughFailed,
     .last = "Error: Passthrough mode failed.",
     .commandSent = false,
     .invalidatedAt = 0},
};

INSTANTIATE_TEST_SUITE_P(Invalidate, InvalidateOutcomes, ::testing::ValuesIn(outcomeCases), CaseName());

// ---------------------------------------------------------------- no answer after the command

// Node N is searched for again (the first search's three tries) only when neither the
// confirmation nor a bootloader at 99 answered; a node that answers is still live.
struct SearchAgainCase {
    const char *name;
    std::function<sim::Scenario()> scenario = {};
    int target = 0;
    std::size_t pingsAfterConfirm = 0; // pings of the target after the request to confirm
    sim::NodeMode mode = {};           // the target's mode afterwards
};
void PrintTo(const SearchAgainCase &c, std::ostream *os)
{
    *os << c.name;
}

class InvalidateSearchAgain : public InvalidateFixture, public ::testing::WithParamInterface<SearchAgainCase> {};

// Finds the first confirmation request to 99 and counts pings of the target from there on. A node
// that ignored the command answers the first ping and stays Live. A slow restart leaves all three
// pings unanswered and the node still Jumping. A confirmation, or a bootloader at 99, means no
// second search at all.
TEST_P(InvalidateSearchAgain, OnlyAfterSilence)
{
    const SearchAgainCase &c = GetParam();
    prompts.strict = false; // the error report's box, where there is one, is looked at elsewhere
    run(c.scenario(), c.target);
    const OrbixMsg confirm = BuildMsg(911, true, false, 99);
    const OrbixMsg ping = BuildMsg(901, false, false, c.target);
    const auto confirmAt =
        std::find_if(sent.begin(), sent.end(), [confirm](const Sent &x) { return x.msg == confirm; });
    ASSERT_NE(confirmAt, sent.end());
    EXPECT_EQ(std::size_t(std::count_if(confirmAt, sent.end(), [ping](const Sent &x) { return x.msg == ping; })),
              c.pingsAfterConfirm);
    EXPECT_EQ(simulator->nodeByNumber(c.target)->mode, c.mode);
}

const SearchAgainCase searchAgainCases[] = {
    {.name = "commandIgnored",
     .scenario = liveNetworkWhereNode3IgnoresTheCommand,
     .target = 3,
     .pingsAfterConfirm = 1,
     .mode = sim::NodeMode::Live},
    {.name = "restartingSlowly",
     .scenario =
         [] {
             sim::Scenario s = liveNetworkWith();
             s.nodes[2].confirmsInvalidate = false;
             s.nodes[2].bootDelay = 60.0;
             return s;
         },
     .target = 3,
     .pingsAfterConfirm = 3,
     .mode = sim::NodeMode::Jumping},
    {.name = "confirmed",
     .scenario = [] { return liveNetworkWith(); },
     .target = 3,
     .pingsAfterConfirm = 0,
     .mode = sim::NodeMode::Bootloader},
    {.name = "silentBootloaderAt99",
     .scenario =
         [] {
             sim::Scenario s = liveNetworkWith();
             s.nodes[1].confirmsInvalidate = false;
             return s;
         },
     .target = 2,
     .pingsAfterConfirm = 0,
     .mode = sim::NodeMode::Bootloader},
};

INSTANTIATE_TEST_SUITE_P(Invalidate, InvalidateSearchAgain, ::testing::ValuesIn(searchAgainCases), CaseName());

// ---------------------------------------------------------------- the steps in detail

TEST_F(InvalidateFixture, SerialTransceiverRunShowsEveryStepAndWaitsTwoSeconds)
{
    // The Serial Transceiver path: every step's message in order, and four stages, with Confirming
    // between Started and Succeeded.
    const InvalidateResult r = run(liveNetworkWith(), 3);
    ASSERT_EQ(r.status, InvalidateStatus::Invalidated);
    EXPECT_EQ(messages,
              QStringList({"Opening port...", "Attempting to initialize Transceiver...",
                           "Serial Transceiver has been initialized.", "Searching for Node 3...", "Mounting Node 3...",
                           "Detecting node type...", "Checking for other bootloaders...", "Invalidating Node 3...",
                           "Node 3 successfully invalidated."}));
    EXPECT_EQ(stages, (std::vector<InvalidateStage>{InvalidateStage::Started, InvalidateStage::Confirming,
                                                    InvalidateStage::Succeeded, InvalidateStage::Finished}));
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x90\xA5", 2))) << "ping, then passthrough";
    // The wait after the command is 2 s, checked to within 10 ms on the virtual clock.
    EXPECT_NEAR(pauseAfterCommand(), 2.0, 0.01);
    // After the mount at 99 the bootloader is asked to confirm, once.
    const std::vector<Sent> confirms = sentNumbered(911);
    ASSERT_EQ(confirms.size(), 1u);
    EXPECT_EQ(confirms[0].msg, BuildMsg(911, true, false, 99));
    // The confirmed target is left in bootloader mode.
    EXPECT_EQ(simulator->nodeByNumber(3)->mode, sim::NodeMode::Bootloader);
    EXPECT_TRUE(sentNumbered(909).empty()) << "a confirmed invalidation needs no Lumen III check";
}

TEST_F(InvalidateFixture, LumenIIIWaitsAQuarterSecondThenChecksItsSilentBootloader)
{
    sim::NodeSpec lumen = nodeOnNetwork(6, 7);
    lumen.confirmsInvalidate = false;
    const InvalidateResult r = run(liveNetworkWith({lumen}), 6);
    ASSERT_EQ(r.status, InvalidateStatus::Invalidated);
    // A Lumen III target waits 0.25 s after the command instead of 2 s.
    EXPECT_NEAR(pauseAfterCommand(), 0.25, 0.01);

    // After the silent confirmation: the baud-rate request, the check, a quarter second, the cancel.
    std::vector<OrbixMsg> after;
    // Both stay -1 until the check and the cancel are seen.
    double checkAt = -1, cancelAt = -1;
    bool confirmed = false;
    // Everything sent after the confirmation request, apart from commands 979 and 977, must be
    // exactly the baud-rate request, the check and the cancel, in that order.
    for (const Sent &s : sent) {
        if (s.msg == BuildMsg(911, true, false, 99))
            confirmed = true;
        else if (confirmed && MsgCmd(s.msg) != 979 && MsgCmd(s.msg) != 977)
            after.push_back(s.msg);
        if (s.msg == BuildCommandMsg(249, 1, false, 0))
            checkAt = s.at;
        if (s.msg == BuildCommandMsg(250, 7, false, 0xFFFF))
            cancelAt = s.at;
    }
    EXPECT_EQ(after, (std::vector<OrbixMsg>{BuildMsg(909, false, false, 1), BuildCommandMsg(249, 1, false, 0),
                                            BuildCommandMsg(250, 7, false, 0xFFFF)}));
    // The check is answered at once; the quarter second follows it.
    EXPECT_NEAR(cancelAt - checkAt, 0.25, 0.02);
}

TEST_F(InvalidateFixture, UsbTransceiverIsNotHandshaken)
{
    // Port type -1 skips the handshake entirely. No handshake bytes reach the simulator, and the
    // search follows the opening message directly.
    const InvalidateResult r = run(scenarioWith({nodeOnNetwork(2, 5)}), 2, /*USB Transceiver*/ -1);
    EXPECT_EQ(r.status, InvalidateStatus::Invalidated);
    EXPECT_TRUE(simulator->handshakeBytes().isEmpty());
    EXPECT_FALSE(messages.contains("Attempting to initialize Transceiver..."));
    EXPECT_EQ(messages.first(), "Opening port...");
    EXPECT_EQ(messages.at(1), "Searching for Node 2...");
}

TEST_F(InvalidateFixture, SilentTransceiverIsAssumedInPassthroughAfterASecondAndAHalf)
{
    // A Transceiver already in passthrough stays silent at the handshake. The run goes on and says
    // it assumes the power was not recycled.
    const InvalidateResult r = run(scenarioWith({nodeOnNetwork(2, 5)}, sim::TransceiverMode::AlreadyPassthrough), 2);
    EXPECT_EQ(r.status, InvalidateStatus::Invalidated);
    ASSERT_GE(messages.size(), 4);
    EXPECT_EQ(messages.mid(1, 3),
              QStringList({"Attempting to initialize Transceiver...",
                           "Assuming the Transceiver's power has not been recycled...", "Searching for Node 2..."}));
    // The ping's two tries of 0.75 s, then the pause, then the first ping of the node.
    ASSERT_FALSE(sentNumbered(901).empty());
    // 3.0 s after the start, within 20 ms.
    EXPECT_NEAR(sentNumbered(901).front().at - startedAt, 1.5 + 1.5, 0.02);
}

TEST_F(InvalidateFixture, RemotePortShowsOnlyItsBox)
{
    prompts.answer(PromptAnswer::Ok);
    // Type 1 is refused before any port is made: one exclamation box, and no messages, stages or
    // bytes.
    const InvalidateResult r = run(liveNetworkWith(), 3, /*Remote Downloader*/ 1);
    EXPECT_EQ(r.status, InvalidateStatus::RemoteNotEnabled);
    EXPECT_EQ(r.outcome(), InvalidateOutcome::PortNotOpened);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    const MessageBoxRequest &box = prompts.boxes[0];
    EXPECT_EQ(box.text, "Invalidating nodes over a remote connection is not enabled in this version of Downloader.");
    EXPECT_EQ(box.title, "ORBIX Downloader");
    EXPECT_EQ(box.icon, PromptIcon::Exclamation);
    EXPECT_EQ(box.buttons, PromptButtons::Ok);
    EXPECT_EQ(portsMade, 0) << "no port is opened";
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(stages.empty());
    EXPECT_TRUE(bytes.isEmpty());
}

// Over a modem the number to dial is asked first; without one nothing is dialled or sent.
TEST_F(InvalidateFixture, AModemWithoutANumberDialsNothing)
{
    // No number is entered. The phone-number box is the only prompt, the cancel message is shown
    // and nothing is sent.
    prompts.input(std::nullopt);
    const InvalidateResult r = run(liveNetworkWith(), 3, PortModem);
    EXPECT_EQ(r.status, InvalidateStatus::Cancelled);
    EXPECT_EQ(r.outcome(), InvalidateOutcome::Cancelled);
    ASSERT_EQ(prompts.inputBoxes.size(), 1u);
    EXPECT_EQ(prompts.inputBoxes[0].kind, InputBoxRequest::Kind::PhoneNumber);
    EXPECT_TRUE(messages.contains(QStringLiteral("** Modem dial cancelled by user **")));
    EXPECT_TRUE(bytes.isEmpty());
}

TEST_F(InvalidateFixture, PortThatCannotOpenIsReportedAndSaidSo)
{
    // The factory's ports report themselves absent, so opening fails with 0x80040102.
    portPresent = false;
    prompts.answer(PromptAnswer::Ok);
    const InvalidateResult r = run(liveNetworkWith(), 3);
    EXPECT_EQ(r.status, InvalidateStatus::PortNotOpened);
    EXPECT_EQ(r.outcome(), InvalidateOutcome::PortNotOpened);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->number(), 0x80040102u);
    EXPECT_EQ(messages, QStringList({"Opening port...", "Error: Cannot open COM port."}));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    // The box gives a lead sentence and a blank line, then the error number and description, then
    // the error's source with a further source in brackets.
    EXPECT_EQ(prompts.boxes[0].text,
              "The communication Port was not set to the desired state.\n\n"
              "Error #0x80040102: the COM Port failed to open\n"
              "ORBIX Downloader.CTransCOMPort.Connect [ORBIX Downloader.CTransCOMPort.ITransceiver_PortOpen.Let]");
    EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Critical);
    EXPECT_EQ(prompts.boxes[0].title, "ORBIX Downloader");
    // The general log names 'InvalidateNode()' as where the error was caught. The error log gets a
    // single line that starts the same way.
    EXPECT_TRUE(sink.log.contains("!Error (0x80040102): \"the COM Port failed to open\" in 'InvalidateNode()'"))
        << sink.log.join("\n").toStdString();
    ASSERT_EQ(sink.errorLog.size(), 1);
    EXPECT_TRUE(sink.errorLog[0].startsWith("!Error (0x80040102): \"the COM Port failed to open\""));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(stages.back(), InvalidateStage::Finished);
}

TEST_F(InvalidateFixture, PortLostWhileRunningIsReportedThenClosed)
{
    // The adapter is pulled while the node is searched for: the next send fails.
    host.post(4.0, [this] {
        // lastPort is checked because the QPointer may already be null.
        if (lastPort)
            lastPort->setOpen(false);
    });
    prompts.answer(PromptAnswer::Ok);
    // Target 9 does not exist, so at 4 s the run is still searching and the next send fails.
    const InvalidateResult r = run(liveNetworkWith(), 9);
    EXPECT_EQ(r.status, InvalidateStatus::Error);
    EXPECT_EQ(r.outcome(), InvalidateOutcome::Failed);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->number(), 0x80040103u);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    // 0x80040103 comes from the send after the port was closed, and the box leads with the port
    // not being open.
    EXPECT_TRUE(prompts.boxes[0].text.startsWith("The communication Port is not open.\n\nError #0x80040103: "))
        << prompts.boxes[0].text.toStdString();
    EXPECT_EQ(messages.last(), "Searching for Node 9...");
    EXPECT_EQ(stages.back(), InvalidateStage::Finished);
    EXPECT_EQ(procedure.Comms(), nullptr);
    EXPECT_FALSE(procedure.Running());
}

// ---------------------------------------------------------------- cancel

TEST_F(InvalidateFixture, CancelWhileSearchingEndsAtOnceWithoutTouchingTheNode)
{
    bool hadComms = false;
    // At 3 s the search is under way and the procedure holds a connection. The cancel must cut its
    // waits short rather than let them run out.
    host.post(3.0, [this, &hadComms] {
        hadComms = procedure.Comms() != nullptr;
        procedure.Cancel();
    });
    const InvalidateResult r = run(liveNetworkWith(), 9);
    EXPECT_TRUE(hadComms);
    EXPECT_EQ(r.status, InvalidateStatus::Cancelled);
    EXPECT_EQ(r.outcome(), InvalidateOutcome::Cancelled);
    EXPECT_EQ(messages.last(), "Searching for Node 9...");
    EXPECT_LT(host.elapsed() - startedAt, 3.1) << "the search's waits ended with the cancel";
    // Neither a mount (905) nor the command went out, and the port was released with no box.
    EXPECT_TRUE(sentNumbered(912).empty());
    EXPECT_TRUE(sentNumbered(905).empty());
    EXPECT_EQ(stages.back(), InvalidateStage::Finished);
    EXPECT_EQ(lastPort, nullptr);
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(InvalidateFixture, CancelDuringTheWaitAfterTheCommandLeavesTheNodeInvalidated)
{
    // The command has gone out; the two-second wait is cut short and nothing more is sent.
    std::size_t sentAtCancel = 0;
    // Replaces the fixture's handler but still records messages. The cancel is posted 0.5 s after
    // the invalidate message, inside the 2 s wait.
    procedure.SetMessageHandler([this, &sentAtCancel](const QString &text) {
        messages << text;
        if (text == "Invalidating Node 3...")
            host.post(0.5, [this, &sentAtCancel] {
                sentAtCancel = sent.size();
                procedure.Cancel();
            });
    });
    const InvalidateResult r = run(liveNetworkWith(), 3);
    EXPECT_EQ(r.status, InvalidateStatus::Cancelled);
    EXPECT_TRUE(r.invalidateSent);
    EXPECT_EQ(sent.size(), sentAtCancel) << "nothing is sent after the cancel";
    EXPECT_EQ(messages.last(), "Invalidating Node 3...");
    // The command took effect in the simulator even though the run was cancelled.
    host.advance(2.0);
    EXPECT_TRUE(simulator->nodeByNumber(3)->invalidated);
}

TEST_F(InvalidateFixture, CancelBeforeTheRunOpensNothing)
{
    // A Cancel before Run makes that run end at once: no port, no message, no byte.
    procedure.Cancel();
    const InvalidateResult r = run(liveNetworkWith(), 3);
    EXPECT_EQ(r.status, InvalidateStatus::Cancelled);
    EXPECT_EQ(portsMade, 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(bytes.isEmpty());
}

TEST(InvalidateStatusNames, MapToOutcomes)
{
    using S = InvalidateStatus;
    using O = InvalidateOutcome;
    // Each listed status maps to one of four outcomes. Only Invalidated is Done, and only
    // Cancelled is Cancelled. The three that stop before a port opens are PortNotOpened, and the
    // rest are Failed.
    const std::pair<S, O> rows[] = {
        {S::Invalidated, O::Done},
        {S::RemoteNotEnabled, O::PortNotOpened},
        {S::TransportNotAvailable, O::PortNotOpened},
        {S::PortNotOpened, O::PortNotOpened},
        {S::PassthroughFailed, O::Failed},
        {S::InvalidatedNodePresent, O::Failed},
        {S::TargetNotFound, O::Failed},
        {S::DuplicateTarget, O::Failed},
        {S::NotMounted, O::Failed},
        {S::MultipleBootloaders, O::Failed},
        {S::Rejected, O::Failed},
        {S::NotInvalidated, O::Failed},
        {S::LumenCheckFailed, O::Failed},
        {S::Cancelled, O::Cancelled},
        {S::Error, O::Failed},
    };
    QStringList names;
    for (auto [status, outcome] : rows) {
        EXPECT_EQ(OutcomeOf(status), outcome) << StatusName(status).toStdString();
        names << StatusName(status);
    }
    // After duplicates are removed, the count must still equal the rows, so no two listed statuses
    // share a name.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), int(std::size(rows))) << "every status has a name of its own";
}

} // namespace
