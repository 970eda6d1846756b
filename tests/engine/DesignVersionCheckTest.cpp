#include "engine/CompatibilityChecks.h"

#include "EngineFixture.h"

#include <optional>

using namespace orbix;
using namespace orbix::test;

using Fit = VersionFit;

namespace {

// ------------------------------------------------------------------ the states judged by

struct Version3 {
    int major, minor, build;
};

struct StatesCase {
    const char *name;
    int reported;
    int design;
    bool phaseHasFile;
    Version3 compiledWith; // the Design's compiler version
    Version3 oldest;       // the oldest compiler the store's Node OS accepts
    int storeOS[2];        // the store's Node OS file version for the design's family
    bool nodeRead;
    int nodeOS[2];
    int expectNode;
    int expectFile;
};

void PrintTo(const StatesCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const StatesCase StatesCases[] = {
    {"NoNodeOSFile",          7,  7, false, {5, 2, 1}, {5, 2, 0}, {3, 50}, true,  {3, 0},  Fit::Unknown, Fit::Unknown},
    {"CompiledRecentEnough",  7,  7, true,  {5, 2, 1}, {5, 2, 0}, {3, 50}, true,  {3, 0},  Fit::Fully,   Fit::Fully},
    {"CompiledWithOldest",    7,  7, true,  {5, 2, 0}, {5, 2, 0}, {3, 50}, true,  {3, 50}, Fit::Fully,   Fit::Fully},
    {"BuildTooOld",           7,  7, true,  {5, 2, 0}, {5, 2, 1}, {3, 50}, true,  {3, 0},  Fit::TooOld,  Fit::TooOld},
    {"MinorDecidesOverBuild", 7,  7, true,  {5, 3, 0}, {5, 2, 9}, {3, 50}, true,  {3, 0},  Fit::Fully,   Fit::Fully},
    {"MajorDecides",          7,  7, true,  {4, 9, 9}, {5, 0, 0}, {3, 50}, true,  {3, 0},  Fit::TooOld,  Fit::TooOld},
    {"NewerNodeTooOldFile",   7,  7, true,  {5, 1, 0}, {5, 2, 0}, {3, 0},  true,  {3, 50}, Fit::TooOld,  Fit::TooOld},
    {"NewerNodeFittingFile",  7,  7, true,  {5, 2, 0}, {5, 2, 0}, {3, 0},  true,  {3, 50}, Fit::Unknown, Fit::Fully},
    {"NodeOSZero",            7,  7, true,  {5, 1, 0}, {5, 2, 0}, {3, 50}, true,  {0, 0},  Fit::Unknown, Fit::TooOld},
    {"NodeNotRead",           7,  7, true,  {5, 1, 0}, {5, 2, 0}, {3, 50}, false, {3, 0},  Fit::Unknown, Fit::TooOld},
    {"NodeTypeWithoutOwnOS",  6,  6, false, {5, 1, 0}, {5, 2, 0}, {3, 50}, true,  {3, 0},  Fit::Unknown, Fit::Unknown},
    // A Titan-05 running a Titan-04 Design runs its own Node OS (1.20 in the store), which is
    // older than the node's 1.50: the node's fit is not known, although the Titan OS (3.50)
    // would have said it fits.
    {"Titan05OwnOSCounts",    19, 9, true,  {5, 2, 0}, {5, 2, 0}, {3, 50}, true,  {1, 50}, Fit::Unknown, Fit::Fully},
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
    setStoreOS(c.design, c.storeOS[0], c.storeOS[1], QStringLiteral("design.bin"), c.oldest.major, c.oldest.minor,
               c.oldest.build);
    setStoreOS(19, 1, 20, QStringLiteral("ox7000x2.bin"));
    setNodeOSPhase(c.phaseHasFile, false);
    status.NodeType = std::uint8_t(c.reported);
    status.OSVersionRead = c.nodeRead;
    status.OSVersionMajor = std::uint8_t(c.nodeOS[0]);
    status.OSVersionMinor = std::uint8_t(c.nodeOS[1]);
    DownloadSession &s = startSession();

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

const ExpectedBox OSFileGoneBox{
    "You have chosen to update the Node OS (ox7231.bin, version 3.50) by checking the 'Force Full Download' option.  "
    "However, the OS file on your computer has been either moved or deleted.\n\n"
    "Do you want to continue downloading without overwriting the Node OS?\n"
    "Click 'Yes' to continue without updating the Node OS.\n"
    "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 2};

const ExpectedBox OutOfDateBox{
    "For this Design to function correctly on with Node OS 3.50, the Design file must be re-compiled with Circuit "
    "Composer version 5.2.0 or greater.\n\nPlease contact your OEM for an updated Design file.",
    "Design Out of Date", PromptButtons::Ok, PromptIcon::Critical, 1};

const ExpectedBox NoOwnOSOutOfDateBox{
    "For this Design to function correctly with Node OS ?.??, the Design file must be re-compiled with Circuit "
    "Composer version 0.0.0 or greater.\n\nPlease contact your OEM for an updated Design file.",
    "Design Out of Date", PromptButtons::Ok, PromptIcon::Critical, 1};

using A = PromptAnswer;

struct VerdictCase {
    const char *name;
    int type;
    int node;
    int file;
    bool forceFull;
    const ExpectedBox *box;
    std::optional<PromptAnswer> answer;
    bool result;
    bool forceFullAfter;
    bool phaseSelectedAfter;
};

void PrintTo(const VerdictCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const VerdictCase VerdictCases[] = {
    {"FullDesignWontWorkYes", 7, 0, 2, true,  &DesignWontWorkBox,   A::Yes,       true,  false, false},
    {"FullDesignWontWorkNo",  7, 0, 2, true,  &DesignWontWorkBox,   A::No,        false, true,  true},
    {"FullOSFileGoneYes",     7, 0, 3, true,  &OSFileGoneBox,       A::Yes,       true,  false, false},
    {"FullOSFileGoneNo",      7, 0, 3, true,  &OSFileGoneBox,       A::No,        false, true,  true},
    {"NodeFitsNotFull",       7, 0, 2, false, nullptr,              std::nullopt, true,  false, false},
    {"BothFitFull",           7, 0, 0, true,  nullptr,              std::nullopt, true,  true,  true},
    {"NodeTooOld",            7, 2, 2, false, &OutOfDateBox,        A::Ok,        false, false, false},
    {"NodeTooOldFull",        7, 2, 2, true,  &OutOfDateBox,        A::Ok,        false, true,  true},
    {"NodeUnknown",           7, 3, 2, false, nullptr,              std::nullopt, true,  false, false},
    {"NodeUnknownFull",       7, 3, 3, true,  nullptr,              std::nullopt, true,  true,  true},
    {"NoOwnOSNodeTooOld",     6, 2, 2, false, &NoOwnOSOutOfDateBox, A::Ok,        false, false, false},
    {"NoOwnOSNodeFitsFull",   6, 0, 3, true,  nullptr,              std::nullopt, true,  true,  true},
};
// clang-format on

class DesignVersionVerdictTable : public EngineFixture, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(DesignVersionVerdictTable, AsksAndActs)
{
    const VerdictCase &c = GetParam();
    file.nodeType = std::uint8_t(c.type);
    if (c.type == 7)
        setStoreOS(7, 3, 50, QStringLiteral("ox7231.bin"), 5, 2, 0);
    setNodeOSPhase(true, c.forceFull);
    status.NodeType = std::uint8_t(c.type);
    status.OSVersionRead = true;
    status.OSVersionMajor = 3;
    status.OSVersionMinor = 20;
    if (c.answer)
        prompts.answer(*c.answer);
    DownloadSession &s = startSession(c.forceFull);

    EXPECT_EQ(DesignVersionVerdict(s, status, {c.node, c.file}), c.result);
    ASSERT_NO_FATAL_FAILURE(expectVerdict(c.box, c.forceFull, c.forceFullAfter, c.phaseSelectedAfter));
    EXPECT_TRUE(sink.messages.isEmpty());
    EXPECT_TRUE(sink.log.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, DesignVersionVerdictTable, ::testing::ValuesIn(VerdictCases), CaseName());

// ------------------------------------------------------------------ the whole check

using DesignVersionCheck = EngineFixture;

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
    file.compilerMinor = 2;
    file.compilerBuild = 0;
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
    file.minOSMajor = 3;
    file.secondOSMajor = 3;
    setNodeOSPhase(false, false);
    status.NodeType = 9;
    status.OSVersionRead = true;
    status.OSVersionMajor = 1;
    DownloadSession &s = startSession(true);

    EXPECT_TRUE(DoDesignVersionCheck(s, status));
    EXPECT_TRUE(DoOSVersionCheck(s, status));
    EXPECT_EQ(sink.log, (QStringList{"Note: This version of Downloader does not check for Design compatibility when "
                                     "downloading bootloader files.",
                                     "Note: This version of Downloader does not check for OS compatibility when "
                                     "downloading bootloader files."}));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(sink.messages.isEmpty());
    EXPECT_TRUE(peer.received.empty());
    EXPECT_EQ(status.HardwareRevision, 0);
    EXPECT_TRUE(s.forceFullDownload());
}

} // namespace
