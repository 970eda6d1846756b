/*
 * Drives the Node OS version check through table-driven cases on a shared engine fixture that
 * provides the Design file, the store, the phase table, the node's status, the prompts, the
 * message sink and the peer node. OSVersionCheck covers how DoOSVersionCheck combines the node's
 * fit, the store file's fit and the Force Full Download option into a prompt, a result, and the
 * Force Full and phase state left behind. OSVersionTermsTable checks OSVersionTermsOf on its own:
 * how node-type rules and the hardware revision raise or replace the Design's versions, and which
 * type's store file is judged. Titan04Revision checks that the revision is asked of the node once
 * over the peer and then reused. Each test fills the file, store and status, queues any answer,
 * and then starts the session.
 */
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

// Shown when the node already fits fully but Force Full would send a store file that only meets
// the minimum. Yes keeps Force Full and the selected phase and returns true. No clears both and
// still returns true. Cancel keeps both and returns false.
const ExpectedBox OverwriteWithOlderBox{
    "You have chosen to update the Node OS (ox7231.bin, version 3.20) by checking the 'Force Full Download' option.  "
    "However, the Design File you have selected requires a newer version of the Node OS (version 3.50 or greater).\n"
    "The Node indicates that it already has an updated Node OS (version 4.01  (Beta 002)).  \n"
    "It is not recommended that you check the 'Force Full Download' option because some Node features may be "
    "unavailable.  Do you want to overwrite the Node OS anyway?\n"
    "Click 'Yes' to overwrite the Node OS with the older OS.  Certain Node features may not be available.\n"
    "Click 'No' to continue without updating the Node OS (recommended).",
    "ORBIX Downloader", PromptButtons::YesNoCancel, PromptIcon::Exclamation, 2};

// Shown when the node fits fully and Force Full is on, but the store file is too old. Yes drops
// Force Full and the phase and goes on, returning true. No returns false and leaves both set.
const ExpectedBox KeepNodeOSBox{
    "You have chosen to update the Node OS (ox7231.bin, version 2.90) by checking the 'Force Full Download' option.  "
    "However, the Design File you have selected requires a newer version of the Node OS (version 3.00 or greater).\n"
    "The Node indicates that it already has an updated Node OS (version 4.01  (Beta 002)).  \n"
    "Do you want to continue downloading without overwriting the Node OS?\n"
    "Click 'Yes' to continue without updating the Node OS (recommended).\n"
    "Click 'No' to cancel the download and obtain the correct Node OS file.",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 1};

// Shown without Force Full when the node meets only the minimum and the store's 3.60 file fits
// fully. Yes turns on Force Full and selects the phase. No downloads the Design alone and returns
// true. Cancel returns false.
const ExpectedBox UpdateToFileBox{
    "In order for all of the features used in this Design to function correctly on this Node, you will be required to "
    "update the Node OS file to the version currently available on your computer: 3.60.\n\n"
    "Click 'Yes' to update the Node OS (recommended).\n"
    "Click 'No' to download the Design only.  Certain features may not be available.",
    "ORBIX Downloader", PromptButtons::YesNoCancel, PromptIcon::Exclamation, 1};

