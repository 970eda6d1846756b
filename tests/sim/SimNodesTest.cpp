// The simulated nodes and their bootloaders answering the program's queries and commands.
#include "SimFixture.h"

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;

namespace {

// Every row runs against the one demo network started here, after a passthrough that must report
// baud-rate code 2. Nodes 1, 2, 3 and 99 answer each query. Node 4 answers none, and the type
// expected for it is the same 254 that is passed as the fourth argument of GetNodeType.
TEST_F(SimFixture, DemoNodesAnswerTheNodeQueries)
{
    start("demo");
    ASSERT_EQ(passthrough(), 2);
    struct Row {
        int node;
        bool answers;
        int type;
        int osMajor, osMinor;
    };
    const Row rows[] = {
        {1, true, 0, 6, 2}, {2, true, 5, 2, 10}, {3, true, 10, 1, 15}, {99, true, 7, 4, 3}, {4, false, 254, 0, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.node);
        EXPECT_EQ(ping(r.node, true), r.answers);
        EXPECT_EQ(GetNodeType(comms, false, r.node, 254, 1.5f), r.type);
        // beta starts at 9, so the check against 0 shows that GetOSBetaVersion wrote it and did
        // not just leave it alone.
        std::uint8_t major = 0, minor = 0, beta = 9;
        EXPECT_EQ(comms.GetOSVersion(r.node, major, minor, 1, 1.0f), r.answers);
        if (r.answers) {
            EXPECT_EQ(major, r.osMajor);
            EXPECT_EQ(minor, r.osMinor);
            EXPECT_TRUE(comms.GetOSBetaVersion(r.node, beta, 1, 1.0f));
            EXPECT_EQ(beta, 0);
        }
    }
    // The mount of node 2 hands back 2 through its data word. IsLiveSystem then has to get some
    // reply, unlike on the empty network below.
    std::int32_t mounted = 0;
    EXPECT_TRUE(mount(2, &mounted));
    EXPECT_EQ(mounted, 2);
    EXPECT_TRUE(comms.IsLiveSystem(1, 0) != NoMsg);
}

TEST_F(SimFixture, BootloaderVersionAnswersInBothStyles)
{
    struct Row {
        bool regionCompatible;
        int version;
    };
    // A region-compatible bootloader reports version 0x0302 and the other reports 0x0102. Both are
    // asked through the same GetQuillonVersion call.
    for (const Row r : {Row{true, 0x0302}, Row{false, 0x0102}}) {
        NodeSpec n = bootloaderNode();
        n.regionCompatible = r.regionCompatible;
        n.quillonVersion = r.version;
        start(scenarioWith({n}));
        std::int32_t version = 0;
        // stage starts at the opposite of the expected value, so the check shows that the call set
        // it in both directions.
        bool stage = !r.regionCompatible;
        EXPECT_TRUE(comms.GetQuillonVersion(version, stage, 1, 1.0f));
        EXPECT_EQ(version, r.version);
        EXPECT_EQ(stage, r.regionCompatible);
    }
}

TEST_F(SimFixture, TwoNodesAtOneNumberAreBothHeard)
{
    // Each scenario puts two answering nodes at one number: node 1 in duplicate-node and node 99
    // in two-invalidated. The ping must fail, and single must be cleared from its starting true.
    for (const char *name : {"duplicate-node", "two-invalidated"}) {
        SCOPED_TRACE(name);
        start(name);
        passthrough();
        const int node = QByteArray(name) == "duplicate-node" ? 1 : 99;
        std::int32_t data = 0;
        bool single = true;
        EXPECT_FALSE(comms.PingNode(node, data, 2, 1.0f, single));
        EXPECT_FALSE(single);
    }
}

// With no nodes, IsLiveSystem gets NoMsg and not even the bootloader address 99 answers a ping.
TEST_F(SimFixture, EmptyNetworkStaysSilent)
{
    start("empty");
    ASSERT_EQ(passthrough(), 2);
    EXPECT_EQ(comms.IsLiveSystem(1, 2), NoMsg);
    EXPECT_FALSE(ping(99));
}

TEST_F(SimFixture, JumpPutsALiveNodeIntoItsBootloaderAt99)
{
    start("live");
    ASSERT_EQ(passthrough(), 2);
    // Message 912 is sent to node 1 without waiting for a reply. From then on node 1 is silent,
    // and the same node answers at 99 in bootloader mode.
    comms.BuildAndSendMsg(912, false, false, 1);
    EXPECT_FALSE(ping(1));
    EXPECT_TRUE(ping(99)); // a Titan needs a second to restart
    EXPECT_EQ(simulator->node(0).mode, NodeMode::Bootloader);
    EXPECT_TRUE(simulator->node(0).osValid);
    std::uint8_t major = 0, minor = 0;
    EXPECT_TRUE(comms.GetOSVersion(99, major, minor, 1, 1.0f));
    // The OS major version 6 is still reported after the jump, and osValid is still true.
    EXPECT_EQ(major, 6); // a jumped node keeps its OS
}

// One outcome of invalidating a node after it jumped to its bootloader. refuses and confirms are
// copied into the node's spec, and expected is the first reply to 911.
struct InvalidateCase {
    const char *name;
    bool refuses;
    bool confirms;
    OrbixMsg expected; // the answer to 911 (NoMsg: none)
};
// GoogleTest finds this overload by argument-dependent lookup, so failure output shows the case
// name instead of raw bytes.
void PrintTo(const InvalidateCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimInvalidate : public SimFixture, public ::testing::WithParamInterface<InvalidateCase> {};

TEST_P(SimInvalidate, ConfirmsOrRejects)
{
    const InvalidateCase &c = GetParam();
    // nodes[2] is the node this test addresses as 3.
    Scenario s = builtin("live");
    s.nodes[2].refusesInvalidate = c.refuses;
    s.nodes[2].confirmsInvalidate = c.confirms;
    start(s);
    passthrough();
    std::int32_t data = 0;
    bool single = true;
    // The node is first mounted at 3. Message 912 then sends it to its bootloader, and the 0.3 s
    // advance gives it time to come up at 99 before the second mount.
    ASSERT_TRUE(comms.MountNode(3, data, 2, 2.0f, single));
    comms.BuildAndSendMsg(912, true, false, 3);
    host.advance(0.3);
    single = true;
    // single is reset because the first MountNode may have cleared it. The mount at 99 succeeds
    // only when the node does not refuse invalidation.
    EXPECT_EQ(comms.MountNode(99, data, 3, 2.5f, single), !c.refuses);
    const OrbixMsg reply =
        comms.ExchangeMsg(BuildMsg(911, true, false, 99), BuildMsg(903, true, false, 99), 0x80000, 1.0f);
    // With confirms set, the reply is 903 for 99 with its second flag true. A refusal gives the
    // same message with that flag false, and a silent node gives NoMsg.
    EXPECT_EQ(reply, c.expected);
    // The node's invalidated flag follows refuses alone, whether or not a confirmation was sent.
    EXPECT_EQ(simulator->node(2).invalidated, !c.refuses);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SimInvalidate,
                         ::testing::Values(InvalidateCase{"confirmed", false, true, BuildMsg(903, true, false, 99)},
                                           InvalidateCase{"silent", false, false, NoMsg},
                                           InvalidateCase{"rejected", true, true, BuildMsg(903, false, false, 99)}),
                         CaseName());

// One baud-rate request to a bootloader at 99 and what follows it. networkBaud is the speed the
// simulator reports 0.05 s after the reply.
struct BaudCase {
    const char *name;
    int maxBaudCode;
    bool oldReply;
    int request;     // 0: the 908 request
    OrbixMsg answer; // expected reply
    int networkBaud;
};
void PrintTo(const BaudCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimBaud : public SimFixture, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(SimBaud, AcceptsRejectsAndSwitches)
{
    const BaudCase &c = GetParam();
    NodeSpec n = bootloaderNode();
    n.maxBaudCode = c.maxBaudCode;
    n.oldBaudReply = c.oldReply;
    start(scenarioWith({n}));
    // A non-zero request is sent as 909 carrying that code. Zero sends 908 with data 0 instead.
    const OrbixMsg request = c.request ? BuildMsg(909, true, false, c.request) : BuildMsg(908, true, false, 0);
    EXPECT_EQ(comms.ExchangeMsg(request, NoMsg, -1, 2.0f), c.answer);
    // The switch to the new speed shows in networkBaud only after this advance.
    host.advance(0.05);
    EXPECT_EQ(simulator->networkBaud(), c.networkBaud);
    // Without a transceiver the program follows the network's speed, and is heard again.
    comms.SetBaudRate(c.networkBaud);
    EXPECT_TRUE(ping(99));
}

// Code 3 is within maxBaudCode 3, so it is echoed in 910 and the network moves to 115200. Code 5
// exceeds it, so the answer is 950 with 1 and the speed stays at 9600. With oldReply set, 910
// carries 12345 and the speed becomes 57600. Request 908 is answered with 910 carrying code 1, at
// 9600.
INSTANTIATE_TEST_SUITE_P(Requests, SimBaud,
                         ::testing::Values(BaudCase{"accepted", 3, false, 3, BuildMsg(910, true, false, 3), 115200},
                                           BaudCase{"rejected", 3, false, 5, BuildMsg(950, true, false, 1), 9600},
                                           BaudCase{"oldAnswer", 5, true, 4, BuildMsg(910, true, false, 12345), 57600},
                                           BaudCase{"begin9600", 5, false, 0, BuildMsg(910, true, false, 1), 9600}),
                         CaseName());

struct CommandCase {
    const char *name;
    int cmd, sub, data;
    OrbixMsg expected;
};
void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimCommand : public SimFixture, public ::testing::WithParamInterface<CommandCase> {};

// safeMode 3 is what the safeModeQuery row expects back. supportsClock false is what makes the
// clock query be refused.
TEST_P(SimCommand, Answers)
{
    const CommandCase &c = GetParam();
    NodeSpec n = bootloaderNode();
    n.safeMode = 3;
    n.supportsClock = false;
    start(scenarioWith({n}));
    if (c.cmd != 240) {
        ASSERT_NE(command(240, 0, 99), NoMsg); // the exchange opens with the bootloader ping
    }
    EXPECT_EQ(command(c.cmd, c.sub, c.data), c.expected);
}

// An accepted command is answered by 241 with the same sub and an echo of the data, or a result
// such as revision 3. A refusal is 240/0 with data 1, as for the unsupported clock and for a
// parameter sent before any region was chosen.
INSTANTIATE_TEST_SUITE_P(
    Exchange, SimCommand,
    ::testing::Values(CommandCase{"ping", 240, 0, 99, BuildCommandMsg(241, 0, true, 99)},
                      CommandCase{"revision", 240, 1, 0, BuildCommandMsg(241, 1, true, 3)},
                      CommandCase{"presence", 240, 2, 3, BuildCommandMsg(241, 2, true, 3)},
                      CommandCase{"startConfig", 241, 7, 17828, BuildCommandMsg(241, 7, true, 17828)},
                      CommandCase{"safeModeQuery", 230, 0, 1, BuildCommandMsg(230, 0, true, 3)},
                      CommandCase{"safeModeOff", 231, 0, 0, BuildCommandMsg(241, 0, true, 0)},
                      CommandCase{"check", 249, 1, 0, BuildCommandMsg(241, 1, true, 0)},
                      CommandCase{"cancel", 250, 7, 0xFFFF, BuildCommandMsg(241, 7, true, 0xFFFF)},
                      CommandCase{"unsupportedClock", 224, 0, 0, BuildCommandMsg(240, 0, true, 1)},
                      CommandCase{"setParameterWithoutRegion", 247, 0, 5, BuildCommandMsg(240, 0, true, 1)}),
    CaseName());

TEST_F(SimFixture, RegionConfigurationIsKept)
{
    NodeSpec n = bootloaderNode();
    // The bootloader area is region 0x0000, which is refused at 675 and accepted at 677 once 231
    // has lifted Safe Mode.
    n.safeMode = 2; // the bootloader area is locked until Safe Mode is lifted
    n.refusedParameters = {3};
    n.refusedRegions = {QStringLiteral("2.4")};
    start(scenarioWith({n}));
    auto ack = [](int sub, int data) { return BuildCommandMsg(241, sub, true, data); };
    auto refusal = [](int sub, int data) { return BuildCommandMsg(240, sub, true, data); };
    EXPECT_EQ(command(241, 7, 17828), ack(7, 17828));
    // Region placement, phase 3 region 1, 513 bytes.
    EXPECT_EQ(command(243, 1, 0x0301), ack(1, 0x0301));
    // Parameter 0 is the size's low half (513) and parameter 1 its high half (0), the same split
    // configure uses. Parameter 3 is refused because of refusedParameters, and the refusal carries
    // 2 instead of echoing the value.
    const int params[7] = {513, 0, 7, 0, 1, 2, 0x0403};
    for (int p = 0; p < 7; ++p)
        EXPECT_EQ(command(247, p, params[p]), p == 3 ? refusal(3, 2) : ack(p, params[p]));
    EXPECT_NE(command(252, 0, 0), NoMsg);
    // Address placement above 64 KiB: upper half first.
    EXPECT_EQ(command(243, 3, 1), ack(3, 1));
    EXPECT_EQ(command(243, 2, 0x0020), ack(2, 0x0020));
    EXPECT_EQ(command(247, 0, 0x100), ack(0, 0x100));
    EXPECT_EQ(command(247, 1, 0), ack(1, 0));
    EXPECT_NE(command(252, 0, 0), NoMsg);
    // Refused regions: by the scenario, and the bootloader area under Safe Mode.
    EXPECT_EQ(command(243, 1, 0x0204), refusal(1, 0x6000));
    EXPECT_EQ(command(243, 1, 0x0000), refusal(1, 0x6000));
    EXPECT_EQ(command(231, 0, 0), ack(0, 0));
    EXPECT_EQ(command(243, 1, 0x0000), ack(1, 0));

    const auto regions = simulator->regionConfig();
    // Only the two regions closed by 252 appear in the list. The first keeps params[6] as the
    // 0x0403 that was written to it.
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].key(), QStringLiteral("3.1"));
    EXPECT_EQ(regions[0].size(), 513u);
    EXPECT_EQ(regions[0].params[6], 0x0403);
    EXPECT_TRUE(regions[1].byAddress);
    EXPECT_EQ(regions[1].address, 0x10020u);
    EXPECT_EQ(regions[1].key(), QStringLiteral("0x10020"));
}

TEST_F(SimFixture, NodeSettingCommandsAreToldApartFromNetworkMessages)
{
    start(scenarioWith({bootloaderNode()}));
    auto ack = [](int sub, int data) { return BuildCommandMsg(241, sub, true, data); };
    // Outside a session the bootloader leaves these numbers to the live network.
    EXPECT_EQ(command(224, 0, 0), NoMsg);
    EXPECT_EQ(command(240, 0, 99), ack(0, 99));
    // Clock: support query, then seven fields (225/2 shares its bits with a ping).
    EXPECT_EQ(command(224, 0, 0), BuildCommandMsg(224, 0, true, 0));
    // Field 2 is 9, the value that makes 225/2 share its bits with a ping. The node must still
    // store it as a clock field, as the check at 712 shows.
    const int fields[7] = {30, 15, 9, 3, 24, 12, 9};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(command(225, i, fields[i]), ack(i, fields[i]));
    // Startup Command Sets: 227/2 is message 909 without State.
    EXPECT_EQ(command(226, 1, 126), BuildCommandMsg(226, 1, true, 32));
    EXPECT_EQ(command(228, 0, 1), BuildCommandMsg(228, 0, true, 126));
    EXPECT_EQ(command(227, 0, 126), ack(0, 126));
    // 32 * 6 + 1 = 193 ends up as startupResetCount.
    EXPECT_EQ(command(227, 2, 32 * 6 + 1), ack(2, 193));
    // A parameter write: 227/1 with 0 is message 908, 227/3 is the baud request 909.
    EXPECT_EQ(command(227, 0, 24), ack(0, 24));
    EXPECT_EQ(command(227, 1, 0), ack(1, 0));
    EXPECT_EQ(command(227, 3, 5), ack(3, 5));

    const NodeState &st = simulator->node(0);
    EXPECT_EQ(st.clock[2], 9);
    EXPECT_EQ(st.clock[6], 9);
    EXPECT_EQ(st.startupResetAddress, 126);
    EXPECT_EQ(st.startupResetCount, 193);
    EXPECT_EQ(st.parameters.at(24), 5);
    // A network speed still at 9600 shows that 227/3 was not handled as a baud request.
    EXPECT_EQ(simulator->networkBaud(), 9600); // no baud change slipped in
}

// A command that tells what the next message means (the clock question, a selected parameter,
// the upper half of an address, a reset request) counts for that next message only: once the
// program has gone on to something else, or the download has ended, the same bits are the
// network message again. (A node answered No to the clock question used to take the next ping
// of 99 for a clock field.)
TEST_F(SimFixture, WhatACommandTellsCountsForTheNextMessageOnly)
{
    // Each row starts a fresh simulator, so no row inherits a pending meaning from the one before.
    auto ack = [](int sub, int data) { return BuildCommandMsg(241, sub, true, data); };
    struct Step {
        OrbixMsg request;
        OrbixMsg answer; // the first message that comes back (NoMsg: none)
    };
    struct Row {
        const char *name;
        std::vector<Step> steps;
    };
    const OrbixMsg pingOf99 = BuildMsg(901, false, false, 99), pingReply = BuildMsg(902, true, false, 99);
    // The ping rows expect 902 carrying 99, which is an ordinary ping answer and not an
    // acknowledgement of a clock field. The two baud rows expect 910, which shows a selected or
    // written parameter did not capture 909. In the last row, 226/1 after a reset request is
    // acknowledged with 241 carrying 32 instead of being answered as the support query.
    const Row rows[] = {
        {"clock question, then a ping of 99",
         {{BuildCommandMsg(224, 0, false, 0), BuildCommandMsg(224, 0, true, 0)}, {pingOf99, pingReply}}},
        {"clock fields broken off, then a ping of 99",
         {{BuildCommandMsg(224, 0, false, 0), BuildCommandMsg(224, 0, true, 0)},
          {BuildCommandMsg(225, 0, false, 30), ack(0, 30)},
          {pingOf99, pingReply}}},
        {"clock question, another command, then 225/2",
         {{BuildCommandMsg(224, 0, false, 0), BuildCommandMsg(224, 0, true, 0)},
          {BuildCommandMsg(240, 0, false, 99), ack(0, 99)},
          {pingOf99, pingReply}}},
        {"clock question, then the download cancelled",
         {{BuildCommandMsg(224, 0, false, 0), BuildCommandMsg(224, 0, true, 0)},
          {BuildCommandMsg(250, 7, false, 0xFFFF), ack(7, 0xFFFF)},
          {pingOf99, pingReply}}},
        {"a parameter selected, then the baud-rate request",
         {{BuildCommandMsg(227, 0, false, 24), ack(0, 24)},
          {BuildMsg(909, true, false, 2), BuildMsg(910, true, false, 2)}}},
        {"a parameter selected and written, then the baud-rate request",
         {{BuildCommandMsg(227, 0, false, 24), ack(0, 24)},
          {BuildCommandMsg(227, 1, false, 0), ack(1, 0)},
          {BuildCommandMsg(227, 3, false, 5), ack(3, 5)},
          {BuildMsg(909, true, false, 2), BuildMsg(910, true, false, 2)}}},
        {"a reset request, something else, then the support query",
         {{BuildCommandMsg(228, 0, false, 1), BuildCommandMsg(228, 0, true, 126)},
          {pingOf99, pingReply},
          {BuildCommandMsg(226, 1, false, 126), BuildCommandMsg(226, 1, true, 32)}}},
        {"a reset request, then the sets moved",
         {{BuildCommandMsg(228, 0, false, 1), BuildCommandMsg(228, 0, true, 126)},
          {BuildCommandMsg(226, 1, false, 200), ack(1, 32)}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        start(scenarioWith({bootloaderNode()}));
        ASSERT_EQ(command(240, 0, 99), ack(0, 99)); // the session opens with the bootloader ping
        for (const Step &step : r.steps)
            EXPECT_EQ(comms.ExchangeMsg(step.request, NoMsg, -1, 1.0f), step.answer)
                << describeMessage(step.request).toStdString();
        // Every row must also leave no protocol violations recorded by the simulator.
        EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    }
}

// The upper half of an address belongs to the lower half that follows it; a region chosen and
// then cancelled leaves no region for a parameter.
TEST_F(SimFixture, AddressHalvesAndRegionsDoNotOutliveTheirCommand)
{
    start(scenarioWith({bootloaderNode()}));
    auto ack = [](int sub, int data) { return BuildCommandMsg(241, sub, true, data); };
    ASSERT_EQ(command(241, 7, 17828), ack(7, 17828));
    // The upper half 1 is followed by a region by number and not by a lower half. The later lower
    // half 0x0020 therefore gives key 0x20, not 0x10020.
    EXPECT_EQ(command(243, 3, 1), ack(3, 1));
    EXPECT_EQ(command(243, 1, 0x0301), ack(1, 0x0301)); // a region by number after all
    EXPECT_EQ(command(247, 0, 16), ack(0, 16));
    EXPECT_NE(command(252, 0, 0), NoMsg);
    EXPECT_EQ(command(243, 2, 0x0020), ack(2, 0x0020)); // an address below 64 KiB
    EXPECT_EQ(command(247, 0, 16), ack(0, 16));
    EXPECT_NE(command(252, 0, 0), NoMsg);
    const auto regions = simulator->regionConfig();
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[1].key(), QStringLiteral("0x20"));

    // A region chosen and then cancelled by 250/7. After 0.1 s, a parameter write is refused with
    // 240/0 and data 1, as if no region had ever been chosen.
    EXPECT_EQ(command(243, 1, 0x0302), ack(1, 0x0302));
    EXPECT_EQ(command(250, 7, 0xFFFF), ack(7, 0xFFFF));
    host.advance(0.1);
    EXPECT_EQ(command(247, 0, 16), BuildCommandMsg(240, 0, true, 1)) << "no region is chosen any more";
}

TEST_F(SimFixture, LiveNodesKeepQuietWhileABootloaderIsBusy)
{
    // The network has no transceiver, and the bootloader at 99 is mounted.
    start(builtinWith("demo", TransceiverMode::Absent));
    ASSERT_TRUE(mount(99));
    // 228/0 with data 1 reads as "node 1, jump to your bootloader".
    EXPECT_NE(command(228, 0, 1), NoMsg);
    EXPECT_EQ(simulator->node(0).mode, NodeMode::Live);
}

// Answers of the live responder and of the bootloader at 99 that the node queries above do not
// reach: each row one node, one request, the first message that comes back.
TEST_F(SimFixture, IdentityAnswers)
{
    // mountFirst mounts the node with 905 before the request. The address is the node's own number
    // while it is live, and 99 when it sits in its bootloader.
    struct Row {
        const char *name;
        NodeSpec node;
        bool mountFirst;
        OrbixMsg request;
        OrbixMsg expected; // NoMsg: no answer
    };
    // Hardware revision 919 is answered with 950 only after a mount; unmounted, the node stays
    // silent. A bootloader asked 979 with nodeTypeReplyZero answers with message 0 carrying type
    // 7. Without a valid OS, the bootloader answers 937 with 903.
    const Row rows[] = {
        {"type 1 answers with 978",
         {.number = 5, .nodeType = 1},
         false,
         BuildMsg(979, false, false, 5),
         BuildMsg(978, true, false, 5)},
        {"type 0 answers the old query",
         {.number = 5, .nodeType = 0},
         false,
         BuildMsg(977, false, false, 5),
         BuildMsg(976, true, false, 12345)},
        {"beta version",
         {.number = 5, .nodeType = 7, .osBeta = 2},
         false,
         BuildMsg(937, false, true, 5),
         BuildMsg(950, false, true, 2)},
        {"hardware revision of the mounted node",
         {.number = 5, .nodeType = 7, .hardwareRevision = 0x0203},
         true,
         BuildMsg(919, true, false, 0),
         BuildMsg(950, true, false, 0x0203)},
        {"hardware revision unmounted", {.number = 5, .nodeType = 7}, false, BuildMsg(919, true, false, 0), NoMsg},
        {"ping answered with 12345",
         {.number = 5, .nodeType = 7, .replies12345 = true},
         false,
         BuildMsg(901, false, false, 5),
         BuildMsg(902, true, false, 12345)},
        {"mount refused",
         {.number = 5, .nodeType = 7, .refusesMount = true},
         false,
         BuildMsg(905, true, false, 5),
         NoMsg},
        {"bootloader without a valid OS",
         {.number = 5, .nodeType = 7, .live = false, .osValid = false},
         false,
         BuildMsg(937, false, false, 99),
         BuildMsg(903, true, false, 99)},
        {"bootloader type answered with message 0",
         {.number = 5, .nodeType = 7, .live = false, .nodeTypeReplyZero = true},
         false,
         BuildMsg(979, false, false, 99),
         BuildMsg(0, true, false, 7)},
        {"bootloader hardware revision",
         {.number = 5, .nodeType = 7, .live = false, .hardwareRevision = 0x0200},
         true,
         BuildMsg(919, true, false, 0),
         BuildMsg(950, true, false, 0x0200)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        start(scenarioWith({r.node}));
        const int address = r.node.live ? r.node.number : 99;
        if (r.mountFirst) {
            ASSERT_EQ(comms.ExchangeMsg(BuildMsg(905, true, false, address), NoMsg, -1, 1.0f),
                      BuildMsg(903, true, false, address));
        }
        EXPECT_EQ(comms.ExchangeMsg(r.request, NoMsg, -1, 1.0f), r.expected);
    }
}

// A download cancelled after the speed was raised: the acknowledgement comes at the raised
// speed, then the network and the node return to 9,600.
TEST_F(SimFixture, CancelReturnsTheNodeTo9600)
{
    start(scenarioWith({bootloaderNode()}));
    // Code 3 is accepted with 910, and 0.05 s later the network runs at 115200. Only then does the
    // program switch, so that it can hear the cancel's acknowledgement.
    ASSERT_EQ(comms.ExchangeMsg(BuildMsg(909, true, false, 3), NoMsg, -1, 2.0f), BuildMsg(910, true, false, 3));
    host.advance(0.05);
    comms.SetBaudRate(115200);
    ASSERT_EQ(simulator->networkBaud(), 115200);
    EXPECT_EQ(command(250, 7, 0xFFFF), BuildCommandMsg(241, 7, true, 0xFFFF));
    host.advance(0.05);
    // After a further 0.05 s the network is back at 9600, and the node has baud code 1 and no open
    // session.
    EXPECT_EQ(simulator->networkBaud(), 9600);
    EXPECT_EQ(simulator->node(0).baudCode, 1);
    EXPECT_FALSE(simulator->node(0).session);
    // The program has to return to 9600 on its own before the ping at 99 can succeed.
    comms.SetBaudRate(9600);
    EXPECT_TRUE(ping(99));
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

} // namespace
