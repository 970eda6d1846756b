// The region configuration against the simulated bootloader: every command on the wire, the
// status word, and every log line.
#include "PrepareLine.h"

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;

namespace {

// The banner goes to the raw log, not the line log: the first test expects it to be the only raw
// entry while every other line goes through sink.log.
const QString SubmitBanner = QStringLiteral("----------------------------------\n"
                                            "Beginning 'Submit Regions' routine\n"
                                            "----------------------------------");

// The Lumen III at 99 with the status record as the steps before leave it.
class SubmitRegionsLine : public PrepareLine {
protected:
    // Starts the simulator with this one node and no transceiver, then copies the node's type and
    // version into the status record. The Safe Mode and protocol cases vary these fields, so the
    // routine and the simulated node must agree on them.
    void begin(NodeSpec node = bootloaderNode(), std::vector<FaultSpec> faults = {})
    {
        // With TransceiverMode::Absent, the routine logs the "absence of the Serial Transceiver"
        // note, as the first test's log shows.
        start(scenarioWith({node}, TransceiverMode::Absent, std::move(faults)));
        startSession();
        // The narrowing casts keep the values: the node types used here are 7 and 15, and the
        // versions fit in 16 bits (0x0106 to 0x0302).
        status.NodeType = std::uint8_t(node.nodeType);
        status.QuillonVersion = std::int16_t(node.quillonVersion);
        status.RegionCompatible = true;
    }

    // Raises both ends to a baud-rate code, as the negotiation does.
    void runAt(int code)
    {
        // Both ends have to change speed together, or every later command would go unheard. The
        // negotiation's own lines are then cleared, so each case sees only what SubmitRegions
        // logs.
        session->setSelectedBaudCode(code);
        ASSERT_TRUE(NegotiateBaudRate(*session, -1, false));
        sink.messages.clear();
        sink.log.clear();
    }

