/*
 * Checks how a Design's compiler version and the node's reported OS version decide whether a
 * download goes on. Each test fills the EngineFixture's file, store and status fields, starts a
 * session, then passes the session and status to the function it checks. The states table checks
 * DesignVersionTermsOf, which rates the node and the file. The verdict table hands those ratings
 * straight to DesignVersionVerdict and checks the box asked, the answer given, the return and the
 * Force Full Download state left behind. The last two tests run DoDesignVersionCheck end to end,
 * and DoOSVersionCheck as well for a bootloader file.
 */
#include "engine/CompatibilityChecks.h"

#include "EngineFixture.h"

#include <optional>

using namespace orbix;
using namespace orbix::test;

using Fit = VersionFit;

namespace {

// ------------------------------------------------------------------ the states judged by

struct Version3 {
    // Compared major first, then minor, then build: 5.3.0 beats 5.2.9 and 4.9.9 loses to 5.0.0, as
    // MinorDecidesOverBuild and MajorDecides show.
    int major, minor, build;
};

// One row of inputs for DesignVersionTermsOf and the node and file fits it should return.
struct StatesCase {
    const char *name;
    // The node type the node reports, against design, the type the Design file was made for; the
    // two differ only in the Titan05OwnOSCounts row.
    int reported = 0;
    int design = 0;
    bool phaseHasFile = false;
    Version3 compiledWith = {}; // the Design's compiler version
    Version3 oldest = {};       // the oldest compiler the store's Node OS accepts
    int storeOS[2] = {};        // the store's Node OS file version for the design's family
    // When false the node's fit comes out Unknown even though nodeOS holds 3.0, as the NodeNotRead
    // row shows.
    bool nodeRead = false;
    int nodeOS[2] = {};
    int expectNode = 0;
    int expectFile = 0;
};

void PrintTo(const StatesCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const StatesCase StatesCases[] = {
    {.name = "NoNodeOSFile", .reported = 7, .design = 7, .phaseHasFile = false, .compiledWith = {5, 2, 1},
     .oldest = {5, 2, 0}, .storeOS = {3, 50}, .nodeRead = true, .nodeOS = {3, 0}, .expectNode = Fit::Unknown,
     .expectFile = Fit::Unknown},
    {.name = "CompiledRecentEnough", .reported = 7, .design = 7, .phaseHasFile = true, .compiledWith = {5, 2, 1},
     .oldest = {5, 2, 0}, .storeOS = {3, 50}, .nodeRead = true, .nodeOS = {3, 0}, .expectNode = Fit::Fully,
     .expectFile = Fit::Fully},
    {.name = "CompiledWithOldest", .reported = 7, .design = 7, .phaseHasFile = true, .compiledWith = {5, 2, 0},
     .oldest = {5, 2, 0}, .storeOS = {3, 50}, .nodeRead = true, .nodeOS = {3, 50}, .expectNode = Fit::Fully,
     .expectFile = Fit::Fully},
    {.name = "BuildTooOld", .reported = 7, .design = 7, .phaseHasFile = true, .compiledWith = {5, 2, 0},
     .oldest = {5, 2, 1}, .storeOS = {3, 50}, .nodeRead = true, .nodeOS = {3, 0}, .expectNode = Fit::TooOld,
     .expectFile = Fit::TooOld},
    {.name = "MinorDecidesOverBuild", .reported = 7, .design = 7, .phaseHasFile = true, .compiledWith = {5, 3, 0},
     .oldest = {5, 2, 9}, .storeOS = {3, 50}, .nodeRead = true, .nodeOS = {3, 0}, .expectNode = Fit::Fully,
     .expectFile = Fit::Fully},
    {.name = "MajorDecides", .reported = 7, .design = 7, .phaseHasFile = true, .compiledWith = {4, 9, 9},
     .oldest = {5, 0, 0}, .storeOS = {3, 50}, .nodeRead = true, .nodeOS = {3, 0}, .expectNode = Fit::TooOld,
     .expectFile = Fit::TooOld},
    {.name = "NewerNodeTooOldFile", .reported = 7, .design = 7, .phaseHasFile = true, .compiledWith = {5, 1, 0},
     .oldest = {5, 2, 0}, .storeOS = {3, 0}, .nodeRead = true, .nodeOS = {3, 50}, .expectNode = Fit::TooOld,
     .expectFile = Fit::TooOld},
    {.name = "NewerNodeFittingFile", .reported = 7, .design = 7, .phaseHasFile = true, .compiledWith = {5, 2, 0},
     .oldest = {5, 2, 0}, .storeOS = {3, 0}, .nodeRead = true, .nodeOS = {3, 50}, .expectNode = Fit::Unknown,
     .expectFile = Fit::Fully},
    {.name = "NodeOSZero", .reported = 7, .design = 7, .phaseHasFile = true, .compiledWith = {5, 1, 0},
     .oldest = {5, 2, 0}, .storeOS = {3, 50}, .nodeRead = true, .nodeOS = {0, 0}, .expectNode = Fit::Unknown,
     .expectFile = Fit::TooOld},
    {.name = "NodeNotRead", .reported = 7, .design = 7, .phaseHasFile = true, .compiledWith = {5, 1, 0},
     .oldest = {5, 2, 0}, .storeOS = {3, 50}, .nodeRead = false, .nodeOS = {3, 0}, .expectNode = Fit::Unknown,
     .expectFile = Fit::TooOld},
    {.name = "NodeTypeWithoutOwnOS", .reported = 6, .design = 6, .phaseHasFile = false, .compiledWith = {5, 1, 0},
     .oldest = {5, 2, 0}, .storeOS = {3, 50}, .nodeRead = true, .nodeOS = {3, 0}, .expectNode = Fit::Unknown,
     .expectFile = Fit::Unknown},
    // A Titan-05 running a Titan-04 Design runs its own Node OS (1.20 in the store), which is
    // older than the node's 1.50: the node's fit is not known, although the Titan OS (3.50)
    // would have said it fits.
    {.name = "Titan05OwnOSCounts", .reported = 19, .design = 9, .phaseHasFile = true, .compiledWith = {5, 2, 0},
     .oldest = {5, 2, 0}, .storeOS = {3, 50}, .nodeRead = true, .nodeOS = {1, 50}, .expectNode = Fit::Unknown,
     .expectFile = Fit::Fully},
};
// clang-format on

class DesignVersionStates : public EngineFixture, public ::testing::WithParamInterface<StatesCase> {};

TEST_P(DesignVersionStates, FromCompilerAndNodeOSVersions)
{
    const StatesCase &c = GetParam();
    file.nodeType = std::uint8_t(c.design);
    file.compilerMajor = std::uint8_t(c.compiledWith.major);
    file.compilerMinor = std::uint8_t(c.compiledWith.minor);
    file.compilerBuild = std::uint8_t(c.compiledWith.build);
    // The Design's family gets a store entry with the row's OS version and oldest accepted
    // compiler; the file name is the same for every row.
    setStoreOS(c.design, c.storeOS[0], c.storeOS[1], QStringLiteral("design.bin"), c.oldest.major, c.oldest.minor,
               c.oldest.build);
    // A second entry for type 19 at 1.20, with no compiler bounds given; every row gets it, and
    // only the row whose node reports 19 reads it.
    setStoreOS(19, 1, 20, QStringLiteral("ox7000x2.bin"));
    // The phase holds a Node OS file or not, and Force Full Download stays off; the second flag is
    // the one the verdict test sets from forceFull.
    setNodeOSPhase(c.phaseHasFile, false);
    status.NodeType = std::uint8_t(c.reported);
    status.OSVersionRead = c.nodeRead;
    status.OSVersionMajor = std::uint8_t(c.nodeOS[0]);
    status.OSVersionMinor = std::uint8_t(c.nodeOS[1]);
    DownloadSession &s = startSession();

    // Only the two fits are checked here; no box is queued for this step.
    const DesignVersionTerms t = DesignVersionTermsOf(s, status);
    EXPECT_EQ(t.nodeState, c.expectNode);
    EXPECT_EQ(t.fileState, c.expectFile);
}

INSTANTIATE_TEST_SUITE_P(Table, DesignVersionStates, ::testing::ValuesIn(StatesCases), CaseName());

// ------------------------------------------------------------------ the boxes and answers

const ExpectedBox DesignWontWorkBox{
    "You have chosen to update the Node OS (ox7231.bin, version 3.50) by checking the 'Force Full Download' option.  "
    "However, the Design File you are downloading will not work with that OS file.\n"
    "The Node indicates that its Node OS (version 3.20) will work with your Design file.  "
    "Do you want to continue downloading without overwriting the Node OS?\n"
    "Click 'Yes' to continue without updating the Node OS (recommended).\n"
    "Click 'No' to cancel the download and obtain an updated Design file compiled from the latest version of Circuit "
    "Composer.",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 1};

// Asked instead of DesignWontWorkBox when the file's fit is Unknown under Force Full Download; its
// file name and 3.50 come from the store entry the verdict test adds for type 7.
const ExpectedBox OSFileGoneBox{
    "You have chosen to update the Node OS (ox7231.bin, version 3.50) by checking the 'Force Full Download' option.  "
    "However, the OS file on your computer has been either moved or deleted.\n\n"
    "Do you want to continue downloading without overwriting the Node OS?\n"
    "Click 'Yes' to continue without updating the Node OS.\n"
    "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 2};

// Built from that same entry: OS 3.50 and oldest compiler 5.2.0 from setStoreOS(7, 3, 50,
// "ox7231.bin", 5, 2, 0); it offers only Ok, and every row that shows it returns false.
const ExpectedBox OutOfDateBox{
    "For this Design to function correctly on with Node OS 3.50, the Design file must be re-compiled with Circuit "
    "Composer version 5.2.0 or greater.\n\nPlease contact your OEM for an updated Design file.",
    "Design Out of Date", PromptButtons::Ok, PromptIcon::Critical, 1};

const ExpectedBox NoOwnOSOutOfDateBox{
    "For this Design to function correctly with Node OS ?.??, the Design file must be re-compiled with Circuit "
    "Composer version 0.0.0 or greater.\n\nPlease contact your OEM for an updated Design file.",
    "Design Out of Date", PromptButtons::Ok, PromptIcon::Critical, 1};

using A = PromptAnswer;

// A verdict row: the fits as DesignVersionVerdict receives them, the box expected (none when
// null), the answer queued for it, the return, and the Force Full Download and phase selection
// expected afterwards.
struct VerdictCase {
    const char *name;
    int type = 0;
    int node = 0;
    int file = 0;
    bool forceFull = false;
    const ExpectedBox *box = nullptr;
    // Empty when no box is expected, and then nothing is queued.
    std::optional<PromptAnswer> answer = {};
    bool result = false;
    bool forceFullAfter = false;
    bool phaseSelectedAfter = false;
};

void PrintTo(const VerdictCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const VerdictCase VerdictCases[] = {
    {.name = "FullDesignWontWorkYes", .type = 7, .node = Fit::Fully, .file = Fit::TooOld, .forceFull = true,
     .box = &DesignWontWorkBox, .answer = A::Yes, .result = true},
    {.name = "FullDesignWontWorkNo", .type = 7, .node = Fit::Fully, .file = Fit::TooOld, .forceFull = true,
     .box = &DesignWontWorkBox, .answer = A::No, .result = false, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "FullOSFileGoneYes", .type = 7, .node = Fit::Fully, .file = Fit::Unknown, .forceFull = true,
     .box = &OSFileGoneBox, .answer = A::Yes, .result = true},
    {.name = "FullOSFileGoneNo", .type = 7, .node = Fit::Fully, .file = Fit::Unknown, .forceFull = true,
     .box = &OSFileGoneBox, .answer = A::No, .result = false, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "NodeFitsNotFull", .type = 7, .node = Fit::Fully, .file = Fit::TooOld, .result = true},
    {.name = "BothFitFull", .type = 7, .node = Fit::Fully, .file = Fit::Fully, .forceFull = true, .result = true,
     .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "NodeTooOld", .type = 7, .node = Fit::TooOld, .file = Fit::TooOld, .box = &OutOfDateBox, .answer = A::Ok,
     .result = false},
    {.name = "NodeTooOldFull", .type = 7, .node = Fit::TooOld, .file = Fit::TooOld, .forceFull = true,
     .box = &OutOfDateBox, .answer = A::Ok, .result = false, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "NodeUnknown", .type = 7, .node = Fit::Unknown, .file = Fit::TooOld, .result = true},
    {.name = "NodeUnknownFull", .type = 7, .node = Fit::Unknown, .file = Fit::Unknown, .forceFull = true,
     .result = true, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "NoOwnOSNodeTooOld", .type = 6, .node = Fit::TooOld, .file = Fit::TooOld, .box = &NoOwnOSOutOfDateBox,
     .answer = A::Ok, .result = false},
    {.name = "NoOwnOSNodeFitsFull", .type = 6, .node = Fit::Fully, .file = Fit::Unknown, .forceFull = true,
     .result = true, .forceFullAfter = true, .phaseSelectedAfter = true},
};
// clang-format on

class DesignVersionVerdictTable : public EngineFixture, public ::testing::WithParamInterface<VerdictCase> {};

// Across the rows: for type 7, Force Full Download with a node that fits and a file that is TooOld
// or Unknown brings up a Yes/No box, where Yes goes on with Force Full and the phase's selection
// cleared and No stops with both kept; a TooOld node ends in the Ok box and false in every row;
// without Force Full a node that fits or is Unknown goes on with no box.
TEST_P(DesignVersionVerdictTable, AsksAndActs)
{
    const VerdictCase &c = GetParam();
    file.nodeType = std::uint8_t(c.type);
    if (c.type == 7)
        setStoreOS(7, 3, 50, QStringLiteral("ox7231.bin"), 5, 2, 0);
    setNodeOSPhase(true, c.forceFull);
    status.NodeType = std::uint8_t(c.type);
    status.OSVersionRead = true;
    // The node reports 3.20, the version DesignWontWorkBox quotes as the one that works.
    status.OSVersionMajor = 3;
    status.OSVersionMinor = 20;
    // An answer is queued only for rows that expect a box.
    if (c.answer)
        prompts.answer(*c.answer);
    DownloadSession &s = startSession(c.forceFull);

    // The fits go in as a brace pair, so these rows check the verdict apart from how
    // DesignVersionTermsOf would rate the same inputs.
    EXPECT_EQ(DesignVersionVerdict(s, status, {c.node, c.file}), c.result);
    // Stops the test here if the helper's own assertions fail fatally, so the sink checks below
    // never run after a half-checked box.
    ASSERT_NO_FATAL_FAILURE(expectVerdict(c.box, c.forceFull, c.forceFullAfter, c.phaseSelectedAfter));
    // The verdict speaks only through boxes: no message and no log line in any row.
    EXPECT_TRUE(sink.messages.isEmpty());
    EXPECT_TRUE(sink.log.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, DesignVersionVerdictTable, ::testing::ValuesIn(VerdictCases), CaseName());

// ------------------------------------------------------------------ the whole check

using DesignVersionCheck = EngineFixture;

// Compiled with 5.1.7 against an oldest accepted 5.2.0, the Design is refused: the out-of-date box
// comes up, the queued Ok closes it and the check returns false.
TEST_F(DesignVersionCheck, DesignOlderThanTheNodesOSIsRefused)
{
    file.nodeType = 7;
    file.compilerMajor = 5;
    file.compilerMinor = 1;
    file.compilerBuild = 7;
    setStoreOS(7, 3, 50, QStringLiteral("ox7231.bin"), 5, 2, 0);
    setNodeOSPhase(true, false);
    status.NodeType = 7;
    status.OSVersionRead = true;
    status.OSVersionMajor = 3;
    status.OSVersionMinor = 20;
    prompts.answer(A::Ok);
    DownloadSession &s = startSession();

    EXPECT_FALSE(DoDesignVersionCheck(s, status));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    ExpectBox(prompts.boxes[0], OutOfDateBox);

    // Recompiled with the oldest accepted compiler, it goes on without a word.
    prompts.boxes.clear();
    // 5.1.7 becomes 5.2.0, exactly the oldest the store accepts, which the CompiledWithOldest row
    // rates Fully.
    file.compilerMinor = 2;
    file.compilerBuild = 0;
    // A new session is started after the file's fields change, and the same status is used again.
    EXPECT_TRUE(DoDesignVersionCheck(startSession(), status));
    EXPECT_TRUE(prompts.boxes.empty());
}

// ------------------------------------------------------------------ bootloader files

using BootloaderFile = EngineFixture;

TEST_F(BootloaderFile, SkipsBothVersionChecks)
{
    // Everything here would stop a Design: an out-of-date node, no Node OS file, Force Full
    // Download on, and a Titan-04 whose hardware revision would be asked for.
    file.kind = KindBootloader;
    file.nodeType = 9;
    // Minimum OS majors of 3 against a node at OS 1 would fail the OS check, which is skipped all
    // the same.
    file.minOSMajor = 3;
    file.secondOSMajor = 3;
    setNodeOSPhase(false, false);
    status.NodeType = 9;
    status.OSVersionRead = true;
    status.OSVersionMajor = 1;
    DownloadSession &s = startSession(true);

    // Each check returns true and logs its own note, the Design check's first since it runs first.
    EXPECT_TRUE(DoDesignVersionCheck(s, status));
    EXPECT_TRUE(DoOSVersionCheck(s, status));
    EXPECT_EQ(sink.log, (QStringList{"Note: This version of Downloader does not check for Design compatibility when "
                                     "downloading bootloader files.",
                                     "Note: This version of Downloader does not check for OS compatibility when "
                                     "downloading bootloader files."}));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(sink.messages.isEmpty());
    // Nothing was sent to the node, and the hardware revision stays 0 because it was never asked
    // for.
    EXPECT_TRUE(peer.received.empty());
    EXPECT_EQ(status.HardwareRevision, 0);
    // Force Full Download, turned on by startSession(true), is left on.
    EXPECT_TRUE(s.forceFullDownload());
}

} // namespace
