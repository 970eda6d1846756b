#include "engine/CompatibilityChecks.h"
#include "files/FileFixtures.h"
#include "files/FileSelection.h"

#include "EngineFixture.h"

using namespace orbix;
using namespace orbix::test;

namespace {

// A Block 24 Design that carries its own Node OS, on a computer without a Block 24 Node OS
// file, going to an invalidated node that did not tell its version.
class EmbeddedOS : public EngineFixture {
protected:
    EmbeddedOS()
    {
        QDir(folder.folder()).mkpath("data");
        osStore = std::make_unique<NodeOSStore>(
            prompts, NodeOSStoreConfig{folder.path("data"), folder.folder(), folder.folder(), false, {}});
        prompts.strict = false;
        osStore->load();
        prompts.strict = true;
        selection = std::make_unique<FileSelection>(*osStore, prompts, sink);
    }

    FileFolder folder;
    std::unique_ptr<NodeOSStore> osStore;
    std::unique_ptr<FileSelection> selection;
};

const ExpectedBox EmbeddedOSLacksFeaturesBox{
    "In order for all of the features used in this Design to function correctly on this Node, you will be required to "
    "update the Node OS file to version 2.00 or greater.\n\n"
    "You may download the latest version of (unknown OS file) at www.support.example.\n\n"
    "Would you like to continue downloading, even though the node may not function correctly?\n"
    "Click 'Yes' to continue downloading anyway.  Certain features may not be available.\n"
    "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).",
    "ORBIX Downloader", PromptButtons::YesNo, PromptIcon::Exclamation, 2};

const ExpectedBox NoOSFileBox{
    "For this Design to function correctly on this Node, the Node OS file must be updated to version 2.00 or "
    "greater.\n\nYou may download the latest version of the Node OS file ((unknown OS file)) at www.support.example.",
    "ORBIX Downloader", PromptButtons::Ok, PromptIcon::Critical, 1};

// Without a store version to compare, the Design's own minimum cannot condemn the Node OS it
// brings with it: the user is asked instead of refused.
TEST_F(EmbeddedOS, ChosenEmbeddedOSIsNotRefusedForLackOfAStoreFile)
{
    mkfile::Spec design = DesignSpec(1, 10);
    design.minOSMajor = 2;
    design.fullOSMajor = 2;
    design.regions = {mkfile::Region::inPhase(1, 0, 512), mkfile::Region::inPhase(3, 0, 100)};
    const QString path = folder.write("Blk_Node 1.bin", design);
    prompts.answer(PromptAnswer::Ok);  // no Block 24 Node OS file on this computer
    prompts.answer(PromptAnswer::Yes); // use the Node OS in the Design
    ASSERT_TRUE(selection->selectFile(path, KindDesign));
    prompts.boxes.clear();

    DownloadSession s(*selection, *osStore, settings, prompts, sink);
    s.setSupportAddress(TestSupportAddress);
    s.setForceFullDownload(true);
    EXPECT_TRUE(s.ignoreMinimumOSWithoutStoreVersion());
    status.NodeType = 10;

    prompts.answer(PromptAnswer::Yes);
    EXPECT_TRUE(DoOSVersionCheck(s, status));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    ExpectBox(prompts.boxes[0], EmbeddedOSLacksFeaturesBox);

    // Held to the Design's minimum, the same download is refused.
    prompts.boxes.clear();
    s.setIgnoreMinimumOSWithoutStoreVersion(false);
    prompts.answer(PromptAnswer::Ok);
    EXPECT_FALSE(DoOSVersionCheck(s, status));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    ExpectBox(prompts.boxes[0], NoOSFileBox);
}

} // namespace
