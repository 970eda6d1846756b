// Preparing the download against the simulated bootloader at 99: what the user and the log are
// told, which placement mode is chosen, the retries of the region configuration, and how the
// bootloader is left (configured, initiated, byte mode) or told to cancel.
#include "PrepareLine.h"
#include "support/FakeDirectUSB.h"

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;

namespace {

// The banner is logged first. NothingIsAskedWhenAnEarlierStepFailedOrNoBootloaderAnswered expects
// it as the only raw log line even when preparation stops at once, so it is written before any
// check.
const QString PrepareBanner = QStringLiteral("----------------------------------------\n"
                                             "Beginning 'Prepare For Download' routine\n"
                                             "----------------------------------------");

// The PrepareLine constructor already marks an invalid node as found and sets baudRateOption to
// -1. Tests that reset status must set InvalidNodeFound again if they want a bootloader to count
// as heard.
class PrepareForDownloadTest : public PrepareLine {};

// The full success path. The bootloader answers, the speed rises, and the two regions are
// configured at the first attempt. The session is then committed with the line in byte mode.
TEST_F(PrepareForDownloadTest, RegionBootloaderIsConfiguredInitiatedAndLeftInByteMode)
{
    // One region is placed by phase (phase 3, offset 0, 700 bytes) and one by address (0x10020,
    // 300 bytes). The node stores them under the keys "3.0" and "0x10020", as checked below.
    design({mkfile::Region::inPhase(3, 0, 700), mkfile::Region::atAddress(0x10020, 300)});
    start(scenarioWith({bootloaderNode()}));

    // This is ASSERT rather than EXPECT because the later checks read session and simulator state
    // that only exists after a successful preparation.
    ASSERT_TRUE(prepare());

    // The messages are compared as a whole list, so order matters. The node texts come first, then
    // the bootloader version, then the baud switch and the configuration.
    EXPECT_EQ(sink.messages, (QStringList{
                                 QStringLiteral("Invalidated node verifies with selected design file. (Lumen III)"),
                                 QStringLiteral("Invalidated node has an OS loaded: version 1.00"),
                                 QStringLiteral("Invalidated node detected: Bootloader Version 3.2"),
                                 QStringLiteral("Attempting to switch baud rate to 115200..."),
                                 QStringLiteral("Bootloader acknowledges switch to 115200."),
                                 QStringLiteral("Configuring custom file transfer parameters..."),
                                 QStringLiteral("Configuration successful."),
                             }));
    // value(0) gives an empty string rather than failing if nothing was logged, so a missing
    // banner shows as a plain mismatch.
    EXPECT_EQ(sink.rawLog.value(0), PrepareBanner);
    EXPECT_TRUE(sink.log.contains(QStringLiteral("Quillon: Version = 3.2, Region-Compatible = True")));
    // Only one return line is expected: the first 'Submit Regions' call returned 0, so no retry
    // was made.
    EXPECT_EQ(logLines(QStringLiteral("'Submit Regions'")),
              QStringList{QStringLiteral("'Submit Regions' routine returns: 0")});

    EXPECT_EQ(status.NodeType, 7);
    // 0x0302 is the word behind "Bootloader Version 3.2": the high byte is the major version and
    // the low byte the minor.
    EXPECT_EQ(status.QuillonVersion, 0x0302);
    EXPECT_TRUE(status.RegionCompatible);
    EXPECT_EQ(status.ProtocolRevision, 3);
    EXPECT_EQ(status.ErrorCode, 0);
    // Baud code 3 goes with the 115200 named in the messages. Compare maxBaudCode 2 and 57600 in
    // OldBootloaderOfAnInvalidatedNodeTakesTheNodeOSAndGoesToByteMode.
    EXPECT_EQ(session->selectedBaudCode(), 3);
    EXPECT_EQ(comms.BaudRate(), 115200);
    // One byte per message is byte mode. The failure tests expect 5 instead, showing that a
    // cancelled preparation never reaches byte mode.
    EXPECT_EQ(comms.BytesPerMsg(), 1);
    EXPECT_EQ(session->cancelState().value(), CancelState::Committed);

    // The simulator's view of node 0 confirms that the bootloader, not just the program, ended up
    // in byte mode with both regions.
    const NodeState &node = simulator->node(0);
    EXPECT_TRUE(node.byteMode);
    ASSERT_EQ(node.regions.size(), 2u);
    EXPECT_EQ(node.regions[0].key(), QStringLiteral("3.0"));
    EXPECT_EQ(node.regions[0].size(), 700u);
    EXPECT_EQ(node.regions[1].key(), QStringLiteral("0x10020"));
    EXPECT_EQ(node.regions[1].size(), 300u);
    // Any protocol rule the simulator saw broken is printed with the failure, one per line.
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

// 263 is 0x0107: high byte 1, low byte 7. It must appear as "1.7" in both the message and the log,
// while status keeps the raw word.
TEST_F(PrepareForDownloadTest, BootloaderVersionWordReadsMajorDotMinor)
{
    NodeSpec n = bootloaderNode();
    n.quillonVersion = 263;
    startSmallDesign(scenarioWith({n}));

    ASSERT_TRUE(prepare());

    EXPECT_TRUE(sink.messages.contains(QStringLiteral("Invalidated node detected: Bootloader Version 1.7")));
    EXPECT_TRUE(sink.log.contains(QStringLiteral("Quillon: Version = 1.7, Region-Compatible = True")));
    EXPECT_EQ(status.QuillonVersion, 263);
}

TEST_F(PrepareForDownloadTest, NodeTextsGoToTheLogWhenTheTargetWasHeardLive)
{
    NodeSpec n = bootloaderNode();
    n.osMajor = 4;
    n.osMinor = 3;
    startSmallDesign(scenarioWith({n}));
    // With TargetAnswered set, the node's own texts go to the log only. The first user message
    // then becomes the bootloader version line.
    status.TargetAnswered = true;

    ASSERT_TRUE(prepare());

    EXPECT_TRUE(sink.log.contains(QStringLiteral("Invalidated node verifies with selected design file. (Lumen III)")));
    // The OS minor version is printed with two digits, so osMinor 3 gives "4.03", just as the
    // default gives "1.00".
    EXPECT_TRUE(sink.log.contains(QStringLiteral("Invalidated node has an OS loaded: version 4.03")));
    EXPECT_FALSE(sink.messages.contains(QStringLiteral("Invalidated node has an OS loaded: version 4.03")));
    EXPECT_EQ(sink.messages.value(0), QStringLiteral("Invalidated node detected: Bootloader Version 3.2"));
}

TEST_F(PrepareForDownloadTest, BootloaderWithoutAValidOSConfirmsItInTheLog)
{
    NodeSpec n = bootloaderNode();
    n.osValid = false;
    startSmallDesign(scenarioWith({n}));

    ASSERT_TRUE(prepare());

    EXPECT_TRUE(sink.log.contains(QStringLiteral("Bootloader confirms OS is invalid.")));
    // The OS version counts as read even though the OS is invalid; its major version is left at 0.
    EXPECT_TRUE(status.OSVersionRead);
    EXPECT_EQ(status.OSVersionMajor, 0);
}

// Both cases must stop before anything is sent. With errorBefore the earlier step's error code 3
// stands. Without it, status is fresh, so InvalidNodeFound is false and no bootloader counts as
// heard.
TEST_F(PrepareForDownloadTest, NothingIsAskedWhenAnEarlierStepFailedOrNoBootloaderAnswered)
{
    startSmallDesign(scenarioWith({bootloaderNode()}));
    for (const bool errorBefore : {true, false}) {
        // Resetting status clears the InvalidNodeFound that the fixture set, which is what makes
        // the second pass mean "no bootloader answered".
        status = NetworkStatus{};
        status.InvalidNodeFound = errorBefore;
        status.ErrorCode = errorBefore ? 3 : 0;
        // The raw log is cleared each pass so the banner is counted for this pass alone. The
        // session made by the first prepare() is reused by the second.
        sink.rawLog.clear();

        EXPECT_FALSE(prepare());

        EXPECT_EQ(sink.rawLog, QStringList{PrepareBanner});
        // Nothing written to the device shows that not even the version query went out.
        EXPECT_TRUE(device.written().isEmpty());
        EXPECT_EQ(status.ErrorCode, errorBefore ? 3 : 0);
    }
}

// Node type 5 is named "Compact 16" in the error. The node type is still stored in status so the
// caller can report it.
TEST_F(PrepareForDownloadTest, InvalidatedNodeOfAnotherTypeStopsWithErrorCode5)
{
    NodeSpec n = bootloaderNode();
    n.nodeType = 5;
    startSmallDesign(scenarioWith({n}));

    EXPECT_FALSE(prepare());

    EXPECT_EQ(sink.messages, QStringList{QStringLiteral("Error: Invalidated node type is: Compact 16")});
    EXPECT_EQ(status.ErrorCode, 5);
    EXPECT_EQ(status.NodeType, 5);
}

// Both nodes answer as bootloaders. The preparation stops with a message but leaves ErrorCode at
// 0.
TEST_F(PrepareForDownloadTest, TwoBootloadersAt99StopTheDownload)
{
    NodeSpec second = bootloaderNode();
    second.number = 6;
    startSmallDesign(scenarioWith({bootloaderNode(), second}));

    EXPECT_FALSE(prepare());

    EXPECT_EQ(sink.messages.last(), QStringLiteral("Error: Multiple invalid nodes detected."));
    EXPECT_EQ(status.ErrorCode, 0);
}

TEST_F(PrepareForDownloadTest, DeclinedVersionCheckSetsErrorCode10)
{
    // The Design needs a newer Circuit Composer than the node's Node OS file accepts.
    mkfile::Spec spec = DesignSpec(5, 7);
    // The Design needs compiler major 5, while the store's entry for type 7 demands at least 6, so
    // the version checks decline.
    spec.compilerMajor = 5;
    spec.regions = {mkfile::Region::inPhase(3, 0, 100)};
    selectFile(spec);
    storeNodeOS(7, QStringLiteral("ox7231.bin"));
    store.entry(7).minCompiler[0] = 6;
    start(scenarioWith({bootloaderNode()}));
    // Passing false leaves the version checks unapproved, so preparation must run them itself and
    // meet the declined check.
    startSession(false);
    prompts.strict = false; // whatever the checks ask, the answer is the box's default

    // Taking each prompt's default ends in cancellation, recorded as error code 10 with versions
    // still unapproved.
    EXPECT_FALSE(prepare());

    EXPECT_EQ(sink.messages.last(), QStringLiteral("The download process has been cancelled."));
    EXPECT_EQ(status.ErrorCode, 10);
    EXPECT_FALSE(session->versionsApproved());
}

// ---------------------------------------------------------------- placement mode

struct PlacementCase {
    // The name is printed by PrintTo and used by CaseName for the generated test names.
    const char *name;
    int nodeType = 0;
    int designType = 0;
    mkfile::Format format = {};
    bool regionCompatible = false;
    int quillonVersion = 0;
    // A null lastMessage with accepted false means a critical box is expected, which the test
    // answers with Ok.
    const char *lastMessage = nullptr; // nullptr: a box instead
    bool accepted = false;             // the bootloader can take the Design: no refusal at all
};

// Google Test calls this to print a case, so failures show the case name instead of raw bytes.
void PrintTo(const PlacementCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlacementMode : public PrepareLine, public ::testing::WithParamInterface<PlacementCase> {};

// Each case sets node type, Design type and format, region compatibility and bootloader version.
// It then checks that preparation refuses before the baud request, or, for accepted cases,
// succeeds without any box.
TEST_P(PlacementMode, RefusesWhatTheBootloaderCannotPlace)
{
    const PlacementCase &c = GetParam();
    // Only a current-format Design gets a region. Early-format Designs are written without
    // regions.
    const std::vector<mkfile::Region> regions = c.format == mkfile::Format::Current
                                                    ? std::vector{mkfile::Region::inPhase(3, 0, 100)}
                                                    : std::vector<mkfile::Region>{};
    design(regions, c.designType, c.format);
    NodeSpec n = bootloaderNode();
    n.nodeType = c.nodeType;
    n.regionCompatible = c.regionCompatible;
    n.quillonVersion = c.quillonVersion;
    start(scenarioWith({n}));
    // Ok is scripted only when a box is expected, so an unexpected box in the other cases is not
    // silently answered.
    if (!c.lastMessage && !c.accepted)
        prompts.answer(PromptAnswer::Ok);

    if (c.accepted) {
        EXPECT_TRUE(prepare());
        EXPECT_TRUE(prompts.boxes.empty());
        return;
    }
    EXPECT_FALSE(prepare());

    if (c.lastMessage) {
        EXPECT_EQ(sink.messages.last(), QString::fromUtf8(c.lastMessage));
        EXPECT_TRUE(prompts.boxes.empty());
    } else {
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text,
                  QStringLiteral("The Lumen3 node you are downloading predates this Downloader program.  Please "
                                 "contact Arvent Systems, Inc. for a special Downloader program to use with this "
                                 "node."));
        EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("ORBIX Downloader"));
        EXPECT_EQ(int(prompts.boxes[0].buttons), int(PromptButtons::Ok));
        EXPECT_EQ(int(prompts.boxes[0].icon), int(PromptIcon::Critical));
    }
    // Refused before the speed is changed: no baud-rate request went out.
    for (sim::Message m : simulator->messagesReceived())
        EXPECT_NE(sim::messageView(m).number, sim::net::BaudRequest);
}

// The three LumenIII cases bracket the version limit. 0x0009 and 0x00FF both have major 0 and get
// the "predates" box, while 0x0100 (1.0) is accepted.
INSTANTIATE_TEST_SUITE_P(
    Prepare, PlacementMode,
    ::testing::Values(
        PlacementCase{.name = "EarlyFileToRegionBootloader",
                      .nodeType = 7,
                      .designType = 7,
                      .format = mkfile::Format::Early,
                      .regionCompatible = true,
                      .quillonVersion = 0x0302,
                      .lastMessage = "The selected Design file is not compatible with this version of bootloader."},
        PlacementCase{.name = "CurrentFileToOldBootloader",
                      .nodeType = 7,
                      .designType = 7,
                      .format = mkfile::Format::Current,
                      .regionCompatible = false,
                      .quillonVersion = 0x0302,
                      .lastMessage = "Node bootloader does not support this type of Design file."},
        PlacementCase{.name = "Titan05IsAlwaysRegionMode",
                      .nodeType = 19,
                      .designType = 0,
                      .format = mkfile::Format::Early,
                      .regionCompatible = false,
                      .quillonVersion = 0x0302,
                      .lastMessage = "Node bootloader does not support this type of Design file."},
        PlacementCase{.name = "InvalidatedNodeWithoutOSFile",
                      .nodeType = 7,
                      .designType = 7,
                      .format = mkfile::Format::Early,
                      .regionCompatible = false,
                      .quillonVersion = 0x0302,
                      .lastMessage = "Error: Node is invalidated and no replacement OS Binary file can be found."},
        PlacementCase{.name = "LumenIIIBootloaderBelow1_0",
                      .nodeType = 7,
                      .designType = 7,
                      .format = mkfile::Format::Current,
                      .regionCompatible = true,
                      .quillonVersion = 0x0009},
        PlacementCase{.name = "LumenIIIBootloader0_255",
                      .nodeType = 7,
                      .designType = 7,
                      .format = mkfile::Format::Current,
                      .regionCompatible = true,
                      .quillonVersion = 0x00FF},
        PlacementCase{.name = "LumenIIIBootloader1_0IsNotPredating",
                      .nodeType = 7,
                      .designType = 7,
                      .format = mkfile::Format::Current,
                      .regionCompatible = true,
                      .quillonVersion = 0x0100,
                      .accepted = true}),
    CaseName());

// Early format, not region compatible, and no Node OS stored: the log names ox7231.bin, the same
// file other tests store for type 7.
TEST_F(PrepareForDownloadTest, MissingReplacementOSNamesTheTypesFile)
{
    design({}, 7, mkfile::Format::Early);
    NodeSpec n = bootloaderNode();
    n.regionCompatible = false;
    start(scenarioWith({n}));

    EXPECT_FALSE(prepare());

    EXPECT_TRUE(sink.log.contains(QStringLiteral("Note: Undefined OS File is: ox7231.bin")));
}

// With the version query unanswered, the version is logged as -1 and region compatibility as
// False. The Design is therefore refused as unsupported.
TEST_F(PrepareForDownloadTest, UnansweredVersionQueryIsToldAndLoggedAsNotDetermined)
{
    startSmallDesign(
        scenarioWith({bootloaderNode()}, TransceiverMode::Absent, {messageFault(914, FaultAction::Drop, -1)}));

    EXPECT_FALSE(prepare());

    EXPECT_TRUE(
        sink.messages.contains(QStringLiteral("Invalidated node detected: Unable to determine bootloader version.")));
    EXPECT_TRUE(sink.log.contains(QStringLiteral("Quillon: Version = -1, Region-Compatible = False")));
    EXPECT_EQ(sink.messages.last(), QStringLiteral("Node bootloader does not support this type of Design file."));
}

// An early Design on a bootloader without regions is accepted. The stored Node OS is selected as
// its phase, and the speed is capped by maxBaudCode 2 at 57600.
TEST_F(PrepareForDownloadTest, OldBootloaderOfAnInvalidatedNodeTakesTheNodeOSAndGoesToByteMode)
{
    design({}, 7, mkfile::Format::Early);
    const QString os = storeNodeOS(7, QStringLiteral("ox7231.bin"), mkfile::Format::Early);
    NodeSpec n = bootloaderNode();
    n.regionCompatible = false;
    n.maxBaudCode = 2;
    start(scenarioWith({n}));
    startSession();
    // Checked first so that the later EXPECT_TRUE shows preparation itself selected the Node OS
    // phase.
    ASSERT_FALSE(session->nodeOSPhaseSelected());

    ASSERT_TRUE(prepare());

    EXPECT_TRUE(session->nodeOSPhaseSelected());
    EXPECT_EQ(phases.phases[NodeOSPhase].sourceFile, os);
    EXPECT_EQ(comms.BytesPerMsg(), 1);
    EXPECT_EQ(session->cancelState().value(), CancelState::Committed);
    EXPECT_EQ(sink.messages.last(), QStringLiteral("Bootloader acknowledges switch to 57600."));
    // No region configuration for a bootloader without regions.
    EXPECT_EQ(simulator->node(0).presenceNotice, -1);
    EXPECT_TRUE(simulator->node(0).regions.empty());
}

// The phases are first built with the Titan Node OS and deselected. Because the node reports type
// 19, preparation must swap in the type 19 OS and keep the selection flag as it was.
TEST_F(PrepareForDownloadTest, NodeOSPhaseIsRebuiltForTheReportedNodeType)
{
    // A Titan Design on a Titan-05: the Node OS is the Titan-05's, with its extra region.
    design({mkfile::Region::inPhase(3, 0, 100)}, 0);
    const QString titanOS = storeNodeOS(0, QStringLiteral("oxti.bin"));
    QString message;
    // The tuple adds the Titan OS file for type 0 as its own entry, mirroring how selectFile adds
    // the Design with false.
    ASSERT_TRUE(AddFileToPhases(phases, {titanOS, 0, true, 0}, sink, &message));
    phases.phases[NodeOSPhase].selected = false;
    const QString titan05OS = storeNodeOS(19, QStringLiteral("ox7000x2.bin"));
    NodeSpec n = bootloaderNode();
    n.nodeType = 19;
    start(scenarioWith({n}));

    ASSERT_TRUE(prepare());

    const DownloadPhase &os = phases.phases[NodeOSPhase];
    EXPECT_TRUE(os.inUse);
    EXPECT_EQ(os.sourceFile, titan05OS);
    EXPECT_FALSE(os.selected); // as it was
    const DownloadPhase &extra = phases.phases[2];
    ASSERT_EQ(extra.regions.size(), 1u);
    // The Titan-05 OS brings a region in phase 2 whose first parameter is 0x8000 and whose size is
    // 0.
    EXPECT_EQ(extra.regions[0].params[0], 0x8000);
    EXPECT_EQ(extra.regions[0].size, 0u);
}

// The Design carries its own Node OS region in phase 1, so the stored ox7231.bin must not replace
// it.
TEST_F(PrepareForDownloadTest, NodeOSEmbeddedInTheDesignStaysTheDesigns)
{
    design({mkfile::Region::inPhase(1, 0, 300), mkfile::Region::inPhase(3, 0, 100)});
    storeNodeOS(7, QStringLiteral("ox7231.bin"));
    start(scenarioWith({bootloaderNode()}));
    // The regions are copied before prepare() so that the later size check compares against the
    // Design's own Node OS regions.
    const std::vector<CDownloadRegion> embedded = phases.phases[NodeOSPhase].regions;

    ASSERT_TRUE(prepare());

    const DownloadPhase &os = phases.phases[NodeOSPhase];
    EXPECT_EQ(os.sourceFile, path);
    ASSERT_EQ(os.regions.size(), embedded.size());
    EXPECT_EQ(os.regions[0].size, 300u);
    EXPECT_TRUE(os.selected);
    // Phase 3 still holds exactly one region: rebuilding must not add the Design's regions a
    // second time.
    EXPECT_EQ(phases.phases[3].regions.size(), 1u) << "the Design's other phases are not placed twice";
}

// ---------------------------------------------------------------- the region configuration

TEST_F(PrepareForDownloadTest, RegionConfigurationFailingTwiceSucceedsTheThirdTime)
{
    // The fault refuses command 243 twice with 0x22. Each refused call returns 65570 (0x10022,
    // whose low bits are that 0x22), and the third call returns 0.
    startSmallDesign(scenarioWith({bootloaderNode()}, TransceiverMode::Absent,
                                  {commandFault(243, 1, FaultAction::Refuse, 2, 0x22)}));

    ASSERT_TRUE(prepare());

    EXPECT_EQ(logLines(QStringLiteral("'Submit Regions'")),
              (QStringList{QStringLiteral("'Submit Regions' routine returns: 65570"),
                           QStringLiteral("'Submit Regions' routine returns: 65570"),
                           QStringLiteral("'Submit Regions' routine returns: 0")}));
    // Each attempt logs its own banner, so three banners match three return lines.
    EXPECT_EQ(sink.rawLog.count(QStringLiteral("----------------------------------\n"
                                               "Beginning 'Submit Regions' routine\n"
                                               "----------------------------------")),
              3);
    EXPECT_EQ(sink.messages.last(), QStringLiteral("Configuration successful."));
    EXPECT_EQ(simulator->node(0).regions.size(), 1u);
}

// One way the region configuration can fail for good, with the number of attempts expected and the
// value each logs.
struct SubmitFailureCase {
    const char *name;
    std::vector<FaultSpec> faults = {};
    // Passed to the simulated node's safeMode. The default 0 lets the node accept the
    // configuration absent other faults.
    int safeMode = 0;
    int submitCalls = 0;
    const char *returns = nullptr;
    const char *message = nullptr;
};

void PrintTo(const SubmitFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class SubmitFailure : public PrepareLine, public ::testing::WithParamInterface<SubmitFailureCase> {};

// The selected file is a Lumen III bootloader version 3.2 with one region in phase 0. Every prompt
// is answered No.
TEST_P(SubmitFailure, CancelsTheDownloadAndSaysWhy)
{
    const SubmitFailureCase &c = GetParam();
    selectBootloader({mkfile::Region::inPhase(0, 0, 100)}, 3, 2);
    NodeSpec n = bootloaderNode();
    n.safeMode = c.safeMode;
    start(scenarioWith({n}, TransceiverMode::Absent, c.faults));
    prompts.answer(PromptAnswer::No);
    prompts.strict = false;

    EXPECT_FALSE(prepare());

    QStringList returns;
    for (int i = 0; i < c.submitCalls; ++i)
        returns << QStringLiteral("'Submit Regions' routine returns: ") + QString::fromUtf8(c.returns);
    EXPECT_EQ(logLines(QStringLiteral("'Submit Regions'")), returns);
    // The cancel's reply 0xFFFF is logged; 0xFFFF is the same value as the 65535 in the command
    // checked below.
    EXPECT_TRUE(sink.log.contains(QStringLiteral("Download cancelled.  Reply to Cancel Download command: 0xFFFF")))
        << sink.log.join('\n').toStdString();
    EXPECT_EQ(sink.messages.last(), QString::fromUtf8(c.message));
    // Exactly one cancel (command 250, sub-field 7, data 65535) is expected, whatever failed.
    EXPECT_EQ(commandsOf({250}), std::vector<std::string>{"250/7 65535"});
    EXPECT_FALSE(simulator->node(0).session);
    EXPECT_NE(session->cancelState().value(), CancelState::Committed);
    // Five bytes per message shows the line was never switched to byte mode.
    EXPECT_EQ(comms.BytesPerMsg(), 5);
}

// Refused repeats the refusal on every try (-1), giving three 65543 returns (0x10007, carrying the
// 7). Silent drops command 252 every time, giving three 131072 returns.
// SafeModeKeptIsNotAskedAgain makes one attempt that returns 983040 and is not retried.
INSTANTIATE_TEST_SUITE_P(
    Prepare, SubmitFailure,
    ::testing::Values(SubmitFailureCase{.name = "Refused",
                                        .faults = {commandFault(243, 1, FaultAction::Refuse, -1, 7)},
                                        .safeMode = 0,
                                        .submitCalls = 3,
                                        .returns = "65543",
                                        .message = "Bootloader did not accept file transfer configuration."},
                      SubmitFailureCase{.name = "Silent",
                                        .faults = {commandFault(252, 0, FaultAction::Drop, -1)},
                                        .safeMode = 0,
                                        .submitCalls = 3,
                                        .returns = "131072",
                                        .message = "Communication with bootloader has been lost."},
                      SubmitFailureCase{.name = "SafeModeKeptIsNotAskedAgain",
                                        .safeMode = 2,
                                        .submitCalls = 1,
                                        .returns = "983040",
                                        .message = "File transfer configuration has been cancelled."}),
    CaseName());

TEST_F(PrepareForDownloadTest, RegionPlacedByFrameNumberIsAnUnknownError)
{
    // A current-format Design with the early-format Node OS of its type: the Node OS is placed by
    // frame number, which no region configuration can express.
    design({mkfile::Region::inPhase(3, 0, 100)});
    // An early-format Node OS is placed by frame number, logged as placement type 2.
    storeNodeOS(7, QStringLiteral("ox7231.bin"), mkfile::Format::Early);
    start(scenarioWith({bootloaderNode()}));
    startSession();
    // As the version checks do when the node's Node OS is out of date.
    phases.phases[NodeOSPhase].selected = true;

    EXPECT_FALSE(prepare());

    EXPECT_TRUE(sink.log.contains(QStringLiteral("!Error: Unknown Region Placement Type: 2")));
    // The unknown placement still uses all three attempts before the download is aborted.
    EXPECT_EQ(logLines(QStringLiteral("'Submit Regions'")).size(), 3);
    EXPECT_EQ(sink.messages.last(),
              QStringLiteral("Downloader has encountered an unknown error during file transfer configuration; "
                             "aborting."));
}

TEST_F(PrepareForDownloadTest, NothingToSendCancelsTheDownload)
{
    // A region of size 0 leaves nothing to send. The configuration succeeds, yet the node reports
    // itself already updated.
    design({mkfile::Region::inPhase(3, 0, 0)});
    start(scenarioWith({bootloaderNode()}));

    EXPECT_FALSE(prepare());

    EXPECT_EQ(sink.messages.mid(sink.messages.size() - 2),
              (QStringList{QStringLiteral("Configuration successful."),
                           QStringLiteral("Node indicates that it has already been updated with this file.  "
                                          "Cancelling Download.")}));
    EXPECT_EQ(commandsOf({250}), std::vector<std::string>{"250/7 65535"});
    // The cancel goes out, but the initiation (command 255) does not. ErrorCode stays 0, so this
    // ends without an error.
    EXPECT_TRUE(commandsOf({255}).empty()) << "no download initiation";
    EXPECT_EQ(status.ErrorCode, 0);
    EXPECT_NE(session->cancelState().value(), CancelState::Committed);
}

struct InitiationCase {
    const char *name;
    FaultAction action = {};
    const char *message = nullptr;
};

void PrintTo(const InitiationCase &c, std::ostream *os)
{
    *os << c.name;
}

class Initiation : public PrepareLine, public ::testing::WithParamInterface<InitiationCase> {};

// One fault on command 255 makes the first initiation fail, either refused with data 9 or
// unanswered. The cancel must follow it straight away.
TEST_P(Initiation, FailureSaysWhyAndCancels)
{
    startSmallDesign(
        scenarioWith({bootloaderNode()}, TransceiverMode::Absent, {commandFault(255, 0, GetParam().action, 1, 9)}));

    EXPECT_FALSE(prepare());

    EXPECT_EQ(sink.messages.last(), QString::fromUtf8(GetParam().message));
    // The initiation, then at once the cancel, both as frames. (The simulated node has taken the
    // initiation either way, so the program's own bytes are what count here.)
    const QByteArray initiation = FrameOf(BuildCommandMsg(255, 0, false, 12345));
    const QByteArray cancel = FrameOf(BuildCommandMsg(250, 7, false, 0xFFFF));
    // endsWith requires the cancel to be the last frame and to come directly after the initiation.
    EXPECT_TRUE(device.written().endsWith(initiation + cancel));
    EXPECT_EQ(comms.BytesPerMsg(), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Prepare, Initiation,
    ::testing::Values(InitiationCase{.name = "Refused",
                                     .action = FaultAction::Refuse,
                                     .message = "Unable to communicate file transfer configuration to Bootloader."},
                      InitiationCase{.name = "Unanswered",
                                     .action = FaultAction::Drop,
                                     .message = "Node bootloader did not respond to download initiation."}),
    CaseName());

TEST_F(PrepareForDownloadTest, BaudRequestNobodyAnswersStopsTheDownload)
{
    // The two message faults keep the baud reply from arriving, which ends preparation with this
    // message.
    startSmallDesign(scenarioWith({bootloaderNode()}, TransceiverMode::Absent,
                                  {messageFault(909, FaultAction::Drop, -1), messageFault(908, FaultAction::Drop)}));

    EXPECT_FALSE(prepare());

    EXPECT_EQ(sink.messages.last(),
              QStringLiteral("Node bootloader did not reply to baud rate request.  Download cannot continue."));
}

TEST_F(PrepareForDownloadTest, LostPortIsLoggedAsAnUnexpectedErrorOfTheStep)
{
    startSmallDesign(scenarioWith({bootloaderNode()}));
    // Closing the local port makes the first send fail. The error is logged with its code and the
    // name of the routine.
    comms.LocalPortTransceiver()->SetPortOpen(false);

    EXPECT_FALSE(prepare());

    EXPECT_EQ(sink.log.last(),
              QStringLiteral("!Error (0x80040103): \"data could not be sent\" in 'PrepareForDownload()'"));
}

TEST_F(PrepareForDownloadTest, OnTheNodesOwnUSBPortTheConnectedNodeGetsDirectAccess)
{
    design({mkfile::Region::inPhase(3, 0, 100)});
    // Each pass restores five-byte mode and 9600 baud, starts a new simulator and session, and
    // resets status. The previous pass left the line in byte mode at a higher speed.
    for (const bool connected : {true, false}) {
        comms.ChangeByteMode(5);
        comms.SetBaudRate(9600);
        start(scenarioWith({bootloaderNode()}));
        FakeDirectUSB port;
        port.identityType = 7;
        // Identity number 99 matches the bootloader address; 5 does not.
        port.identityNumber = connected ? 99 : 5;
        startSession();
        // Port type 2 together with the DirectUSB object makes preparation query the port.
        session->setPortType(2);
        session->setDirectUSB(&port);
        status = NetworkStatus{};
        status.InvalidNodeFound = true;

        EXPECT_TRUE(prepare());

        // The port is asked once, about type 7 at 99, in both passes. Access is granted only when
        // the port's identity matches that node.
        EXPECT_EQ(port.asked, (std::vector<std::pair<int, int>>{{7, 99}}));
        EXPECT_EQ(port.access, connected ? std::vector<bool>{true} : std::vector<bool>{});
    }
}

} // namespace
