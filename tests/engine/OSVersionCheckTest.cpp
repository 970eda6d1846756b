#include "engine/CompatibilityChecks.h"

#include "EngineFixture.h"

#include <optional>

using namespace orbix;
using namespace orbix::test;

using Fit = VersionFit;

namespace {

// The Design asks for Node OS 3.00 at least and 3.50 for all its features. The Node OS file of
// the store is 3.60 (fits fully), 3.20 (fits the minimum), 2.90 (too old) or gone; the node runs
// 4.01 beta 2 (fits fully), 3.20, 2.00 (too old) or did not say.

const ExpectedBox FileGoneBox{
    "You have chosen to update the Node OS ((unknown OS file), version ?.?\?) by checking the 'Force Full Download' "
    "option.  However, the OS file on your computer has been either moved or deleted.\n\n"
    "Do you want to continue downloading without overwriting the Node OS?\n"
    "Click 'Yes' to continue without updating the Node OS.\n"
    "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 2};

const ExpectedBox OverwriteWithOlderBox{
    "You have chosen to update the Node OS (ox7231.bin, version 3.20) by checking the 'Force Full Download' option.  "
    "However, the Design File you have selected requires a newer version of the Node OS (version 3.50 or greater).\n"
    "The Node indicates that it already has an updated Node OS (version 4.01  (Beta 002)).  \n"
    "It is not recommended that you check the 'Force Full Download' option because some Node features may be "
    "unavailable.  Do you want to overwrite the Node OS anyway?\n"
    "Click 'Yes' to overwrite the Node OS with the older OS.  Certain Node features may not be available.\n"
    "Click 'No' to continue without updating the Node OS (recommended).",
    "ORBIX Downloader", PromptButtons::YesNoCancel, PromptIcon::Exclamation, 2};

const ExpectedBox KeepNodeOSBox{
    "You have chosen to update the Node OS (ox7231.bin, version 2.90) by checking the 'Force Full Download' option.  "
    "However, the Design File you have selected requires a newer version of the Node OS (version 3.00 or greater).\n"
    "The Node indicates that it already has an updated Node OS (version 4.01  (Beta 002)).  \n"
    "Do you want to continue downloading without overwriting the Node OS?\n"
    "Click 'Yes' to continue without updating the Node OS (recommended).\n"
    "Click 'No' to cancel the download and obtain the correct Node OS file.",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 1};

const ExpectedBox UpdateToFileBox{
    "In order for all of the features used in this Design to function correctly on this Node, you will be required to "
    "update the Node OS file to the version currently available on your computer: 3.60.\n\n"
    "Click 'Yes' to update the Node OS (recommended).\n"
    "Click 'No' to download the Design only.  Certain features may not be available.",
    "ORBIX Downloader", PromptButtons::YesNoCancel, PromptIcon::Exclamation, 1};

const ExpectedBox FileLacksFeaturesBox{
    "In order for all of the features used in this Design to function correctly on this Node, you will be required to "
    "update the Node OS file to version 3.50 or greater.\n\n"
    "You may download the latest version of ox7231.bin at www.support.example.\n\n"
    "Would you like to continue downloading, even though the node may not function correctly?\n"
    "Click 'Yes' to continue downloading anyway.  Certain features may not be available.\n"
    "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 2};

const ExpectedBox FileGoneLacksFeaturesBox{
    "In order for all of the features used in this Design to function correctly on this Node, you will be required to "
    "update the Node OS file to version 3.50 or greater.\n\n"
    "You may download the latest version of (unknown OS file) at www.support.example.\n\n"
    "Would you like to continue downloading, even though the node may not function correctly?\n"
    "Click 'Yes' to continue downloading anyway.  Certain features may not be available.\n"
    "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 2};

const ExpectedBox FileTooOldBox{
    "For this Design to function correctly on this Node, the Node OS file must be updated to version 3.00 or "
    "greater.\n\nYou may download the latest version of the Node OS file (ox7231.bin) at www.support.example.",
    "ORBIX Downloader", PromptButtons::Ok, PromptIcon::Critical, 1};

const ExpectedBox FileGoneTooOldBox{
    "For this Design to function correctly on this Node, the Node OS file must be updated to version 3.00 or "
    "greater.\n\nYou may download the latest version of the Node OS file ((unknown OS file)) at www.support.example.",
    "ORBIX Downloader", PromptButtons::Ok, PromptIcon::Critical, 1};

const ExpectedBox NodeOutOfDateBox{
    "The target Node is out of date.  In order for all of the features used in this Design to function correctly on "
    "this Node, you will be required to update it or replace it with a Node containing OS version 3.50 or greater.\n\n"
    "Please contact Arvent Systems (www.support.example) to update your Node or obtain an up-to-date replacement.\n\n"
    "Would you like to continue downloading, even though the node may not function correctly?\n"
    "Click 'Yes' to continue downloading anyway.  Certain features may not be available.\n"
    "Click 'No' to cancel the download and obtain an updated Node (recommended).",
    "Node OS Version Mismatch", PromptButtons::YesNo, PromptIcon::Exclamation, 2};

const ExpectedBox NodeTooOldBox{
    "For this Design to function correctly on this Node, the Node OS must be version 3.00 or greater.",
    "Node OS Version Mismatch", PromptButtons::Ok, PromptIcon::Critical, 1};

const char *const Auto = "Node OS will be automatically updated (Full Download).";

constexpr int OwnOS = 7; // Lumen III: has its own Node OS, ox7231.bin
constexpr int NoOS = 6;  // Cabin Climate Unit: has none

using A = PromptAnswer;

struct OSCase {
    const char *name;
    int type; // the node's and the Design's
    int node; // VersionFit of the node's Node OS
    int file; // VersionFit of the store's Node OS file
    bool forceFull;
    const ExpectedBox *box; // nullptr: no box
    std::optional<PromptAnswer> answer;
    bool result;
    bool forceFullAfter;
    bool phaseSelectedAfter;
    const char *message; // nullptr: none
};

void PrintTo(const OSCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const OSCase OSCases[] = {
    // The node fits fully.
    {"Node0File0",           OwnOS, 0, 0, false, nullptr,                   std::nullopt, true,  false, false, nullptr},
    {"Node0File0Full",       OwnOS, 0, 0, true,  nullptr,                   std::nullopt, true,  true,  true,  nullptr},
    {"Node0File1",           OwnOS, 0, 1, false, nullptr,                   std::nullopt, true,  false, false, nullptr},
    {"Node0File2",           OwnOS, 0, 2, false, nullptr,                   std::nullopt, true,  false, false, nullptr},
    {"Node0File3",           OwnOS, 0, 3, false, nullptr,                   std::nullopt, true,  false, false, nullptr},
    {"Node0File1FullYes",    OwnOS, 0, 1, true,  &OverwriteWithOlderBox,    A::Yes,       true,  true,  true,  nullptr},
    {"Node0File1FullNo",     OwnOS, 0, 1, true,  &OverwriteWithOlderBox,    A::No,        true,  false, false, nullptr},
    {"Node0File1FullCancel", OwnOS, 0, 1, true,  &OverwriteWithOlderBox,    A::Cancel,    false, true,  true,  nullptr},
    {"Node0File2FullYes",    OwnOS, 0, 2, true,  &KeepNodeOSBox,            A::Yes,       true,  false, false, nullptr},
    {"Node0File2FullNo",     OwnOS, 0, 2, true,  &KeepNodeOSBox,            A::No,        false, true,  true,  nullptr},
    {"Node0File3FullYes",    OwnOS, 0, 3, true,  &FileGoneBox,              A::Yes,       true,  false, false, nullptr},
    {"Node0File3FullNo",     OwnOS, 0, 3, true,  &FileGoneBox,              A::No,        false, true,  false, nullptr},
    // The node runs the Design without all of its features.
    {"Node1File0Yes",        OwnOS, 1, 0, false, &UpdateToFileBox,          A::Yes,       true,  true,  true,  nullptr},
    {"Node1File0No",         OwnOS, 1, 0, false, &UpdateToFileBox,          A::No,        true,  false, false, nullptr},
    {"Node1File0Cancel",     OwnOS, 1, 0, false, &UpdateToFileBox,          A::Cancel,    false, false, false, nullptr},
    {"Node1File0Full",       OwnOS, 1, 0, true,  nullptr,                   std::nullopt, true,  true,  true,  nullptr},
    {"Node1File1Yes",        OwnOS, 1, 1, false, &FileLacksFeaturesBox,     A::Yes,       true,  false, false, nullptr},
    {"Node1File2No",         OwnOS, 1, 2, false, &FileLacksFeaturesBox,     A::No,        false, false, false, nullptr},
    {"Node1File3Yes",        OwnOS, 1, 3, false, &FileGoneLacksFeaturesBox, A::Yes,       true,  false, false, nullptr},
    {"Node1File1FullYes",    OwnOS, 1, 1, true,  &FileLacksFeaturesBox,     A::Yes,       true,  true,  true,  nullptr},
    {"Node1File2Full",       OwnOS, 1, 2, true,  &FileTooOldBox,            A::Ok,        false, true,  true,  nullptr},
    {"Node1File3Full",       OwnOS, 1, 3, true,  &FileGoneTooOldBox,        A::Ok,        false, true,  false, nullptr},
    // The node's Node OS is too old for the Design.
    {"Node2File0",           OwnOS, 2, 0, false, nullptr,                   std::nullopt, true,  false, true,  Auto},
    {"Node2File0Full",       OwnOS, 2, 0, true,  nullptr,                   std::nullopt, true,  true,  true,  nullptr},
    {"Node2File1",           OwnOS, 2, 1, false, &FileTooOldBox,            A::Ok,        false, false, false, nullptr},
    {"Node2File2",           OwnOS, 2, 2, false, &FileTooOldBox,            A::Ok,        false, false, false, nullptr},
    {"Node2File3",           OwnOS, 2, 3, false, &FileGoneTooOldBox,        A::Ok,        false, false, false, nullptr},
    {"Node2File1FullYes",    OwnOS, 2, 1, true,  &FileLacksFeaturesBox,     A::Yes,       true,  true,  true,  nullptr},
    {"Node2File1FullNo",     OwnOS, 2, 1, true,  &FileLacksFeaturesBox,     A::No,        false, true,  true,  nullptr},
    {"Node2File2Full",       OwnOS, 2, 2, true,  &FileTooOldBox,            A::Ok,        false, true,  true,  nullptr},
    // The node did not tell its version.
    {"Node3File0",           OwnOS, 3, 0, false, nullptr,                   std::nullopt, true,  false, true,  Auto},
    {"Node3File0Full",       OwnOS, 3, 0, true,  nullptr,                   std::nullopt, true,  true,  true,  nullptr},
    {"Node3File1",           OwnOS, 3, 1, false, &FileTooOldBox,            A::Ok,        false, false, false, nullptr},
    {"Node3File1FullYes",    OwnOS, 3, 1, true,  &FileLacksFeaturesBox,     A::Yes,       true,  true,  true,  nullptr},
    {"Node3File3Full",       OwnOS, 3, 3, true,  &FileGoneTooOldBox,        A::Ok,        false, true,  false, nullptr},
    // A node type without a Node OS file of its own: only the node is judged.
    {"NoOwnOSNode0",         NoOS,  0, 3, false, nullptr,                   std::nullopt, true,  false, false, nullptr},
    {"NoOwnOSNode1Yes",      NoOS,  1, 3, false, &NodeOutOfDateBox,         A::Yes,       true,  false, false, nullptr},
    {"NoOwnOSNode1No",       NoOS,  1, 3, false, &NodeOutOfDateBox,         A::No,        false, false, false, nullptr},
    {"NoOwnOSNode2",         NoOS,  2, 3, false, &NodeTooOldBox,            A::Ok,        false, false, false, nullptr},
    {"NoOwnOSNode3Full",     NoOS,  3, 3, true,  nullptr,                   std::nullopt, true,  true,  false, nullptr},
};
// clang-format on

class OSVersionCheck : public EngineFixture, public ::testing::WithParamInterface<OSCase> {
protected:
    // The Design, the store, the phase table and the node in the states the case names.
    void arrange(const OSCase &c)
    {
        file.nodeType = std::uint8_t(c.type);
        file.minOSMajor = 3;
        file.minOSMinor = 0;
        file.secondOSMajor = 3;
        file.secondOSMinor = 50;
        static const int fileOS[3][2] = {{3, 60}, {3, 20}, {2, 90}};
        if (c.file != Fit::Unknown)
            setStoreOS(c.type, fileOS[c.file][0], fileOS[c.file][1], QStringLiteral("ox7231.bin"));
        setNodeOSPhase(c.file != Fit::Unknown, c.file != Fit::Unknown && c.forceFull);

        status.NodeType = std::uint8_t(c.type);
        status.OSVersionRead = c.node != Fit::Unknown;
        static const int nodeOS[4][2] = {{4, 1}, {3, 20}, {2, 0}, {0, 0}};
        status.OSVersionMajor = std::uint8_t(nodeOS[c.node][0]);
        status.OSVersionMinor = std::uint8_t(nodeOS[c.node][1]);
        status.OSVersionBeta = c.node == 0 ? 2 : 0;
    }
};

TEST_P(OSVersionCheck, AsksAndActs)
{
    const OSCase &c = GetParam();
    arrange(c);
    if (c.answer)
        prompts.answer(*c.answer);
    DownloadSession &s = startSession(c.forceFull);

    const OSVersionTerms terms = OSVersionTermsOf(s, status);
    ASSERT_EQ(terms.nodeState, c.node);
    ASSERT_EQ(terms.fileState, c.file);

    EXPECT_EQ(DoOSVersionCheck(s, status), c.result);
    ASSERT_NO_FATAL_FAILURE(expectVerdict(c.box, c.forceFull, c.forceFullAfter, c.phaseSelectedAfter));
    EXPECT_EQ(sink.messages, c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
    EXPECT_TRUE(sink.log.isEmpty());
    EXPECT_TRUE(peer.received.empty()); // no hardware revision asked of these types
}

INSTANTIATE_TEST_SUITE_P(Table, OSVersionCheck, ::testing::ValuesIn(OSCases), CaseName());

// ------------------------------------------------------------------ the versions judged by

struct TermsCase {
    const char *name;
    int reported;
    int design;
    int req[2];
    int full[2];
    int hardwareRevision; // preset; 0: not asked for
    bool ignoreMinimumOS;
    bool storeHasDesignOS;
    int expectReq[2];
    int expectFull[2];
    int expectOSType;
    int expectFileState;
    int nodeOS[2] = {-1, -1}; // the node's Node OS; -1: it did not say
    int expectNodeState = Fit::Unknown;
};

void PrintTo(const TermsCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const TermsCase TermsCases[] = {
    {"FullBelowReqRaised",         7,   7,  {3, 0},  {2, 50}, 0,      false, true,  {3, 0},  {3, 0},  7,  Fit::Fully},
    {"MonoLumenIIRaisedTo20",      4,   4,  {1, 50}, {1, 60}, 0,      false, true,  {2, 0},  {2, 0},  4,  Fit::Fully},
    {"MonoLumenII20Kept",          4,   4,  {2, 0},  {2, 10}, 0,      false, true,  {2, 0},  {2, 10}, 4,  Fit::Fully},
    {"MonoLumenIIAbove20Kept",     4,   4,  {2, 10}, {2, 20}, 0,      false, true,  {2, 10}, {2, 20}, 4,  Fit::Fully},
    {"Titan04Revision164",         9,   9,  {1, 90}, {1, 95}, 164,    false, true,  {2, 0},  {2, 0},  9,  Fit::Fully},
    {"Titan04Revision163",         9,   9,  {1, 90}, {1, 95}, 163,    false, true,  {1, 90}, {1, 95}, 9,  Fit::Fully},
    {"Titan04RevisionUnusable",    9,   9,  {1, 90}, {1, 95}, 0xFFFE, false, true,  {2, 0},  {2, 0},  9,  Fit::Fully},
    {"Titan04RevisionSilent",      9,   9,  {1, 90}, {1, 95}, 0xFFFF, false, true,  {2, 0},  {2, 0},  9,  Fit::Fully},
    {"Titan04NewerReqKept",        9,   9,  {2, 10}, {2, 20}, 200,    false, true,  {2, 10}, {2, 20}, 9,  Fit::Fully},
    {"TitanLXRevision256",         16,  16, {1, 0},  {3, 0},  256,    false, true,  {2, 0},  {3, 0},  16, Fit::Fully},
    {"TitanLXRevision255",         16,  16, {1, 0},  {3, 0},  255,    false, true,  {1, 0},  {3, 0},  16, Fit::Fully},
    {"Titan05RunsTitan04",         19,  9,  {3, 20}, {3, 40}, 0,      false, true,  {1, 0},  {1, 40}, 19, Fit::Minimum},
    {"Titan05RunsTitan",           19,  0,  {3, 20}, {3, 40}, 0,      false, true,  {3, 20}, {3, 40}, 19, Fit::TooOld},
    {"Type21RunsBlock24",          21,  10, {3, 20}, {3, 40}, 0,      false, true,  {1, 0},  {1, 40}, 21, Fit::Minimum},
    {"Type21RunsBlock24Can",       21,  17, {3, 20}, {3, 40}, 0,      false, true,  {3, 20}, {3, 40}, 21, Fit::TooOld},
    {"TitanLX2RunsTitanLX",        20,  16, {3, 20}, {3, 40}, 0,      false, true,  {1, 0},  {1, 40}, 20, Fit::Minimum},
    {"TitanLX17RunsTitanLX",       22,  16, {3, 20}, {3, 40}, 0,      false, true,  {1, 0},  {1, 40}, 22, Fit::Minimum},
    {"Block24CanRunsBlock24",      17,  10, {3, 20}, {3, 40}, 0,      false, true,  {1, 1},  {1, 1},  17, Fit::Fully},
    {"UndeterminedNode",           254, 7,  {3, 20}, {3, 40}, 0,      false, true,  {3, 20}, {3, 40}, 7,  Fit::Fully},
    {"IgnoredWithoutStoreVersion", 7,   7,  {3, 20}, {3, 40}, 0,      true,  false, {0, 0},  {3, 40}, 7,  Fit::Minimum},
    {"KeptWithStoreVersion",       7,   7,  {3, 20}, {3, 40}, 0,      true,  true,  {3, 20}, {3, 40}, 7,  Fit::Fully},
    {"KeptWithoutTheFlag",         7,   7,  {3, 20}, {3, 40}, 0,      false, false, {3, 20}, {3, 40}, 7,  Fit::TooOld},
    {"IgnoredStillMonoLumenII20",  4,   4,  {3, 20}, {3, 40}, 0,      true,  false, {2, 0},  {3, 40}, 4,  Fit::TooOld},
    // Node OS 0.0 is no Node OS at all: too old even for a Design that asks for 0.0, so it is sent.
    {"NodeOS00IsTooOldForMinimum00", 7, 7,  {0, 0},  {0, 0},  0,      false, true,  {0, 0},  {0, 0},  7,  Fit::Fully,
     {0, 0}, Fit::TooOld},
};
// clang-format on

class OSVersionTermsTable : public EngineFixture, public ::testing::WithParamInterface<TermsCase> {};

TEST_P(OSVersionTermsTable, NodeRulesAdjustTheDesignsVersions)
{
    const TermsCase &c = GetParam();
    file.nodeType = std::uint8_t(c.design);
    file.minOSMajor = std::uint8_t(c.req[0]);
    file.minOSMinor = std::uint8_t(c.req[1]);
    file.secondOSMajor = std::uint8_t(c.full[0]);
    file.secondOSMinor = std::uint8_t(c.full[1]);
    // Every family's file fits fully except the successors' own, which sits at 1.20: whose file
    // counts shows in the file state.
    if (c.storeHasDesignOS)
        setStoreOS(c.design, 3, 50, QStringLiteral("design.bin"));
    for (int own : {17, 19, 20, 21, 22}) {
        if (own != c.design)
            setStoreOS(own, 1, 20, QStringLiteral("successor.bin"));
    }
    setNodeOSPhase(true, false);
    status.NodeType = std::uint8_t(c.reported);
    status.HardwareRevision = std::uint16_t(c.hardwareRevision);
    if (c.nodeOS[0] >= 0) {
        status.OSVersionRead = true;
        status.OSVersionMajor = std::uint8_t(c.nodeOS[0]);
        status.OSVersionMinor = std::uint8_t(c.nodeOS[1]);
    }
    DownloadSession &s = startSession();
    s.setIgnoreMinimumOSWithoutStoreVersion(c.ignoreMinimumOS);

    const OSVersionTerms t = OSVersionTermsOf(s, status);
    EXPECT_EQ(t.reqMajor, c.expectReq[0]);
    EXPECT_EQ(t.reqMinor, c.expectReq[1]);
    EXPECT_EQ(t.fullMajor, c.expectFull[0]);
    EXPECT_EQ(t.fullMinor, c.expectFull[1]);
    EXPECT_EQ(t.osType, c.expectOSType);
    EXPECT_EQ(t.fileState, c.expectFileState);
    EXPECT_EQ(t.nodeState, c.expectNodeState);
    EXPECT_TRUE(peer.received.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, OSVersionTermsTable, ::testing::ValuesIn(TermsCases), CaseName());

// ------------------------------------------------------------------ hardware revision on the way

struct RevisionOutcome {
    const char *name;
    int revisionByte;
    bool autoUpdate; // Node OS 1.95 falls below the raised minimum 2.00
};

void PrintTo(const RevisionOutcome &c, std::ostream *os)
{
    *os << c.name;
}

class Titan04Revision : public EngineFixture, public ::testing::WithParamInterface<RevisionOutcome> {};

TEST_P(Titan04Revision, DecidesTheMinimumOnce)
{
    const RevisionOutcome &c = GetParam();
    file.nodeType = 9;
    file.minOSMajor = 1;
    file.minOSMinor = 90;
    file.secondOSMajor = 1;
    file.secondOSMinor = 90;
    setStoreOS(9, 2, 10, QStringLiteral("oxti.bin"));
    setNodeOSPhase(true, false);
    status.NodeType = 9;
    status.OSVersionRead = true;
    status.OSVersionMajor = 1;
    status.OSVersionMinor = 95;
    peer.onMsg = [&](OrbixMsg m) {
        if (MsgCmd(m) == 919)
            peer.sendMsg(BuildMsg(950, true, false, 0x3300 | c.revisionByte), 0.01);
    };
    DownloadSession &s = startSession();

    EXPECT_TRUE(DoOSVersionCheck(s, status));
    EXPECT_EQ(status.HardwareRevision, c.revisionByte);
    EXPECT_EQ(s.nodeOSPhaseSelected(), c.autoUpdate);
    QStringList log{QStringLiteral("Node hardware revision: 0x") + QString::number(c.revisionByte, 16).toUpper()};
    EXPECT_EQ(sink.log, log);
    EXPECT_EQ(sink.messages, c.autoUpdate ? QStringList{Auto} : QStringList{});

    // Checked again (as preparing the download does when the first check did not run), the
    // node is not asked again.
    EXPECT_TRUE(DoOSVersionCheck(s, status));
    EXPECT_EQ(peer.received, std::vector<OrbixMsg>{BuildMsg(919, true, false, 0)});
    EXPECT_EQ(sink.log, log);
}

INSTANTIATE_TEST_SUITE_P(Table, Titan04Revision,
                         ::testing::Values(RevisionOutcome{"Revision164", 164, true},
                                           RevisionOutcome{"Revision163", 163, false}),
                         CaseName());

} // namespace