// Shown when the store file could not give every feature. This covers a node at the minimum with a
// file at the minimum or too old, and, under Force Full, a node that is too old or silent while
// the file meets the minimum. Yes returns true; No returns false.
const ExpectedBox FileLacksFeaturesBox{
    "In order for all of the features used in this Design to function correctly on this Node, you will be required to "
    "update the Node OS file to version 3.50 or greater.\n\n"
    "You may download the latest version of ox7231.bin at www.support.example.\n\n"
    "Would you like to continue downloading, even though the node may not function correctly?\n"
    "Click 'Yes' to continue downloading anyway.  Certain features may not be available.\n"
    "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 2};

// Same choice as FileLacksFeaturesBox, but the store has no file, so a placeholder fills the file
// name.
const ExpectedBox FileGoneLacksFeaturesBox{
    "In order for all of the features used in this Design to function correctly on this Node, you will be required to "
    "update the Node OS file to version 3.50 or greater.\n\n"
    "You may download the latest version of (unknown OS file) at www.support.example.\n\n"
    "Would you like to continue downloading, even though the node may not function correctly?\n"
    "Click 'Yes' to continue downloading anyway.  Certain features may not be available.\n"
    "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 2};

// Offers only Ok, and every row that expects it also expects false. It covers a node too old or
// silent with no usable file, and Force Full with a file below the minimum while the node is not
// fully fit.
const ExpectedBox FileTooOldBox{
    "For this Design to function correctly on this Node, the Node OS file must be updated to version 3.00 or "
    "greater.\n\nYou may download the latest version of the Node OS file (ox7231.bin) at www.support.example.",
    "ORBIX Downloader", PromptButtons::Ok, PromptIcon::Critical, 1};

// FileTooOldBox with the placeholder name, for the rows where the store has no file.
const ExpectedBox FileGoneTooOldBox{
    "For this Design to function correctly on this Node, the Node OS file must be updated to version 3.00 or "
    "greater.\n\nYou may download the latest version of the Node OS file ((unknown OS file)) at www.support.example.",
    "ORBIX Downloader", PromptButtons::Ok, PromptIcon::Critical, 1};

// Used only for the node type without a Node OS file of its own, when the node meets just the
// minimum. It carries its own title, and Yes continues while No cancels.
const ExpectedBox NodeOutOfDateBox{
    "The target Node is out of date.  In order for all of the features used in this Design to function correctly on "
    "this Node, you will be required to update it or replace it with a Node containing OS version 3.50 or greater.\n\n"
    "Please contact Arvent Systems (www.support.example) to update your Node or obtain an up-to-date replacement.\n\n"
    "Would you like to continue downloading, even though the node may not function correctly?\n"
    "Click 'Yes' to continue downloading anyway.  Certain features may not be available.\n"
    "Click 'No' to cancel the download and obtain an updated Node (recommended).",
    "Node OS Version Mismatch", PromptButtons::YesNo, PromptIcon::Exclamation, 2};

// The Ok-only refusal for the type without an own Node OS file when the node is too old.
const ExpectedBox NodeTooOldBox{
    "For this Design to function correctly on this Node, the Node OS must be version 3.00 or greater.",
    "Node OS Version Mismatch", PromptButtons::Ok, PromptIcon::Critical, 1};

// The note issued when the node is too old or silent and the store file fits fully without Force
// Full. The phase gets selected but Force Full stays off.
const char *const Auto = "Node OS will be automatically updated (Full Download).";

// Each case uses one of these two types for both the node and the Design, so only versions decide
// the verdict.
constexpr int OwnOS = 7; // Lumen III: has its own Node OS, ox7231.bin
constexpr int NoOS = 6;  // Cabin Climate Unit: has none

using A = PromptAnswer;

// One row of the DoOSVersionCheck table; arrange turns node and file into concrete versions.
struct OSCase {
    const char *name;
    int type = 0; // the node's and the Design's
    int node = 0; // VersionFit of the node's Node OS
    int file = 0; // VersionFit of the store's Node OS file
    // The Force Full Download option as the session starts.
    bool forceFull = false;
    const ExpectedBox *box = nullptr; // nullptr: no box
    // Queued to the prompts before the session starts; rows that expect no box leave it empty.
    std::optional<PromptAnswer> answer = {};
    // What DoOSVersionCheck must return.
    bool result = false;
    // Force Full and Node OS phase selection as expectVerdict must find them after the check.
    bool forceFullAfter = false;
    bool phaseSelectedAfter = false;
    const char *message = nullptr; // nullptr: none
};

// Names the parameter in GoogleTest failure output.
void PrintTo(const OSCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const OSCase OSCases[] = {
    // The node fits fully.
    {.name = "Node0File0", .type = OwnOS, .node = Fit::Fully, .file = Fit::Fully, .result = true},
    {.name = "Node0File0Full", .type = OwnOS, .node = Fit::Fully, .file = Fit::Fully, .forceFull = true,
     .result = true, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "Node0File1", .type = OwnOS, .node = Fit::Fully, .file = Fit::Minimum, .result = true},
    {.name = "Node0File2", .type = OwnOS, .node = Fit::Fully, .file = Fit::TooOld, .result = true},
    {.name = "Node0File3", .type = OwnOS, .node = Fit::Fully, .file = Fit::Unknown, .result = true},
    {.name = "Node0File1FullYes", .type = OwnOS, .node = Fit::Fully, .file = Fit::Minimum, .forceFull = true,
     .box = &OverwriteWithOlderBox, .answer = A::Yes, .result = true, .forceFullAfter = true,
     .phaseSelectedAfter = true},
    {.name = "Node0File1FullNo", .type = OwnOS, .node = Fit::Fully, .file = Fit::Minimum, .forceFull = true,
     .box = &OverwriteWithOlderBox, .answer = A::No, .result = true},
    {.name = "Node0File1FullCancel", .type = OwnOS, .node = Fit::Fully, .file = Fit::Minimum, .forceFull = true,
     .box = &OverwriteWithOlderBox, .answer = A::Cancel, .result = false, .forceFullAfter = true,
     .phaseSelectedAfter = true},
    {.name = "Node0File2FullYes", .type = OwnOS, .node = Fit::Fully, .file = Fit::TooOld, .forceFull = true,
     .box = &KeepNodeOSBox, .answer = A::Yes, .result = true},
    {.name = "Node0File2FullNo", .type = OwnOS, .node = Fit::Fully, .file = Fit::TooOld, .forceFull = true,
     .box = &KeepNodeOSBox, .answer = A::No, .result = false, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "Node0File3FullYes", .type = OwnOS, .node = Fit::Fully, .file = Fit::Unknown, .forceFull = true,
     .box = &FileGoneBox, .answer = A::Yes, .result = true},
    {.name = "Node0File3FullNo", .type = OwnOS, .node = Fit::Fully, .file = Fit::Unknown, .forceFull = true,
     .box = &FileGoneBox, .answer = A::No, .result = false, .forceFullAfter = true},
    // The node runs the Design without all of its features.
    {.name = "Node1File0Yes", .type = OwnOS, .node = Fit::Minimum, .file = Fit::Fully, .box = &UpdateToFileBox,
     .answer = A::Yes, .result = true, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "Node1File0No", .type = OwnOS, .node = Fit::Minimum, .file = Fit::Fully, .box = &UpdateToFileBox,
     .answer = A::No, .result = true},
    {.name = "Node1File0Cancel", .type = OwnOS, .node = Fit::Minimum, .file = Fit::Fully, .box = &UpdateToFileBox,
     .answer = A::Cancel, .result = false},
    {.name = "Node1File0Full", .type = OwnOS, .node = Fit::Minimum, .file = Fit::Fully, .forceFull = true,
     .result = true, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "Node1File1Yes", .type = OwnOS, .node = Fit::Minimum, .file = Fit::Minimum, .box = &FileLacksFeaturesBox,
     .answer = A::Yes, .result = true},
    {.name = "Node1File2No", .type = OwnOS, .node = Fit::Minimum, .file = Fit::TooOld, .box = &FileLacksFeaturesBox,
     .answer = A::No, .result = false},
    {.name = "Node1File3Yes", .type = OwnOS, .node = Fit::Minimum, .file = Fit::Unknown,
     .box = &FileGoneLacksFeaturesBox, .answer = A::Yes, .result = true},
    {.name = "Node1File1FullYes", .type = OwnOS, .node = Fit::Minimum, .file = Fit::Minimum, .forceFull = true,
     .box = &FileLacksFeaturesBox, .answer = A::Yes, .result = true, .forceFullAfter = true,
     .phaseSelectedAfter = true},
    {.name = "Node1File2Full", .type = OwnOS, .node = Fit::Minimum, .file = Fit::TooOld, .forceFull = true,
     .box = &FileTooOldBox, .answer = A::Ok, .result = false, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "Node1File3Full", .type = OwnOS, .node = Fit::Minimum, .file = Fit::Unknown, .forceFull = true,
     .box = &FileGoneTooOldBox, .answer = A::Ok, .result = false, .forceFullAfter = true},
    // The node's Node OS is too old for the Design.
    {.name = "Node2File0", .type = OwnOS, .node = Fit::TooOld, .file = Fit::Fully, .result = true,
     .phaseSelectedAfter = true, .message = Auto},
    {.name = "Node2File0Full", .type = OwnOS, .node = Fit::TooOld, .file = Fit::Fully, .forceFull = true,
     .result = true, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "Node2File1", .type = OwnOS, .node = Fit::TooOld, .file = Fit::Minimum, .box = &FileTooOldBox,
     .answer = A::Ok, .result = false},
    {.name = "Node2File2", .type = OwnOS, .node = Fit::TooOld, .file = Fit::TooOld, .box = &FileTooOldBox,
     .answer = A::Ok, .result = false},
    {.name = "Node2File3", .type = OwnOS, .node = Fit::TooOld, .file = Fit::Unknown, .box = &FileGoneTooOldBox,
     .answer = A::Ok, .result = false},
    {.name = "Node2File1FullYes", .type = OwnOS, .node = Fit::TooOld, .file = Fit::Minimum, .forceFull = true,
     .box = &FileLacksFeaturesBox, .answer = A::Yes, .result = true, .forceFullAfter = true,
     .phaseSelectedAfter = true},
    {.name = "Node2File1FullNo", .type = OwnOS, .node = Fit::TooOld, .file = Fit::Minimum, .forceFull = true,
     .box = &FileLacksFeaturesBox, .answer = A::No, .result = false, .forceFullAfter = true,
     .phaseSelectedAfter = true},
    {.name = "Node2File2Full", .type = OwnOS, .node = Fit::TooOld, .file = Fit::TooOld, .forceFull = true,
     .box = &FileTooOldBox, .answer = A::Ok, .result = false, .forceFullAfter = true, .phaseSelectedAfter = true},
    // The node did not tell its version.
    {.name = "Node3File0", .type = OwnOS, .node = Fit::Unknown, .file = Fit::Fully, .result = true,
     .phaseSelectedAfter = true, .message = Auto},
    {.name = "Node3File0Full", .type = OwnOS, .node = Fit::Unknown, .file = Fit::Fully, .forceFull = true,
     .result = true, .forceFullAfter = true, .phaseSelectedAfter = true},
    {.name = "Node3File1", .type = OwnOS, .node = Fit::Unknown, .file = Fit::Minimum, .box = &FileTooOldBox,
     .answer = A::Ok, .result = false},
    {.name = "Node3File1FullYes", .type = OwnOS, .node = Fit::Unknown, .file = Fit::Minimum, .forceFull = true,
     .box = &FileLacksFeaturesBox, .answer = A::Yes, .result = true, .forceFullAfter = true,
     .phaseSelectedAfter = true},
    {.name = "Node3File3Full", .type = OwnOS, .node = Fit::Unknown, .file = Fit::Unknown, .forceFull = true,
     .box = &FileGoneTooOldBox, .answer = A::Ok, .result = false, .forceFullAfter = true},
    // A node type without a Node OS file of its own: only the node is judged.
    {.name = "NoOwnOSNode0", .type = NoOS, .node = Fit::Fully, .file = Fit::Unknown, .result = true},
    {.name = "NoOwnOSNode1Yes", .type = NoOS, .node = Fit::Minimum, .file = Fit::Unknown, .box = &NodeOutOfDateBox,
     .answer = A::Yes, .result = true},
    {.name = "NoOwnOSNode1No", .type = NoOS, .node = Fit::Minimum, .file = Fit::Unknown, .box = &NodeOutOfDateBox,
     .answer = A::No, .result = false},
    {.name = "NoOwnOSNode2", .type = NoOS, .node = Fit::TooOld, .file = Fit::Unknown, .box = &NodeTooOldBox,
     .answer = A::Ok, .result = false},
    {.name = "NoOwnOSNode3Full", .type = NoOS, .node = Fit::Unknown, .file = Fit::Unknown, .forceFull = true,
     .result = true, .forceFullAfter = true},
};
// clang-format on

class OSVersionCheck : public EngineFixture, public ::testing::WithParamInterface<OSCase> {
protected:
    // The Design, the store, the phase table and the node in the states the case names.
    void arrange(const OSCase &c)
    {
        // Node and Design share one type, so the type check cannot interfere with the version
        // check.
        file.nodeType = std::uint8_t(c.type);
        file.minOSMajor = 3;
        file.minOSMinor = 0;
        file.secondOSMajor = 3;
        file.secondOSMinor = 50;
        // Rows follow the VersionFit order Fully, Minimum, TooOld, as the case names count them
        // from 0. Against 3.00/3.50, the value 3.60 fits fully, 3.20 meets only the minimum, and
        // 2.90 is too old. Unknown is kept out of the lookup and leaves the store without a file.
        static const int fileOS[3][2] = {{3, 60}, {3, 20}, {2, 90}};
        if (c.file != Fit::Unknown)
            setStoreOS(c.type, fileOS[c.file][0], fileOS[c.file][1], QStringLiteral("ox7231.bin"));
        // The phase table gets a Node OS phase only when the store has a file, and it starts
        // selected only when Force Full is also on. That is why rows with no file never end with
        // the phase selected.
        setNodeOSPhase(c.file != Fit::Unknown, c.file != Fit::Unknown && c.forceFull);

        status.NodeType = std::uint8_t(c.type);
        // An unread version models a node that did not say; its row in nodeOS is then 0.0.
        status.OSVersionRead = c.node != Fit::Unknown;
        // Indexed like fileOS, with an extra row for Unknown. The node sits at 4.01, 3.20, 2.00 or
        // 0.0.
        static const int nodeOS[4][2] = {{4, 1}, {3, 20}, {2, 0}, {0, 0}};
        status.OSVersionMajor = std::uint8_t(nodeOS[c.node][0]);
        status.OSVersionMinor = std::uint8_t(nodeOS[c.node][1]);
        // Index 0 is the fully fitting node; only its 4.01 carries beta 2, which appears as "(Beta
        // 002)" in OverwriteWithOlderBox and KeepNodeOSBox.
        status.OSVersionBeta = c.node == 0 ? 2 : 0;
    }
};

TEST_P(OSVersionCheck, AsksAndActs)
{
    const OSCase &c = GetParam();
    arrange(c);
    // Rows without a box queue nothing, so an unexpected prompt has no answer to consume.
    if (c.answer)
        prompts.answer(*c.answer);
    // The flag passed here is the Force Full Download option the check starts from.
    DownloadSession &s = startSession(c.forceFull);

    // ASSERT, not EXPECT: if the terms disagree with the row's fits, the arrangement is wrong and
    // the verdict below would test nothing meaningful.
    const OSVersionTerms terms = OSVersionTermsOf(s, status);
    ASSERT_EQ(terms.nodeState, c.node);
    ASSERT_EQ(terms.fileState, c.file);

    // The verdict is checked after the terms; the box shown, the Force Full flag before and after,
    // and the phase selection are then compared in expectVerdict.
    EXPECT_EQ(DoOSVersionCheck(s, status), c.result);
    // expectVerdict compares the box shown (or none) and the Force Full and phase state.
    // ASSERT_NO_FATAL_FAILURE stops the test if any of its own assertions failed.
    ASSERT_NO_FATAL_FAILURE(expectVerdict(c.box, c.forceFull, c.forceFullAfter, c.phaseSelectedAfter));
    // Only the Auto note may ever reach the message sink in these rows.
    EXPECT_EQ(sink.messages, c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
    EXPECT_TRUE(sink.log.isEmpty());
    EXPECT_TRUE(peer.received.empty()); // no hardware revision asked of these types
}

// One test per row, named from the row.
INSTANTIATE_TEST_SUITE_P(Table, OSVersionCheck, ::testing::ValuesIn(OSCases), CaseName());

// ------------------------------------------------------------------ the versions judged by

struct TermsCase {
    // Node type reported by the node, against the Design's node type in design.
    const char *name;
    int reported = 0;
    int design = 0;
    // The Design's minimum and full versions as {major, minor} before any rule adjusts them.
    int req[2] = {};
    int full[2] = {};
    int hardwareRevision = 0; // preset; 0: not asked for
    bool ignoreMinimumOS = false;
    // When set, the store holds a 3.50 design.bin for the Design's type.
    bool storeHasDesignOS = false;
    // Required and full versions after adjustment. For example, MonoLumenIIRaisedTo20 lifts
    // 1.50/1.60 to 2.00/2.00, and Titan05RunsTitan04 replaces 3.20/3.40 with 1.00/1.40.
    int expectReq[2] = {};
    int expectFull[2] = {};
    // The type whose store file is judged. In the successor rows it is the reported type, and for
    // the undetermined 254 it is the Design's 7.
    int expectOSType = 0;
    // Against the adjusted versions. For example, the successors' 1.20 file meets a 1.00 minimum
    // but not a 1.40 full version, which gives Minimum.
    int expectFileState = 0;
    int nodeOS[2] = {-1, -1}; // the node's Node OS; -1: it did not say
    // Left at Unknown by every row that leaves nodeOS at -1.
    int expectNodeState = Fit::Unknown;
};

void PrintTo(const TermsCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const TermsCase TermsCases[] = {
    {.name = "FullBelowReqRaised", .reported = 7, .design = 7, .req = {3, 0}, .full = {2, 50},
     .storeHasDesignOS = true, .expectReq = {3, 0}, .expectFull = {3, 0}, .expectOSType = 7,
     .expectFileState = Fit::Fully},
    {.name = "MonoLumenIIRaisedTo20", .reported = 4, .design = 4, .req = {1, 50}, .full = {1, 60},
     .storeHasDesignOS = true, .expectReq = {2, 0}, .expectFull = {2, 0}, .expectOSType = 4,
     .expectFileState = Fit::Fully},
    {.name = "MonoLumenII20Kept", .reported = 4, .design = 4, .req = {2, 0}, .full = {2, 10}, .storeHasDesignOS = true,
     .expectReq = {2, 0}, .expectFull = {2, 10}, .expectOSType = 4, .expectFileState = Fit::Fully},
    {.name = "MonoLumenIIAbove20Kept", .reported = 4, .design = 4, .req = {2, 10}, .full = {2, 20},
     .storeHasDesignOS = true, .expectReq = {2, 10}, .expectFull = {2, 20}, .expectOSType = 4,
     .expectFileState = Fit::Fully},
    {.name = "Titan04Revision164", .reported = 9, .design = 9, .req = {1, 90}, .full = {1, 95},
     .hardwareRevision = 164, .storeHasDesignOS = true, .expectReq = {2, 0}, .expectFull = {2, 0}, .expectOSType = 9,
     .expectFileState = Fit::Fully},
    {.name = "Titan04Revision163", .reported = 9, .design = 9, .req = {1, 90}, .full = {1, 95},
     .hardwareRevision = 163, .storeHasDesignOS = true, .expectReq = {1, 90}, .expectFull = {1, 95}, .expectOSType = 9,
     .expectFileState = Fit::Fully},
    {.name = "Titan04RevisionUnusable", .reported = 9, .design = 9, .req = {1, 90}, .full = {1, 95},
     .hardwareRevision = 0xFFFE, .storeHasDesignOS = true, .expectReq = {2, 0}, .expectFull = {2, 0},
     .expectOSType = 9, .expectFileState = Fit::Fully},
    {.name = "Titan04RevisionSilent", .reported = 9, .design = 9, .req = {1, 90}, .full = {1, 95},
     .hardwareRevision = 0xFFFF, .storeHasDesignOS = true, .expectReq = {2, 0}, .expectFull = {2, 0},
     .expectOSType = 9, .expectFileState = Fit::Fully},
    {.name = "Titan04NewerReqKept", .reported = 9, .design = 9, .req = {2, 10}, .full = {2, 20},
     .hardwareRevision = 200, .storeHasDesignOS = true, .expectReq = {2, 10}, .expectFull = {2, 20}, .expectOSType = 9,
     .expectFileState = Fit::Fully},
    {.name = "TitanLXRevision256", .reported = 16, .design = 16, .req = {1, 0}, .full = {3, 0},
     .hardwareRevision = 256, .storeHasDesignOS = true, .expectReq = {2, 0}, .expectFull = {3, 0}, .expectOSType = 16,
     .expectFileState = Fit::Fully},
    {.name = "TitanLXRevision255", .reported = 16, .design = 16, .req = {1, 0}, .full = {3, 0},
     .hardwareRevision = 255, .storeHasDesignOS = true, .expectReq = {1, 0}, .expectFull = {3, 0}, .expectOSType = 16,
     .expectFileState = Fit::Fully},
    {.name = "Titan05RunsTitan04", .reported = 19, .design = 9, .req = {3, 20}, .full = {3, 40},
     .storeHasDesignOS = true, .expectReq = {1, 0}, .expectFull = {1, 40}, .expectOSType = 19,
     .expectFileState = Fit::Minimum},
    {.name = "Titan05RunsTitan", .reported = 19, .design = 0, .req = {3, 20}, .full = {3, 40},
     .storeHasDesignOS = true, .expectReq = {3, 20}, .expectFull = {3, 40}, .expectOSType = 19,
     .expectFileState = Fit::TooOld},
    {.name = "Type21RunsBlock24", .reported = 21, .design = 10, .req = {3, 20}, .full = {3, 40},
     .storeHasDesignOS = true, .expectReq = {1, 0}, .expectFull = {1, 40}, .expectOSType = 21,
     .expectFileState = Fit::Minimum},
    {.name = "Type21RunsBlock24Can", .reported = 21, .design = 17, .req = {3, 20}, .full = {3, 40},
     .storeHasDesignOS = true, .expectReq = {3, 20}, .expectFull = {3, 40}, .expectOSType = 21,
     .expectFileState = Fit::TooOld},
    {.name = "TitanLX2RunsTitanLX", .reported = 20, .design = 16, .req = {3, 20}, .full = {3, 40},
     .storeHasDesignOS = true, .expectReq = {1, 0}, .expectFull = {1, 40}, .expectOSType = 20,
     .expectFileState = Fit::Minimum},
    {.name = "TitanLX17RunsTitanLX", .reported = 22, .design = 16, .req = {3, 20}, .full = {3, 40},
     .storeHasDesignOS = true, .expectReq = {1, 0}, .expectFull = {1, 40}, .expectOSType = 22,
     .expectFileState = Fit::Minimum},
    {.name = "Block24CanRunsBlock24", .reported = 17, .design = 10, .req = {3, 20}, .full = {3, 40},
     .storeHasDesignOS = true, .expectReq = {1, 1}, .expectFull = {1, 1}, .expectOSType = 17,
     .expectFileState = Fit::Fully},
    {.name = "UndeterminedNode", .reported = 254, .design = 7, .req = {3, 20}, .full = {3, 40},
     .storeHasDesignOS = true, .expectReq = {3, 20}, .expectFull = {3, 40}, .expectOSType = 7,
     .expectFileState = Fit::Fully},
    {.name = "IgnoredWithoutStoreVersion", .reported = 7, .design = 7, .req = {3, 20}, .full = {3, 40},
     .ignoreMinimumOS = true, .expectReq = {0, 0}, .expectFull = {3, 40}, .expectOSType = 7,
     .expectFileState = Fit::Minimum},
    {.name = "KeptWithStoreVersion", .reported = 7, .design = 7, .req = {3, 20}, .full = {3, 40},
     .ignoreMinimumOS = true, .storeHasDesignOS = true, .expectReq = {3, 20}, .expectFull = {3, 40}, .expectOSType = 7,
     .expectFileState = Fit::Fully},
    {.name = "KeptWithoutTheFlag", .reported = 7, .design = 7, .req = {3, 20}, .full = {3, 40}, .expectReq = {3, 20},
     .expectFull = {3, 40}, .expectOSType = 7, .expectFileState = Fit::TooOld},
    {.name = "IgnoredStillMonoLumenII20", .reported = 4, .design = 4, .req = {3, 20}, .full = {3, 40},
     .ignoreMinimumOS = true, .expectReq = {2, 0}, .expectFull = {3, 40}, .expectOSType = 4,
     .expectFileState = Fit::TooOld},
    // Node OS 0.0 is no Node OS at all: too old even for a Design that asks for 0.0, so it is sent.
    {.name = "NodeOS00IsTooOldForMinimum00", .reported = 7, .design = 7, .req = {0, 0}, .full = {0, 0},
     .storeHasDesignOS = true, .expectReq = {0, 0}, .expectFull = {0, 0}, .expectOSType = 7,
     .expectFileState = Fit::Fully, .nodeOS = {0, 0}, .expectNodeState = Fit::TooOld},
};
// clang-format on

class OSVersionTermsTable : public EngineFixture, public ::testing::WithParamInterface<TermsCase> {};

// Every row presets what the rules depend on, so OSVersionTermsOf is judged without any exchange
// with the node.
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
    // Skipping the Design's own type means that, for design 17, only the 3.50 design.bin stands
    // for that type, and only when storeHasDesignOS asks for it.
    for (int own : {17, 19, 20, 21, 22}) {
        if (own != c.design)
            setStoreOS(own, 1, 20, QStringLiteral("successor.bin"));
    }
    // A phase exists but is not selected, as without Force Full.
    setNodeOSPhase(true, false);
    status.NodeType = std::uint8_t(c.reported);
    // Preset so the revision rules apply without a query. 164 and 256 raise the minimum to 2.00,
    // 163 and 255 do not, and 0xFFFE and 0xFFFF raise it like 164.
    status.HardwareRevision = std::uint16_t(c.hardwareRevision);
    // With -1, OSVersionRead is left as the fixture had it, and the node counts as silent.
    if (c.nodeOS[0] >= 0) {
        status.OSVersionRead = true;
        status.OSVersionMajor = std::uint8_t(c.nodeOS[0]);
        status.OSVersionMinor = std::uint8_t(c.nodeOS[1]);
    }
    DownloadSession &s = startSession();
    // Set after the session starts but before the terms are taken. With no store file, the flag
    // drops the minimum to 0.0 (Minimum instead of TooOld), but type 4 still gets its 2.00 floor.
    s.setIgnoreMinimumOSWithoutStoreVersion(c.ignoreMinimumOS);

    // Taken straight from the session and status, without DoOSVersionCheck's prompts.
    const OSVersionTerms t = OSVersionTermsOf(s, status);
    EXPECT_EQ(t.reqMajor, c.expectReq[0]);
    EXPECT_EQ(t.reqMinor, c.expectReq[1]);
    EXPECT_EQ(t.fullMajor, c.expectFull[0]);
    EXPECT_EQ(t.fullMinor, c.expectFull[1]);
    EXPECT_EQ(t.osType, c.expectOSType);
    EXPECT_EQ(t.fileState, c.expectFileState);
    EXPECT_EQ(t.nodeState, c.expectNodeState);
    // No row may send the node anything, not even those whose rule hangs on the hardware revision.
    EXPECT_TRUE(peer.received.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, OSVersionTermsTable, ::testing::ValuesIn(TermsCases), CaseName());

// ------------------------------------------------------------------ hardware revision on the way

struct RevisionOutcome {
    const char *name;
    // Goes into the low byte of the node's 950 reply; status.HardwareRevision must end up equal to
    // it.
    int revisionByte = 0;
    bool autoUpdate = false; // Node OS 1.95 falls below the raised minimum 2.00
};

void PrintTo(const RevisionOutcome &c, std::ostream *os)
{
    *os << c.name;
}

// Runs DoOSVersionCheck with the revision left for the check to ask, unlike OSVersionTermsTable,
// which presets it.
class Titan04Revision : public EngineFixture, public ::testing::WithParamInterface<RevisionOutcome> {};

TEST_P(Titan04Revision, DecidesTheMinimumOnce)
{
    const RevisionOutcome &c = GetParam();
    // The Design needs 1.90 for both versions, the store offers 2.10 and the node reports 1.95.
    // The node therefore fits fully unless the revision raises the minimum to 2.00.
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
    // Only a 919 request is answered, with a 950 reply whose high byte 0x33 must be dropped. For
    // 164 the value is 0x33A4, and the stored revision must be 164.
    peer.onMsg = [&](OrbixMsg m) {
        if (MsgCmd(m) == 919)
            peer.sendMsg(BuildMsg(950, true, false, 0x3300 | c.revisionByte), 0.01);
    };
    DownloadSession &s = startSession();

    // With 164 the raised minimum makes the 1.95 node too old while the 2.10 file fits, so the
    // phase is selected with the Auto note. With 163 the node fits and nothing changes. Both cases
    // return true.
    EXPECT_TRUE(DoOSVersionCheck(s, status));
    EXPECT_EQ(status.HardwareRevision, c.revisionByte);
    EXPECT_EQ(s.nodeOSPhaseSelected(), c.autoUpdate);
    // Printed in upper-case hex: 164 logs "0xA4" and 163 logs "0xA3".
    QStringList log{QStringLiteral("Node hardware revision: 0x") + QString::number(c.revisionByte, 16).toUpper()};
    EXPECT_EQ(sink.log, log);
    EXPECT_EQ(sink.messages, c.autoUpdate ? QStringList{Auto} : QStringList{});

    // Checked again (as preparing the download does when the first check did not run), the
    // node is not asked again.
    EXPECT_TRUE(DoOSVersionCheck(s, status));
    // Exactly one 919 request across both checks, and an unchanged log, show the second check
    // reused the stored revision.
    EXPECT_EQ(peer.received, std::vector<OrbixMsg>{BuildMsg(919, true, false, 0)});
    EXPECT_EQ(sink.log, log);
}

// The two revisions on either side of the threshold that the terms table shows for type 9.
INSTANTIATE_TEST_SUITE_P(
    Table, Titan04Revision,
    ::testing::Values(RevisionOutcome{.name = "Revision164", .revisionByte = 164, .autoUpdate = true},
                      RevisionOutcome{.name = "Revision163", .revisionByte = 163, .autoUpdate = false}),
    CaseName());

} // namespace
