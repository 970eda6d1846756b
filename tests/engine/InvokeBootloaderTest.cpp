// Bringing the target's bootloader to address 99, against the simulated network: each way it
// fails with its code and words, the jump with its pauses, silencing a live network, releasing
// a mounted target, and the reconnect on a node's own USB port.
#include "NetworkFixture.h"

#include "comms/ITransceiver.h"
#include "files/NodeTypes.h"
#include "support/FakeDirectUSB.h"
#include "transports/PortType.h"

#include <functional>

using namespace orbix;
using namespace orbix::test;

namespace {

// Every InvokeTargetBootloader run is expected to log this banner first, even when it fails. The
// tables therefore list only the log lines that come after it.
const char *const Banner = "--------------------------------------------\n"
                           "Beginning 'Invoke Target Bootloader' routine\n"
                           "--------------------------------------------";

// Builds a message with BuildMsg's fourth argument fixed to false. Where a row expects that
// argument true (the second 937), it writes BuildMsg out in full, and the two forms compare
// unequal in the sent lists.
OrbixMsg msg(int cmd, bool state, int data)
{
    return BuildMsg(cmd, state, false, data);
}

// Builds a fault that drops one message number at one node. Every caller keeps the default count
// of -1, and the rows rely on it hitting each repeat: in the unknown-type row, node 99 stays
// silent through every retry.
sim::FaultSpec dropEvery(int message, int node, int count = -1)
{
    sim::FaultSpec f;
    f.message = message;
    f.node = node;
    f.action = sim::FaultAction::Drop;
    f.count = count;
    return f;
}

// The forward declaration is needed because InvokeCase::setup takes an Invoke&, while Invoke's
// base WithParamInterface<InvokeCase> needs InvokeCase complete first.
class Invoke;

// One row of the table run by EndsWithItsCodeAndWords. Every field has a default so rows can leave
// fields out. A list left empty is still checked: it means no user messages, no log lines after
// the banner, or nothing sent.
struct InvokeCase {
    const char *name;
    // This is a factory rather than a Scenario, so each run builds its own scenario when the test
    // calls it.
    std::function<sim::Scenario()> scenario = {};
    // Handed to startSession as the port type. With an empty network it decides the code: serial
    // gives 3, a USB transceiver or the node's own USB port gives 4.
    int portType = 0;
    int target = 0;
    // Written into file.nodeType as a byte before setup runs, so a setup can still change the file
    // afterwards.
    int designType = 0;
    std::function<void(Invoke &)> setup = {}; // before the download starts; may be empty
    // The expected return of InvokeTargetBootloader. Only success rows expect errorCode 0, and the
    // failing row in the unexpected-error test keeps 0 as well.
    bool result = false;
    // The expected status.ErrorCode once the step has returned.
    int errorCode = 0;
    // Compared whole, in order, against sink.messages, so an extra or missing line fails the row.
    std::vector<const char *> messages = {};
    std::vector<const char *> log = {}; // after the banner
    std::vector<OrbixMsg> sent = {};    // what the step put on the line
};

// GoogleTest calls this overload to print a parameter, so failures show only the row's name and
// not every field.
void PrintTo(const InvokeCase &c, std::ostream *os)
{
    *os << c.name;
}

// These using-declarations make the fixture members public on Invoke. The setup lambdas in the
// table are not members, and they reach the members through an Invoke&.
class Invoke : public NetworkFixture, public ::testing::WithParamInterface<InvokeCase> {
public:
    // What a case's setup changes.
    using NetworkFixture::file;
    using NetworkFixture::prompts;
    using NetworkFixture::setNodeOSPhase;
    using NetworkFixture::setStoreOS;
};

// This text is shared by the four nothing-heard rows. Those rows differ only in error code: the
// builtin "empty" scenario behind a serial transceiver gives 2, an empty scenarioWith on serial
// gives 3, and both USB ports give 4.
#define NOTHING_DETECTED "No live system or invalidated node was detected.  Cannot continue."

// A row without .sent expects that nothing was put on the line. For example,
// InvalidatedNodeAloneIsReady succeeds having sent nothing, said nothing and logged only the
// banner.
const InvokeCase InvokeCases[] = {
    {.name = "NothingHeardBehindATransceiver",
     .scenario = [] { return builtin("empty"); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .designType = 0,
     .result = false,
     .errorCode = 2,
     .messages = {NOTHING_DETECTED}},
    {.name = "NothingHeardOnASerialPortWithoutTransceiver",
     .scenario = [] { return scenarioWith({}); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .designType = 0,
     .result = false,
     .errorCode = 3,
     .messages = {NOTHING_DETECTED}},
    {.name = "NothingHeardOnAUSBTransceiver",
     .scenario = [] { return scenarioWith({}); },
     .portType = PortUsbTransceiver,
     .target = 1,
     .designType = 0,
     .result = false,
     .errorCode = 4,
     .messages = {NOTHING_DETECTED}},
    {.name = "NothingHeardOnANodesOwnUSBPort",
     .scenario = [] { return scenarioWith({}); },
     .portType = PortDirectUsb,
     .target = 1,
     .designType = 0,
     .result = false,
     .errorCode = 4,
     .messages = {NOTHING_DETECTED}},
    {.name = "LiveSystemButTheTargetIsSilent",
     .scenario = [] { return builtin("live"); },
     .portType = PortSerialTransceiver,
     .target = 4,
     .designType = 0,
     .result = false,
     .errorCode = 6,
     .messages = {"Live system detected, but no reply from node 4"}},
    {.name = "LiveTargetOfAnotherType",
     .scenario = [] { return builtin("live"); },
     .portType = PortSerialTransceiver,
     .target = 2,
     .designType = 0,
     .result = false,
     .errorCode = 7,
     .messages = {"Live target node identifies as: Node 2 (Compact 16)",
                  "Error: Live node is a Compact 16; expected a Titan"},
     .log = {"Attempting to mount Node 2...", "Node 2 successfully mounted.",
             "No reply to Get Node Type Query (0x3D100002) from Node 2",
             "Get Node Type Query: 0x3D300002 Received: 0x3D380005"},
     .sent = {msg(905, true, 2), msg(977, false, 2), msg(979, false, 2)}},
    {.name = "LiveTargetRefusesTheMount",
     .scenario =
         [] {
             // Node 1 is a type 0 node with OS 6.02 that refuses every mount. The row therefore
             // expects three identical 905s and an unknown type, because the type query is never
             // sent.
             sim::NodeSpec n = liveNode(1, 0, 6, 2);
             n.refusesMount = true;
             return scenarioWith({n}, sim::TransceiverMode::Present);
         },
     .portType = PortSerialTransceiver,
     .target = 1,
     .designType = 0,
     .result = false,
     .errorCode = 7,
     .messages = {"Node 1 could not be mounted.", "Error: Live node is a (Unknown Node Type); expected a Titan"},
     .log = {"Attempting to mount Node 1..."},
     .sent = {msg(905, true, 1), msg(905, true, 1), msg(905, true, 1)}},
    {.name = "NoOSVersionAnswerReleasesTheTarget",
     .scenario =
         [] {
             // Node 1 is a type 7 Lumen III at OS 4.03. Dropping each 937 it gets lets the type
             // check pass but fails both version reads. A 905 with state false then releases the
             // mount before code 9.
             sim::Scenario s = scenarioWith({liveNode(1, 7, 4, 3)}, sim::TransceiverMode::Present);
             s.faults.push_back(dropEvery(937, 1));
             return s;
         },
     .portType = PortSerialTransceiver,
     .target = 1,
     .designType = 7,
     .result = false,
     .errorCode = 9,
     .messages = {"Live target node identifies as: Node 1 (Lumen III)", "Live node verifies with selected design file.",
                  "Error: Unable to determine target node version (no response from node)."},
     .log = {"Attempting to mount Node 1...", "Node 1 successfully mounted.",
             "Get Node Type Query: 0x3D300001 Received: 0x3D380007"},
     .sent = {msg(905, true, 1), msg(979, false, 1), msg(937, false, 1), msg(937, false, 1), msg(905, false, 1)}},
    {.name = "UserDeclinesTheDesignVersionReleasesTheTarget",
     .scenario = [] { return scenarioWith({liveNode(1, 7, 4, 3)}, sim::TransceiverMode::Present); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .designType = 7,
     .setup =
         [](Invoke &t) {
             // The Node OS file wants Designs of Circuit Composer 9 or later.
             t.setStoreOS(7, 5, 0, QStringLiteral("ox7231.bin"), 9);
             t.setNodeOSPhase(true, false, QStringLiteral("/os/ox7231.bin"));
             // Ok on this box ends the download: the row expects code 10 and the cancel line in
             // the log. The test also fails if the box is never shown to consume this scripted
             // answer.
             t.prompts.answer(PromptAnswer::Ok);
         },
     .result = false,
     .errorCode = 10,
     .messages = {"Live target node identifies as: Node 1 (Lumen III)", "Live node verifies with selected design file.",
                  "Live Node OS version 4.03"},
     .log = {"Attempting to mount Node 1...", "Node 1 successfully mounted.",
             "Get Node Type Query: 0x3D300001 Received: 0x3D380007",
             "User has chosen to cancel download due to Design version incompatibility."},
     .sent = {msg(905, true, 1), msg(979, false, 1), msg(937, false, 1), BuildMsg(937, false, true, 1),
              msg(905, false, 1)}},
    {.name = "UserDeclinesTheOSVersionReleasesTheTarget",
     .scenario = [] { return scenarioWith({liveNode(1, 7, 4, 3)}, sim::TransceiverMode::Present); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .designType = 7,
     .setup =
         [](Invoke &t) {
             // Raising the Design's minimum above the node's 4.03 brings up the OS-version box
             // instead of the Design-version box, with the same code 10.
             t.file.minOSMajor = 9; // the Design needs Node OS 9.00
             t.prompts.answer(PromptAnswer::Ok);
         },
     .result = false,
     .errorCode = 10,
     .messages = {"Live target node identifies as: Node 1 (Lumen III)", "Live node verifies with selected design file.",
                  "Live Node OS version 4.03"},
     .log = {"Attempting to mount Node 1...", "Node 1 successfully mounted.",
             "Get Node Type Query: 0x3D300001 Received: 0x3D380007",
             "User has chosen to cancel download due to OS version incompatibility."},
     .sent = {msg(905, true, 1), msg(979, false, 1), msg(937, false, 1), BuildMsg(937, false, true, 1),
              msg(905, false, 1)}},
    {.name = "Target99BesideAnInvalidatedNodeOfTheDesignsType",
     .scenario = [] { return builtin("demo"); },
     .portType = PortSerialTransceiver,
     .target = 99,
     .designType = 7,
     .result = false,
     .errorCode = 12,
     .messages = {"Live target node identifies as: Node 99 (Lumen III)",
                  "Error: Invalidated Lumen III node detected in a live system."},
     .log = {"Attempting to mount Node 99...", "Node 99 successfully mounted.",
             "Get Node Type Query: 0x3D300063 Received: 0x3D380007",
             "Get Node Type Query: 0x3D300063 Received: 0x3D380007"},
     .sent = {msg(905, true, 99), msg(979, false, 99), msg(979, false, 99)}},
    {.name = "Target99BesideAnInvalidatedNodeOfAnotherType",
     .scenario = [] { return builtin("demo"); },
     .portType = PortSerialTransceiver,
     .target = 99,
     .designType = 5,
     .result = false,
     .errorCode = 7,
     .messages = {"Live target node identifies as: Node 99 (Lumen III)",
                  "Error: Live node is a Lumen III; expected a Compact 16"},
     .log = {"Attempting to mount Node 99...", "Node 99 successfully mounted.",
             "Get Node Type Query: 0x3D300063 Received: 0x3D380007"},
     .sent = {msg(905, true, 99), msg(979, false, 99)}},
    {.name = "LiveTargetBesideAnInvalidatedNode",
     .scenario = [] { return builtin("demo"); },
     .portType = PortSerialTransceiver,
     .target = 2,
     .designType = 5,
     .result = false,
     .errorCode = 13,
     .messages = {"Live target node identifies as: Node 2 (Compact 16)",
                  "Error: Invalidated Lumen III node detected in a live system."},
     .log = {"Attempting to mount Node 2...", "Node 2 successfully mounted.",
             "Get Node Type Query: 0x3D300002 Received: 0x3D380005",
             "Get Node Type Query: 0x3D300063 Received: 0x3D380007"},
     .sent = {msg(905, true, 2), msg(979, false, 2), msg(979, false, 99)}},
    {.name = "LiveTargetBesideAnInvalidatedNodeOfUnknownType",
     .scenario =
         [] {
             // Node 99 is made deaf to both type queries. The row then expects the alternating
             // tries 979, 977, 979, 977, 977 to 99. Four "No reply" lines are logged, and code 13
             // is still raised with the unknown-type message.
             sim::Scenario s = builtin("demo");
             s.faults.push_back(dropEvery(979, 99));
             s.faults.push_back(dropEvery(977, 99));
             return s;
         },
     .portType = PortSerialTransceiver,
     .target = 2,
     .designType = 5,
     .result = false,
     .errorCode = 13,
     .messages = {"Live target node identifies as: Node 2 (Compact 16)",
                  "Error: Invalidated node detected in a live system, but unable to determine node type."},
     .log = {"Attempting to mount Node 2...", "Node 2 successfully mounted.",
             "Get Node Type Query: 0x3D300002 Received: 0x3D380005",
             "No reply to Get Node Type Query (0x3D300063) from Node 99",
             "No reply to Get Node Type Query (0x3D100063) from Node 99",
             "No reply to Get Node Type Query (0x3D300063) from Node 99",
             "No reply to Get Node Type Query (0x3D100063) from Node 99"},
     .sent = {msg(905, true, 2), msg(979, false, 2), msg(979, false, 99), msg(977, false, 99), msg(979, false, 99),
              msg(977, false, 99), msg(977, false, 99)}},
    {.name = "LateTargetBesideAnInvalidatedNode",
     .scenario = [] { return builtin("late-target"); }, // node 4 misses the three pings of the network search
     .portType = PortSerialTransceiver,
     .target = 4,
     .designType = 5,
     .result = false,
     .errorCode = 13,
     .messages = {"Error: Invalidated Lumen III node detected in a live system."},
     .log = {"!Warning: Node ping received an ACK!  Live target node does exist.",
             "Get Node Type Query: 0x3D300063 Received: 0x3D380007"},
     .sent = {msg(901, false, 4), msg(979, false, 99)}},
    {.name = "SilentTargetBesideAnInvalidatedNodeSilencesTheNetwork",
     .scenario = [] { return builtin("demo"); },
     .portType = PortSerialTransceiver,
     .target = 4,
     .designType = 7,
     .result = true,
     .errorCode = 0,
     .log = {"Silencing live network by simulating a download to an invalid node."},
     .sent = {msg(901, false, 4), msg(901, false, 4), msg(905, true, 99), msg(912, false, 99)}},
    {.name = "SilencingSpeaksForABootloaderThatWillNotBeMounted",
     .scenario =
         [] {
             sim::Scenario s = builtin("demo");
             // Makes the last node of the demo scenario refuse mounts. The row then expects two
             // 905s to 99, followed by a 903 with state true, before the 912. The step still
             // succeeds.
             s.nodes.back().refusesMount = true;
             return s;
         },
     .portType = PortSerialTransceiver,
     .target = 4,
     .designType = 7,
     .result = true,
     .errorCode = 0,
     .log = {"Silencing live network by simulating a download to an invalid node."},
     .sent = {msg(901, false, 4), msg(901, false, 4), msg(905, true, 99), msg(905, true, 99), msg(903, true, 99),
              msg(912, false, 99)}},
    {.name = "TypeReplyBeyondAByteIsNotDetermined",
     .scenario =
         [] {
             // The expected log shows the full reply value. The node is reported as an unknown
             // type, with code 7, instead of matching the design's type 7.
             return scenarioWith({liveNode(1, 263)}, sim::TransceiverMode::Present);
         }, // 263 cut to a byte would read 7, a Lumen III
     .portType = PortSerialTransceiver,
     .target = 1,
     .designType = 7,
     .result = false,
     .errorCode = 7,
     .messages = {"Live target node identifies as: Node 1 ((Unknown Node Type))",
                  "Error: Live node is a (Unknown Node Type); expected a Lumen III"},
     .log = {"Attempting to mount Node 1...", "Node 1 successfully mounted.",
             "Get Node Type Query: 0x3D300001 Received: 0x3D380107"},
     .sent = {msg(905, true, 1), msg(979, false, 1)}},
    {.name = "InvalidatedNodeAloneIsReady",
     .scenario = [] { return builtin("invalidated"); },
     .portType = PortSerialTransceiver,
     .target = 5,
     .designType = 7,
     .result = true,
     .errorCode = 0},
    {.name = "TargetAnswering12345IsMountedUnderItsOwnNumber",
     .scenario = [] { return builtin("any-node"); },
     .portType = PortSerialTransceiver,
     .target = 5,
     .designType = 7,
     .result = true,
     .errorCode = 0,
     .messages = {"Live target node identifies as: Node 5 (Lumen III)", "Live node verifies with selected design file.",
                  "Live Node OS version 4.03", "Jumping to node bootloader..."},
     .log = {"Attempting to mount Node 5...", "Node 5 successfully mounted.",
             "Get Node Type Query: 0x3D300005 Received: 0x3D380007"},
     .sent = {msg(905, true, 5), msg(979, false, 5), msg(937, false, 5), BuildMsg(937, false, true, 5),
              msg(912, false, 5), msg(901, false, 99), msg(901, false, 99)}},
};

TEST_P(Invoke, EndsWithItsCodeAndWords)
{
    const InvokeCase &c = GetParam();
    // The design type is set before setup, and setup before start. This way a setup's changes to
    // the file, store and prompts are all in place before the simulator starts.
    file.nodeType = std::uint8_t(c.designType);
    if (c.setup)
        c.setup(*this);
    start(c.scenario());
    DownloadSession &s = startSession(c.portType, c.target);
    // The status handed to the step comes from the network search. The assert requires the search
    // to have ended with code 0, so any later error code comes from InvokeTargetBootloader itself.
    NetworkStatus status = searched();
    ASSERT_EQ(status.ErrorCode, 0);

    EXPECT_EQ(InvokeTargetBootloader(s, status), c.result);

    EXPECT_EQ(status.ErrorCode, c.errorCode);
    EXPECT_EQ(sink.messages, linesOf(c.messages));
    ASSERT_FALSE(sink.log.isEmpty());
    // The banner is logged even on the early-failure rows; mid(1) drops it before comparing the
    // rest with the row's log.
    EXPECT_EQ(sink.log.first(), QString::fromLatin1(Banner));
    EXPECT_EQ(sink.log.mid(1), linesOf(c.log));
    // Compared as a whole list, so the number of retries and their order matter; for example,
    // three 905s differ from two.
    EXPECT_EQ(sentSince(), c.sent);
    EXPECT_TRUE(prompts.answers.empty()) << "a scripted box was not shown";
    // Any protocol rule the simulator saw broken fails the row, and the joined violation text is
    // printed.
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, Invoke, ::testing::ValuesIn(InvokeCases), CaseName());

// ------------------------------------------------------------------ the jump and its pauses

struct JumpCase {
    const char *name;
    // The type is used both for the design file and for the live node, so the type check always
    // passes and only the pause after the jump varies.
    int nodeType = 0;
    const char *typeName = nullptr;
    // Whether the extra "Waiting for bootloader to reset..." message follows the jump. Rows with a
    // 0.0 pause expect no such message.
    bool waits = false;
    double pause = 0; // seconds between the jump and the first ping at 99
};

void PrintTo(const JumpCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const JumpCase JumpCases[] = {
    {.name = "Titan", .nodeType = 0, .typeName = "Titan", .waits = true, .pause = 1.1},
    {.name = "Compact12", .nodeType = 2, .typeName = "Compact 12", .waits = true, .pause = 1.1},
    {.name = "CANBridge", .nodeType = 3, .typeName = "CAN Bridge", .waits = true, .pause = 1.5},
    {.name = "Compact16", .nodeType = 5, .typeName = "Compact 16", .waits = true, .pause = 1.1},
    {.name = "Lumen", .nodeType = 1, .typeName = "Lumen", .waits = false, .pause = 0.0},
    {.name = "LumenIII", .nodeType = 7, .typeName = "Lumen III", .waits = false, .pause = 0.0},
};
// clang-format on

class Jump : public NetworkFixture, public ::testing::WithParamInterface<JumpCase> {};

// For types 0, 2 and 5 the first ping at 99 comes 1.1 s after the 912 to node 1. For type 3 it
// comes after 1.5 s, and for types 1 and 7 it comes at once.
TEST_P(Jump, WaitsForSlowBootloadersThenFindsItAt99)
{
    const JumpCase &c = GetParam();
    file.nodeType = std::uint8_t(c.nodeType);
    // Node 1 runs OS 2.05, which the status and the "Live Node OS version 2.05" message both have
    // to reflect.
    start(scenarioWith({liveNode(1, c.nodeType, 2, 5)}, sim::TransceiverMode::Present));
    DownloadSession &s = startSession(0, 1);
    NetworkStatus status = searched();

    EXPECT_TRUE(InvokeTargetBootloader(s, status));

    EXPECT_EQ(status.ErrorCode, 0);
    EXPECT_EQ(status.NodeType, c.nodeType);
    EXPECT_TRUE(status.Mounted);
    EXPECT_TRUE(status.OSVersionRead);
    EXPECT_EQ(status.OSVersionMajor, 2);
    EXPECT_EQ(status.OSVersionMinor, 5);
    // After the jump the node answers at 99, which the step records as an invalidated node found.
    EXPECT_TRUE(status.InvalidNodeFound);
    EXPECT_TRUE(s.versionsApproved());
    QStringList messages{QStringLiteral("Live target node identifies as: Node 1 (") + QString::fromLatin1(c.typeName) +
                             QStringLiteral(")"),
                         QStringLiteral("Live node verifies with selected design file."),
                         QStringLiteral("Live Node OS version 2.05"), QStringLiteral("Jumping to node bootloader...")};
    if (c.waits)
        messages << QStringLiteral("Waiting for bootloader to reset...");
    EXPECT_EQ(sink.messages, messages);

    // Both asserts require the message to have been sent. The ping is looked for only from the
    // jump onward, so pings during the network search are not counted.
    const double jumped = tap.firstTime(msg(912, false, 1));
    ASSERT_GE(jumped, 0.0);
    const double pinged = tap.firstTime(msg(901, false, 99), jumped);
    ASSERT_GE(pinged, 0.0);
    // The program's clock is a 32-bit float of the seconds since midnight: a few milliseconds.
    EXPECT_NEAR(pinged - jumped, c.pause, 0.01);
    // Node 0 of the simulator, the only node here, has to have actually switched to its
    // bootloader.
    EXPECT_EQ(simulator->node(0).mode, sim::NodeMode::Bootloader);
}

INSTANTIATE_TEST_SUITE_P(Table, Jump, ::testing::ValuesIn(JumpCases), CaseName());

// A bootloader that does not come up at 99 after the jump is the end of the road.
TEST_F(NetworkFixture, BootloaderThatNeverAnswersAfterTheJump)
{
    file.nodeType = 7;
    sim::Scenario s = scenarioWith({liveNode(1, 7)}, sim::TransceiverMode::Present);
    // Every ping at 99 is dropped, so the bootloader never seems to come up. The step gives up
    // after exactly three pings.
    s.faults.push_back(dropEvery(901, 99));
    start(s);
    DownloadSession &session = startSession(0, 1);
    NetworkStatus status = searched();

    EXPECT_FALSE(InvokeTargetBootloader(session, status));

    // This failure leaves ErrorCode at 0 and InvalidNodeFound false. It is reported only through
    // the last user message.
    EXPECT_EQ(status.ErrorCode, 0);
    EXPECT_FALSE(status.InvalidNodeFound);
    EXPECT_EQ(sink.messages.last(), QStringLiteral("Bootloader not detected.  Cannot continue."));
    int pingsAt99 = 0;
    for (OrbixMsg m : sentSince())
        pingsAt99 += m == msg(901, false, 99);
    EXPECT_EQ(pingsAt99, 3);
}

// Silenced, the live network leaves the bootloader at 99 the only one to answer, whether it
// took the mount or the program had to give the mount reply in its name.
struct SilenceCase {
    const char *name;
    // When true, the demo scenario's last node refuses the mount, so the step has to give the
    // mount reply for it itself.
    bool bootloaderRefusesMount = false;
};

void PrintTo(const SilenceCase &c, std::ostream *os)
{
    *os << c.name;
}

class Silence : public NetworkFixture, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(Silence, LeavesOnlyTheBootloaderAnswering)
{
    sim::Scenario s = builtin("demo");
    s.nodes.back().refusesMount = GetParam().bootloaderRefusesMount;
    start(s);
    DownloadSession &session = startSession(0, 4);
    NetworkStatus status = searched();
    std::int32_t data = 0;
    bool single = false;
    // Before the step node 1 answers a ping. After it, nodes 1 and 2 must not answer, while 99
    // must.
    ASSERT_TRUE(comms.PingNode(1, data, 1, 1.0f, single));

    ASSERT_TRUE(InvokeTargetBootloader(session, status));

    EXPECT_FALSE(comms.PingNode(1, data, 2, 1.0f, single));
    EXPECT_FALSE(comms.PingNode(2, data, 2, 1.0f, single));
    EXPECT_TRUE(comms.PingNode(99, data, 2, 1.0f, single));
}

INSTANTIATE_TEST_SUITE_P(Table, Silence,
                         ::testing::Values(SilenceCase{.name = "BootloaderMounted", .bootloaderRefusesMount = false},
                                           SilenceCase{.name = "MountReplyGivenForIt", .bootloaderRefusesMount = true}),
                         CaseName());

// ------------------------------------------------------------------ records handed in

class RecordHandedIn : public NetworkFixture {
protected:
    // A record the step refuses before it says or sends anything: it logs its banner only and
    // leaves the record with this error code.
    void expectEndsAtOnce(NetworkStatus status, int errorCode)
    {
        // The live scenario is started, but the status comes from the test rather than from a
        // search. The step has to stop on the record alone.
        start(builtin("live"));
        DownloadSession &s = startSession(0, 1);

        EXPECT_FALSE(InvokeTargetBootloader(s, status));

        EXPECT_EQ(status.ErrorCode, errorCode);
        EXPECT_EQ(sink.log, QStringList{QString::fromLatin1(Banner)});
        EXPECT_TRUE(sink.messages.isEmpty());
        // Nothing at all reaches the line, so the step stops before its first send.
        EXPECT_TRUE(tap.sent.empty());
    }
};

TEST_F(RecordHandedIn, EarlierErrorEndsTheStepAtOnce)
{
    NetworkStatus status;
    // An error code carried in is left as it is, and no other code replaces it.
    status.ErrorCode = 11;
    status.LiveSystem = true;
    expectEndsAtOnce(status, 11);
}

TEST_F(RecordHandedIn, FailedPassthroughIsCode1)
{
    NetworkStatus status;
    // MaxBaudCode 0 stops the step with code 1, even though the target is live and answered.
    status.MaxBaudCode = 0;
    status.LiveSystem = true;
    status.TargetAnswered = true;
    expectEndsAtOnce(status, 1);
}

// A live target that has not been mounted yet gets two more tries; refused, it is code 8.
TEST_F(NetworkFixture, TargetVersionStepMountsFirstAndRefusedIsCode8)
{
    sim::NodeSpec n = liveNode(1, 7);
    n.refusesMount = true;
    // The node refuses mounts, so CheckTargetAndJump, called directly, tries 905 exactly twice. It
    // then ends with code 8 and Mounted false.
    start(scenarioWith({n}, sim::TransceiverMode::Present));
    file.nodeType = 7;
    DownloadSession &s = startSession(0, 1);
    NetworkStatus status = searched();

    EXPECT_FALSE(CheckTargetAndJump(s, status));

    EXPECT_EQ(status.ErrorCode, 8);
    EXPECT_FALSE(status.Mounted);
    EXPECT_EQ(sink.messages, QStringList{QStringLiteral("Node 1 could not be mounted.")});
    EXPECT_EQ(sink.log, QStringList{QStringLiteral("Attempting to mount Node 1...")});
    EXPECT_EQ(sentSince(), (std::vector<OrbixMsg>{msg(905, true, 1), msg(905, true, 1)}));
}

// A version read earlier is not asked again; the beta number always is.
TEST_F(NetworkFixture, TargetVersionStepKeepsAVersionAlreadyRead)
{
    sim::NodeSpec n = liveNode(1, 7, 4, 3);
    // A beta number of 255 adds the "(*unreleased development version*)" suffix to the version
    // message.
    n.osBeta = 255;
    start(scenarioWith({n}, sim::TransceiverMode::Present));
    file.nodeType = 7;
    DownloadSession &s = startSession(0, 1);
    NetworkStatus status = searched();
    // Mount, type and version are preset. The only messages sent are therefore the 937 with its
    // fourth argument true and then the 912.
    status.Mounted = true;
    status.NodeType = 7;
    status.OSVersionRead = true;
    status.OSVersionMajor = 4;
    status.OSVersionMinor = 3;

    EXPECT_TRUE(CheckTargetAndJump(s, status));

    EXPECT_EQ(status.OSVersionBeta, 255);
    EXPECT_EQ(sink.messages,
              (QStringList{QStringLiteral("Live Node OS version 4.03  (*unreleased development version*)"),
                           QStringLiteral("Jumping to node bootloader...")}));
    EXPECT_EQ(sentSince(), (std::vector<OrbixMsg>{BuildMsg(937, false, true, 1), msg(912, false, 1)}));
}

// An error of the message layer ends the step with its number and words in the log.
TEST_F(NetworkFixture, UnexpectedErrorIsLoggedAndFailsTheStep)
{
    start(builtin("live"));
    file.nodeType = 0;
    DownloadSession &s = startSession(0, 1);
    NetworkStatus status = searched();
    // Removing the target port after the search makes the next send fail. The step then logs the
    // error with its number, its text and the function name, sends no user message, and leaves
    // ErrorCode at 0.
    comms.SetTargetPort(TransportNone); // the port went away: sending raises 0x80040201

    EXPECT_FALSE(InvokeTargetBootloader(s, status));

    EXPECT_EQ(status.ErrorCode, 0);
    EXPECT_EQ(sink.log, (QStringList{QString::fromLatin1(Banner), QStringLiteral("Attempting to mount Node 1..."),
                                     QStringLiteral("!Error (0x80040201): \"ORBIX Message could not be sent\" in "
                                                    "'InvokeTargetBootloader()'")}));
    EXPECT_TRUE(sink.messages.isEmpty());
}

// ------------------------------------------------------------------ a node's own USB port

// The node's own USB port, played by the simulator without a transceiver: a transport of type 3
// whose frames go straight to the network. Keeps every message it sent with its time.
class DirectUSBLink : public ITransceiver, public sim::ISimLink, public ITransportProvider {
public:
    // Registering itself as the simulator's link makes the simulator's replies come back through
    // sendToHost.
    DirectUSBLink(VirtualHost &host, sim::Simulator &simulator) : m_host(host), m_sim(simulator)
    {
        m_sim.setLink(this);
    }

    int TransceiverType() const override { return TransportDirectUsb; }
    // The port is always reported open for both directions, and requests to close it are ignored.
    bool PortOpen() const override { return true; }
    void SetPortOpen(bool) override {}
    bool PortOpenForRx() const override { return true; }
    bool PortOpenForTx() const override { return true; }
    // Every write goes to the simulator. Only writes of exactly FrameLength bytes are decoded into
    // messages and stamped with the host's elapsed time.
    void WriteDataOut(const QByteArray &data, bool) override
    {
        if (data.size() == FrameLength)
            sent.push_back({m_host.elapsed(), MsgFromFrame(reinterpret_cast<const std::uint8_t *>(data.constData()))});
        m_sim.bytesFromHost(data);
    }
    // The speed always follows the simulator's transceiver baud, and SetBaudRate is ignored, so
    // the program cannot change it.
    std::int32_t BaudRate() const override { return m_sim.transceiverBaud(); }
    void SetBaudRate(std::int32_t) override {}

    // DataArrived is the path by which the simulator's bytes reach the program.
    void sendToHost(const QByteArray &bytes) override { emit DataArrived(bytes); }
    int hostBaud() const override { return m_sim.transceiverBaud(); }

    // The link gives itself only for TransportDirectUsb and gives null for any other type.
    ITransceiver *transceiverFor(int type) override { return type == TransportDirectUsb ? this : nullptr; }
    // Port 4 is reported whatever port is asked about.
    int commPortOf(int) const override { return 4; }

    // Looks for the first matching message sent at or after the given time, measured on the host's
    // clock.
    double firstTime(OrbixMsg msg, double from = 0.0) const { return firstTimeOf(sent, msg, from); }

    std::vector<SentMessage> sent;

private:
    // These references are stored rather than owned, so the host and the simulator must outlive
    // the link.
    VirtualHost &m_host;
    sim::Simulator &m_sim;
};

// A live Lumen III at 5 reached through its own USB port instead of the COM port.
class OwnUSBPort : public NetworkFixture {
protected:
    DownloadSession &connect()
    {
        file.nodeType = 7;
        // The simulator is built here instead of through start(), because the link has to be
        // attached to it. The scenario is made without a transceiver.
        simulator = std::make_unique<sim::Simulator>(host, scenarioWith({liveNode(5, 7, 4, 3)}));
        // The link is created after the simulator it registers with. The provider is also
        // installed before the target port is set.
        usb = std::make_unique<DirectUSBLink>(host, *simulator);
        comms.SetTransportProvider(usb.get());
        comms.SetTargetPort(TransportDirectUsb);
        // A session on port type 2 targeting node 5.
        return startSession(2, 5, -1);
    }

    // Declared in the derived fixture, so it is destroyed before the base fixture's simulator it
    // refers to.
    std::unique_ptr<DirectUSBLink> usb;
};

// On the node's own USB port the node's USB device restarts with the bootloader after the
// jump: the transport connects again a second later, and the step ends then.
TEST_F(OwnUSBPort, NodesOwnUSBPortReconnectsASecondAfterTheJump)
{
    DownloadSession &s = connect();
    std::vector<double> reconnects;
    FakeDirectUSB port;
    // Records the host time of every reconnect, so the test can measure it against the jump.
    port.onReconnect = [&] { reconnects.push_back(host.elapsed()); };
    s.setDirectUSB(&port);
    NetworkStatus status = searched();
    ASSERT_TRUE(status.TargetAnswered);
    // The search over this port reports MaxBaudCode 3.
    EXPECT_EQ(status.MaxBaudCode, 3);

    EXPECT_TRUE(InvokeTargetBootloader(s, status));

    const double jumped = usb->firstTime(msg(912, false, 5));
    ASSERT_GE(jumped, 0.0);
    // The port has to reconnect exactly once, 1.0 s after the jump, within 10 ms.
    ASSERT_EQ(reconnects.size(), 1u);
    EXPECT_NEAR(reconnects[0] - jumped, 1.0, 0.01);
    // The bootloader is looked for only once the port is back.
    const double pinged = usb->firstTime(msg(901, false, 99), jumped);
    // Ties the ping at 99 to the reconnect, so pinging before the port comes back fails.
    EXPECT_GE(pinged, reconnects[0]);
    EXPECT_TRUE(status.InvalidNodeFound);
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join(u'\n').toStdString();
}

// Without a direct-USB port to reconnect the step still waits and goes on.
TEST_F(OwnUSBPort, NodesOwnUSBPortWithoutAHookStillWaitsForTheRestart)
{
    DownloadSession &s = connect();
    NetworkStatus status = searched();

    EXPECT_TRUE(InvokeTargetBootloader(s, status));

    const double jumped = usb->firstTime(msg(912, false, 5));
    ASSERT_GE(jumped, 0.0);
    // With no hook, the same 1.0 s gap between the jump and the ping at 99 still holds.
    EXPECT_NEAR(usb->firstTime(msg(901, false, 99), jumped) - jumped, 1.0, 0.01);
}

// Through a Serial Transceiver nothing is reconnected and nothing is waited for a Lumen III.
TEST_F(NetworkFixture, SerialPortDoesNotReconnect)
{
    file.nodeType = 7;
    start(scenarioWith({liveNode(5, 7, 4, 3)}, sim::TransceiverMode::Present));
    DownloadSession &s = startSession(0, 5);
    int reconnects = 0;
    FakeDirectUSB port;
    // The hook is installed, so a call would show up. The count must stay 0 on the serial path.
    port.onReconnect = [&] { ++reconnects; };
    s.setDirectUSB(&port);
    NetworkStatus status = searched();

    EXPECT_TRUE(InvokeTargetBootloader(s, status));

    EXPECT_EQ(reconnects, 0);
    const double jumped = tap.firstTime(msg(912, false, 5));
    // A Lumen III gets no pause here, matching the 0.0 pause of the Jump table.
    EXPECT_NEAR(tap.firstTime(msg(901, false, 99), jumped) - jumped, 0.0, 0.01);
}

} // namespace