    // The commands from one command number on, after the start of the configuration.
    std::vector<std::string> regionCommands(int fromCommand = 243) const
    {
        // commandsHeard(fromCommand) starts at the first command with that number. The default of
        // 243 skips the ping, the transceiver commands and the start of configuration.
        std::vector<std::string> out;
        // rfind(prefix, 0) == 0 is a starts-with test. Dropping every 240/ and 241/ command leaves
        // only placement (243), parameter (247) and 252 commands.
        for (const std::string &c : commandsHeard(fromCommand))
            if (c.rfind("240/", 0) != 0 && c.rfind("241/", 0) != 0)
                out.push_back(c);
        return out;
    }
};

using SubmitRegionsTest = SubmitRegionsLine;

// Three regions are given in the order phase 3, phase 2, then an address, yet phase 2 is placed
// first. Each phase region goes as 243/1 phase<<8|region, so 2.1 is 513 and 3.0 is 768, followed
// by parameters 0 to 6 and a 252. The address 0x10020 goes as 243/3 1 (upper half) and 243/2 32
// (lower half), and then only two parameters.
TEST_F(SubmitRegionsTest, EveryRegionOfEverySelectedPhaseIsPlacedWithItsParameters)
{
    mkfile::Region withParams = mkfile::Region::inPhase(3, 0, 700);
    // Parameter 0 repeats the region's size (700). 0x5678 is heard as 247/2 22136 and 0x9 as 247/3
    // 9.
    withParams.params = std::array<std::uint16_t, 7>{700, 0, 0x5678, 0x9, 10, 11, 12};
    // The address region's size 0x12345 splits into 247/0 9029 (0x2345) and 247/1 1 (the upper
    // half). This is why it sends only a size pair.
    design({withParams, mkfile::Region::inPhase(2, 1, 300), mkfile::Region::atAddress(0x10020, 0x12345)});
    begin();

    // Zero is success, the same value the parameterised cases spell as bootstatus::Ok.
    EXPECT_EQ(SubmitRegions(*session, status), 0u);

    // The first three commands come from startSession, and 241/7 17828 opens the configuration.
    // These four are also exactly what the node-settings hook sees in a later test.
    EXPECT_EQ(commandsHeard(240),
              (std::vector<std::string>{
                  "240/0 99",  "240/2 2", "240/1 0",     "241/7 17828", "243/1 513", "247/0 300", "247/1 0",
                  "247/2 0",   "247/3 0", "247/4 0",     "247/5 0",     "247/6 0",   "252/0 0",   "243/1 768",
                  "247/0 700", "247/1 0", "247/2 22136", "247/3 9",     "247/4 10",  "247/5 11",  "247/6 12",
                  "252/0 0",   "243/3 1", "243/2 32",    "247/0 9029",  "247/1 1",   "252/0 0",
              }));
    EXPECT_EQ(sink.rawLog, QStringList{SubmitBanner});
    EXPECT_EQ(sink.log, (QStringList{
                            QStringLiteral("Note: Node has acknowledged absence of the Serial Transceiver"),
                            QStringLiteral("Quillon protocol revision: 3"),
                            QStringLiteral("-> Submitting Phase 2 Region 1"),
                            QStringLiteral("-> Submitting Phase 3 Region 0"),
                            QStringLiteral("-> Submitting Phase 4 Region 0 (Address 0x10020)"),
                        }));
    // The revision comes from the reply to 241/7. It matches the "Quillon protocol revision: 3"
    // line above.
    EXPECT_EQ(status.ProtocolRevision, 3);
    EXPECT_EQ(simulator->node(0).presenceNotice, 2);
    const auto &regions = simulator->node(0).regions;
    ASSERT_EQ(regions.size(), 3u);
    // The node stores regions in the order they arrived, so index 1 is 3.0. Its parameters came
    // back intact from the 16-bit halves sent.
    EXPECT_EQ(regions[1].params, (std::array<int, 7>{700, 0, 0x5678, 9, 10, 11, 12}));
    // The node rebuilt the full size from 9029 and 1, which proves the size pair was read as low
    // and high halves.
    EXPECT_EQ(regions[2].size(), 0x12345u);
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

// phases.phases is indexed by phase number, so index 2 is phase 2. Deselecting it sends only the
// 3.0 region.
TEST_F(SubmitRegionsTest, PhasesNotSelectedAreLeftOut)
{
    design({mkfile::Region::inPhase(2, 0, 100), mkfile::Region::inPhase(3, 0, 100)});
    phases.phases[2].selected = false;
    begin();

    EXPECT_EQ(SubmitRegions(*session, status), 0u);

    ASSERT_EQ(simulator->node(0).regions.size(), 1u);
    EXPECT_EQ(simulator->node(0).regions[0].key(), QStringLiteral("3.0"));
}

// A single address region of size 200, with the exact commands expected from 243 on.
struct AddressCase {
    const char *name;
    std::uint32_t address = 0;
    std::vector<std::string> commands = {};
};

void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}

class AddressPlacement : public SubmitRegionsLine, public ::testing::WithParamInterface<AddressCase> {};

// The upper half (243/3) is sent only when the address has bits above 16. The size 200 always goes
// as 247/0 200 and 247/1 0, with no parameters 2 to 6.
TEST_P(AddressPlacement, SendsTheUpperHalfOnlyAbove0xFFFFAndOnlyTheSizePair)
{
    design({mkfile::Region::atAddress(GetParam().address, 200)});
    begin();

    EXPECT_EQ(SubmitRegions(*session, status), 0u);

    EXPECT_EQ(regionCommands(), GetParam().commands);
    ASSERT_EQ(simulator->node(0).regions.size(), 1u);
    EXPECT_EQ(simulator->node(0).regions[0].address, GetParam().address);
}

// 0xFFFF is the last address needing no 243/3 line. 0x10000 sends an upper half of 1 and a lower
// half of 0. 0x23456 splits into 2 and 0x3456 (13398).
INSTANTIATE_TEST_SUITE_P(
    Submit, AddressPlacement,
    ::testing::Values(AddressCase{.name = "At0xFFFF",
                                  .address = 0xFFFF,
                                  .commands = {"243/2 65535", "247/0 200", "247/1 0", "252/0 0"}},
                      AddressCase{.name = "At0x10000",
                                  .address = 0x10000,
                                  .commands = {"243/3 1", "243/2 0", "247/0 200", "247/1 0", "252/0 0"}},
                      AddressCase{.name = "At0x23456",
                                  .address = 0x23456,
                                  .commands = {"243/3 2", "243/2 13398", "247/0 200", "247/1 0", "252/0 0"}}),
    CaseName());

// ---------------------------------------------------------------- Safe Mode

enum class Place { Phase0, Phase3, Address8000, Address10000 };

// Each flag records what one case expects. queried: one Safe Mode query reaches the node. asked:
// one Yes/No box appears. lifted: one Safe Mode off command reaches the node. result: what
// SubmitRegions returns.
struct SafeModeCase {
    const char *name;
    int nodeType = 0;
    int quillonVersion = 0;
    // Node's Safe Mode bits: the cases with value 2 set (2 and 3) ask the user, while 1 alone is
    // only logged.
    int safeModeBits = 0;
    Place place = {};
    std::vector<FaultSpec> faults = {};
    PromptAnswer answer = {};
    bool queried = false;
    bool asked = false;
    bool lifted = false;
    std::uint32_t result = 0;
    const char *note = nullptr; // the Safe Mode line of the log, or nullptr
};

void PrintTo(const SafeModeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SafeMode : public SubmitRegionsLine, public ::testing::WithParamInterface<SafeModeCase> {};

// Only a phase 0 region or the address 0x8000 leads to a query, and only on node type 7 at version
// 0x0107 or later. The other places and nodes never query. Below 1.7, or on type 15, the node
// refuses the region outright.
TEST_P(SafeMode, IsLiftedOnlyForTheBootloaderAreaOfALumenIII17AndOnlyWithTheUsersYes)
{
    const SafeModeCase &c = GetParam();
    // Maps the case's Place to one region of size 100. Phase 0 and 0x8000 count as the bootloader
    // area here, while phase 3 and 0x10000 do not.
    mkfile::Region region = c.place == Place::Phase0        ? mkfile::Region::inPhase(0, 0, 100)
                            : c.place == Place::Phase3      ? mkfile::Region::inPhase(3, 0, 100)
                            : c.place == Place::Address8000 ? mkfile::Region::atAddress(0x8000, 100)
                                                            : mkfile::Region::atAddress(0x10000, 100);
    selectBootloader({region});
    NodeSpec n = bootloaderNode();
    n.nodeType = c.nodeType;
    n.quillonVersion = c.quillonVersion;
    n.safeMode = c.safeModeBits;
    begin(n, c.faults);
    prompts.answer(c.answer);
    prompts.strict = false;

    EXPECT_EQ(SubmitRegions(*session, status), c.result);

    // Counts every message the node received. Each comparison adds 1 when it matches, so several
    // queries or lifts would show as counts above one.
    int queries = 0, lifts = 0;
    for (sim::Message m : simulator->messagesReceived()) {
        const CommandView v = commandView(m);
        queries += v.command == boot::SafeModeQuery;
        lifts += v.command == boot::SafeModeOff;
    }
    EXPECT_EQ(queries, c.queried ? 1 : 0);
    EXPECT_EQ(lifts, c.lifted ? 1 : 0);
    if (c.asked) {
        ASSERT_EQ(prompts.boxes.size(), 1u);
        // The wording, title, buttons and icon are all fixed. A change to any of them fails the
        // cases that expect the box.
        EXPECT_EQ(prompts.boxes[0].text,
                  QStringLiteral("This Node is running in Safe Mode.  In order to download the Bootloader, Safe Mode "
                                 "must be temporarily disabled during the download.\n\nDo you want to continue the "
                                 "download?\n\nClick 'Yes' to disable Safe Mode and continue downloading.\nClick "
                                 "'No' to cancel the download.  Your node will remain unaltered."));
        EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("ORBIX Downloader"));
        EXPECT_EQ(int(prompts.boxes[0].buttons), int(PromptButtons::YesNo));
        EXPECT_EQ(int(prompts.boxes[0].icon), int(PromptIcon::Question));
    } else {
        EXPECT_TRUE(prompts.boxes.empty());
    }
    // The note gives the node's bits in hex, such as 0x2 or 0x3. The cases with no note (Off, and
    // the areas never queried) expect no Safe Mode line at all.
    EXPECT_EQ(logLines(QStringLiteral("Note: Safe Mode")),
              c.note ? QStringList{QString::fromUtf8(c.note)} : QStringList{});
    // After the user's No, the routine returns UserDeclined before placing anything, so the node
    // is left unaltered as the box promises.
    if (c.result == bootstatus::UserDeclined) {
        EXPECT_TRUE(regionCommands().empty()) << "nothing placed after the user's No";
    }
}

// Drops command 230, sub 0, on every occurrence, so the query is heard but never answered. The
// case using it expects no box, yet Safe Mode is still lifted, even though its answer is No.
FaultSpec safeModeQueryDropped()
{
    return commandFault(230, 0, FaultAction::Drop, -1);
}

INSTANTIATE_TEST_SUITE_P(Submit, SafeMode,
                         ::testing::Values(SafeModeCase{.name = "LockedAndYes",
                                                        .nodeType = 7,
                                                        .quillonVersion = 0x0107,
                                                        .safeModeBits = 2,
                                                        .place = Place::Phase0,
                                                        .answer = PromptAnswer::Yes,
                                                        .queried = true,
                                                        .asked = true,
                                                        .lifted = true,
                                                        .result = bootstatus::Ok,
                                                        .note = "Note: Safe Mode detected: 0x2"},
                                           SafeModeCase{.name = "LockedAndNo",
                                                        .nodeType = 7,
                                                        .quillonVersion = 0x0107,
                                                        .safeModeBits = 3,
                                                        .place = Place::Phase0,
                                                        .answer = PromptAnswer::No,
                                                        .queried = true,
                                                        .asked = true,
                                                        .lifted = false,
                                                        .result = bootstatus::UserDeclined,
                                                        .note = "Note: Safe Mode detected: 0x3"},
                                           SafeModeCase{.name = "ActiveButNotLocking",
                                                        .nodeType = 7,
                                                        .quillonVersion = 0x0302,
                                                        .safeModeBits = 1,
                                                        .place = Place::Phase0,
                                                        .answer = PromptAnswer::Yes,
                                                        .queried = true,
                                                        .asked = false,
                                                        .lifted = false,
                                                        .result = bootstatus::Ok,
                                                        .note = "Note: Safe Mode detected: 0x1"},
                                           SafeModeCase{.name = "Off",
                                                        .nodeType = 7,
                                                        .quillonVersion = 0x0302,
                                                        .safeModeBits = 0,
                                                        .place = Place::Phase0,
                                                        .answer = PromptAnswer::Yes,
                                                        .queried = true,
                                                        .asked = false,
                                                        .lifted = false,
                                                        .result = bootstatus::Ok},
                                           SafeModeCase{.name = "LowAddressIsTheBootloaderArea",
                                                        .nodeType = 7,
                                                        .quillonVersion = 0x0302,
                                                        .safeModeBits = 2,
                                                        .place = Place::Address8000,
                                                        .answer = PromptAnswer::Yes,
                                                        .queried = true,
                                                        .asked = true,
                                                        .lifted = true,
                                                        .result = bootstatus::Ok,
                                                        .note = "Note: Safe Mode detected: 0x2"},
                                           SafeModeCase{.name = "Address0x10000IsNot",
                                                        .nodeType = 7,
                                                        .quillonVersion = 0x0302,
                                                        .safeModeBits = 2,
                                                        .place = Place::Address10000,
                                                        .answer = PromptAnswer::Yes,
                                                        .queried = false,
                                                        .asked = false,
                                                        .lifted = false,
                                                        .result = bootstatus::Ok},
                                           SafeModeCase{.name = "OtherPhasesAreNot",
                                                        .nodeType = 7,
                                                        .quillonVersion = 0x0302,
                                                        .safeModeBits = 2,
                                                        .place = Place::Phase3,
                                                        .answer = PromptAnswer::Yes,
                                                        .queried = false,
                                                        .asked = false,
                                                        .lifted = false,
                                                        .result = bootstatus::Ok},
                                           SafeModeCase{.name = "UnansweredQueryLiftsAnyway",
                                                        .nodeType = 7,
                                                        .quillonVersion = 0x0302,
                                                        .safeModeBits = 2,
                                                        .place = Place::Phase0,
                                                        .faults = {safeModeQueryDropped()},
                                                        .answer = PromptAnswer::No,
                                                        .queried = true,
                                                        .asked = false,
                                                        .lifted = true,
                                                        .result = bootstatus::Ok},
                                           // Below 1.7 nobody asks, and the locked area is refused by the node.
                                           SafeModeCase{.name = "BootloaderBelow1_7",
                                                        .nodeType = 7,
                                                        .quillonVersion = 0x0106,
                                                        .safeModeBits = 2,
                                                        .place = Place::Phase0,
                                                        .answer = PromptAnswer::Yes,
                                                        .queried = false,
                                                        .asked = false,
                                                        .lifted = false,
                                                        .result = bootstatus::Refused | 0x6000},
                                           SafeModeCase{.name = "NotALumenIII",
                                                        .nodeType = 15,
                                                        .quillonVersion = 0x0302,
                                                        .safeModeBits = 2,
                                                        .place = Place::Phase0,
                                                        .answer = PromptAnswer::Yes,
                                                        .queried = false,
                                                        .asked = false,
                                                        .lifted = false,
                                                        .result = bootstatus::Refused | 0x6000}),
                         CaseName());

// The node refuses region 3.2. The routine returns 0x16000 and ends its log with that same code,
// blaming a hardware constraint.
TEST_F(SubmitRegionsTest, InaccessibleRegionIsBlamedOnAHardwareConstraint)
{
    design({mkfile::Region::inPhase(3, 2, 100)});
    NodeSpec n = bootloaderNode();
    n.refusedRegions = {QStringLiteral("3.2")};
    begin(n);

    EXPECT_EQ(SubmitRegions(*session, status), 0x16000u);

    EXPECT_EQ(sink.log.last(), QStringLiteral("!Error: Region or address is inaccessible, possibly due to a hardware "
                                              "constraint such as Safe Mode.  Return Code: 0x16000"));
}

// ---------------------------------------------------------------- a silent Set Current Region

struct SilentCase {
    // Each case fixes the baud code to run at, whether the region is placed by address, and which
    // 243 sub-command the node ignores every time. It also names the expected return and the log
    // line that must appear.
    const char *name;
    int baudCode = 0;
    bool byAddress = false;
    int silentSub = 0;
    std::uint32_t result = 0;
    const char *line = nullptr;
};

void PrintTo(const SilentCase &c, std::ostream *os)
{
    *os << c.name;
}

class SilentSetRegion : public SubmitRegionsLine, public ::testing::WithParamInterface<SilentCase> {};

// An unanswered 243/1 or 243/2 is tolerated only at baud code 2, 57,600. Then it only logs a note
// and goes on with the parameters. At other speeds it returns NoReply, and the log line shows
// 0x20000.
TEST_P(SilentSetRegion, IsToleratedOnlyAt57600)
{
    const SilentCase &c = GetParam();
    // Both placements give the same 0x300 in the log lines: phase 3 region 0 is 3<<8|0, and
    // 0x10300 has 0x300 as its lower half.
    design({c.byAddress ? mkfile::Region::atAddress(0x10300, 100) : mkfile::Region::inPhase(3, 0, 100)});
    begin(bootloaderNode(), {commandFault(243, c.silentSub, FaultAction::Drop, -1)});
    runAt(c.baudCode);

    EXPECT_EQ(SubmitRegions(*session, status), c.result);

    EXPECT_TRUE(sink.log.contains(QString::fromUtf8(c.line))) << sink.log.join('\n').toStdString();
    // When tolerated, the parameters and 252 still went out, so the node recorded the region
    // despite never answering.
    if (c.result == 0) { // the parameters followed
        EXPECT_EQ(simulator->node(0).regions.size(), 1u);
    }
}

// UpperAddressIsNeverTolerated runs at 57,600 and still fails. The silence is forgiven only for
// the lower or region half.
INSTANTIATE_TEST_SUITE_P(
    Submit, SilentSetRegion,
    ::testing::Values(
        SilentCase{.name = "RegionAt57600",
                   .baudCode = 2,
                   .byAddress = false,
                   .silentSub = 1,
                   .result = bootstatus::Ok,
                   .line = "Note: No reply from Set Current Region 0x300"},
        SilentCase{.name = "RegionAt115200",
                   .baudCode = 3,
                   .byAddress = false,
                   .silentSub = 1,
                   .result = bootstatus::NoReply,
                   .line = "!Error: The Region or address has been rejected by the bootloader for an unknown reason.  "
                           "Details: Set Region 0x300 returned 0x20000"},
        SilentCase{.name = "LowerAddressAt57600",
                   .baudCode = 2,
                   .byAddress = true,
                   .silentSub = 2,
                   .result = bootstatus::Ok,
                   .line = "Note: No reply from Set Current Region 0x300"},
        SilentCase{.name = "LowerAddressAt9600",
                   .baudCode = 1,
                   .byAddress = true,
                   .silentSub = 2,
                   .result = bootstatus::NoReply,
                   .line = "!Error: The Region or address has been rejected by the bootloader for an unknown reason.  "
                           "Details: Set Address 0x300 returned 0x20000"},
        SilentCase{.name = "UpperAddressIsNeverTolerated",
                   .baudCode = 2,
                   .byAddress = true,
                   .silentSub = 3,
                   .result = bootstatus::NoReply,
                   .line = "!Error: Set Current Region (upper address) 0x1 returns 0x20000"}),
    CaseName());

// ---------------------------------------------------------------- parameters

struct ParameterCase {
    // Each case says which parameter index the node refuses and what value the file puts there.
    // The result and the logged line depend on both.
    const char *name;
    bool byAddress = false;
    int refused = 0;
    std::uint16_t value = 0;
    std::uint32_t result = 0;
    const char *line = nullptr; // nullptr: no line about parameters
};

void PrintTo(const ParameterCase &c, std::ostream *os)
{
    *os << c.name;
}

class Parameters : public SubmitRegionsLine, public ::testing::WithParamInterface<ParameterCase> {};

// A refused parameter 1 or 3 is only a note when its value is zero, while a nonzero value fails
// the routine. Parameter 2 fails even when zero.
TEST_P(Parameters, TheHighHalvesMayBeDiscardedWhenZero)
{
    const ParameterCase &c = GetParam();
    mkfile::Region r = c.byAddress ? mkfile::Region::atAddress(0x8000, 100) : mkfile::Region::inPhase(3, 0, 100);
    // Index 0 is the size, 100. Only the refused index is then set to the case's value.
    std::array<std::uint16_t, 7> params{100, 0, 0, 0, 0, 0, 0};
    params[std::size_t(c.refused)] = c.value;
    r.params = params;
    design({r});
    NodeSpec n = bootloaderNode();
    n.refusedParameters = {c.refused};
    begin(n);

    EXPECT_EQ(SubmitRegions(*session, status), c.result);

    EXPECT_EQ(logLines(QStringLiteral("Note: Parameter")) + logLines(QStringLiteral("!Error: Parameter")),
              c.line ? QStringList{QString::fromUtf8(c.line)} : QStringList{});
    // 252 follows only when every parameter was accepted or discarded. A failing parameter ends
    // the region before it.
    if (c.result == 0)
        EXPECT_EQ(regionCommands(252), std::vector<std::string>{"252/0 0"});
    else
        EXPECT_TRUE(regionCommands(252).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Submit, Parameters,
    ::testing::Values(
        ParameterCase{.name = "Parameter1ZeroDiscarded",
                      .byAddress = false,
                      .refused = 1,
                      .value = 0,
                      .result = bootstatus::Ok,
                      .line = "Note: Parameter 1 was discarded by node.  Reply code: 0x10002"},
        ParameterCase{.name = "Parameter3ZeroDiscarded",
                      .byAddress = false,
                      .refused = 3,
                      .value = 0,
                      .result = bootstatus::Ok,
                      .line = "Note: Parameter 3 was discarded by node.  Reply code: 0x10002"},
        ParameterCase{.name = "Parameter1NotZeroFails",
                      .byAddress = false,
                      .refused = 1,
                      .value = 5,
                      .result = bootstatus::Refused | 2,
                      .line = "!Error: Parameter 1 was not successfully transmitted.  Reply code: 0x10002"},
        ParameterCase{.name = "Parameter2ZeroFails",
                      .byAddress = false,
                      .refused = 2,
                      .value = 0,
                      .result = bootstatus::Refused | 2,
                      .line = "!Error: Parameter 2 was not successfully transmitted.  Reply code: 0x10002"},
        ParameterCase{
            .name = "AddressSendsNoParameter2", .byAddress = true, .refused = 2, .value = 7, .result = bootstatus::Ok}),
    CaseName());

// ---------------------------------------------------------------- the rest of the routine

TEST_F(SubmitRegionsTest, RegionPlacedByFrameNumberEndsTheRoutine)
{
    // The design's own region 3.0 is pushed behind this one by the insert below, so the unknown
    // placement is met first.
    design({mkfile::Region::inPhase(3, 0, 100)});
    CDownloadRegion byFrame;
    byFrame.placementType = PlacementFileOffset;
    byFrame.phaseNumber = 3;
    byFrame.lastFrame = 3;
    byFrame.size = 1024;
    byFrame.download = true;
    phases.phases[3].regions.insert(phases.phases[3].regions.begin(), byFrame);
    begin();

    // The routine stops at the first region whose placement type it does not know. It returns
    // 0x60000 and logs the type's number.
    EXPECT_EQ(SubmitRegions(*session, status), 0x60000u);

    EXPECT_EQ(sink.log.mid(sink.log.size() - 2),
              (QStringList{QStringLiteral("-> Submitting Phase 3 Region 0"),
                           QStringLiteral("!Error: Unknown Region Placement Type: 2")}));
    // Nothing from 243 on was sent, so the node's region list stays untouched.
    EXPECT_TRUE(regionCommands().empty());
}

// The phase's file does not exist, so the routine logs an error and clears inUse on that phase. It
// still returns 0 and places the other phase's 3.0 region.
TEST_F(SubmitRegionsTest, PhaseWhoseFileIsGoneIsSkippedAndLosesItsFile)
{
    design({mkfile::Region::inPhase(3, 0, 100)});
    DownloadPhase &gone = phases.phases[2];
    gone.inUse = true;
    gone.selected = true;
    // Only the path is set here. The file is never written into the temporary folder.
    gone.sourceFile = dir.filePath(QStringLiteral("gone.bin"));
    CDownloadRegion r;
    r.phaseNumber = 2;
    r.size = 100;
    r.download = true;
    gone.regions.push_back(r);
    begin();

    EXPECT_EQ(SubmitRegions(*session, status), 0u);

    EXPECT_TRUE(sink.log.contains(QStringLiteral("!Error: Phase 2 source file not found: ") + gone.sourceFile));
    EXPECT_FALSE(gone.inUse);
    ASSERT_EQ(simulator->node(0).regions.size(), 1u);
    EXPECT_EQ(simulator->node(0).regions[0].key(), QStringLiteral("3.0"));
}

// The hook runs once, after 241/7 starts the configuration and before the first 243. It receives
// the same status record that was passed to SubmitRegions.
TEST_F(SubmitRegionsTest, NodeSettingsAreAppliedOnceAfterTheStartOfConfiguration)
{
    design({mkfile::Region::inPhase(3, 0, 100)});
    begin();
    std::vector<std::vector<std::string>> heardAtCall;
    // Records what the node had heard at the moment of the call, so the test can check when the
    // settings were applied.
    session->setNodeSettingsHook([&](NetworkStatus &s) {
        EXPECT_EQ(&s, &status);
        heardAtCall.push_back(commandsHeard(240));
    });

    EXPECT_EQ(SubmitRegions(*session, status), 0u);

    ASSERT_EQ(heardAtCall.size(), 1u);
    EXPECT_EQ(heardAtCall[0], (std::vector<std::string>{"240/0 99", "240/2 2", "240/1 0", "241/7 17828"}));
}

TEST_F(SubmitRegionsTest, FailuresBeforeTheRegionsAreOnlyLogged)
{
    design({mkfile::Region::inPhase(3, 0, 100)});
    // Three faults hit the commands sent before any region, and none of them stops the routine.
    // The log records each failure and the region is still placed.
    begin(bootloaderNode(), {commandFault(240, 0, FaultAction::Drop), commandFault(240, 1, FaultAction::Refuse, 1, 4),
                             commandFault(241, 7, FaultAction::Drop)});
    // With TransceiverFound set, the note reads "presence" instead of the "absence" note seen in
    // the first test.
    status.TransceiverFound = true;

    EXPECT_EQ(SubmitRegions(*session, status), 0u);

    EXPECT_EQ(sink.log.mid(0, 3),
              (QStringList{QStringLiteral("!Error: Did not receive ping reply from bootloader after baud rate was "
                                          "confirmed: 0x20000"),
                           QStringLiteral("Note: Node has acknowledged presence of the Serial Transceiver"),
                           QStringLiteral("Quillon protocol revision: -1")}));
    // With 241/7 unanswered, the status record gets revision -1, matching the logged "-1".
    EXPECT_EQ(status.ProtocolRevision, -1);
    EXPECT_EQ(simulator->node(0).regions.size(), 1u);
}

} // namespace
