/*
 * Tests that choosing a design or bootloader file places it and the Node OS for its type into
 * download phases, asks only the questions that apply, refuses unsuitable files without losing the
 * earlier choice, and describes the choice through the sink. Each fixture builds a temporary
 * folder holding OS images for types 0 and 1, loads a NodeOSStore over it, and then builds the
 * FileSelection on that store, the scripted prompts and the recording sink. ScriptedPrompts
 * records every box and answers from a queue, so each test queues one answer per box it expects.
 * The last test checks the file dialog's folder helpers on their own.
 */
#include "FileFixtures.h"

#include "files/FileDialogs.h"
#include "files/FileSelection.h"
#include "files/NodeOSStore.h"
#include "support/Recorders.h"

#include "buildconfig.h"

using namespace orbix;
using namespace orbix::test;

namespace {

// Each test gets a fresh folder, store and selection, so no test sees another's files or recorded
// boxes.
class SelectionTest : public testing::Test {
protected:
    SelectionTest()
    {
        // The data folder must exist before the store loads, since the store file is read from and
        // written to it.
        QDir(dir.folder()).mkpath("data");
        // The same temporary folder serves as both design folders, so the OS images written next
        // are the ones the store finds.
        store = std::make_unique<NodeOSStore>(
            prompts, NodeOSStoreConfig{dir.path("data"), dir.folder(), dir.folder(), false, {}});
        // Type 0 gets an OS at version 6.02 and type 1 one at 1.09; the tests below expect these
        // versions in the OS lines and in the phase 1 source paths.
        dir.write("oxti.bin", OSSpec(0, 6, 2));
        dir.write("oxlu.bin", OSSpec(1, 1, 9));
        // Other node types have no OS file here, so the first load may raise boxes; strictness is
        // lowered only for the load, and the recorded boxes are cleared, so each test starts with
        // an empty record that fails on any unexpected box.
        prompts.strict = false;
        store->load();
        prompts.strict = true;
        prompts.boxes.clear();
        // Built after the load so the selection works on the filled store table.
        selection = std::make_unique<FileSelection>(*store, prompts, sink);
    }

    // A file whose modification time is fixed, so its description can be checked.
    QString writeDated(const QString &name, const mkfile::Spec &spec)
    {
        // The file's time can only be set on an open QFile, so it is opened for writing first.
        const QString path = dir.write(name, spec);
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        // The describe step prints this time as the compile time, which is why the expected
        // messages can spell it out exactly.
        f.setFileTime(compiled, QFileDevice::FileModificationTime);
        return path;
    }

    FileFolder dir;
    ScriptedPrompts prompts;
    RecordingSink sink;
    std::unique_ptr<NodeOSStore> store;
    std::unique_ptr<FileSelection> selection;
    // The one time every dated file carries; the age cases below are counted in days from it.
    const QDateTime compiled{QDate(2024, 3, 5), QTime(14, 7)};
};

} // namespace

TEST_F(SelectionTest, DesignIsSelectedPlacedWithItsNodeOSAndDescribed)
{
    // The name and the spec both give node 5, and the spec's type 0 is the type whose OS the
    // fixture provides.
    const QString path = writeDated("Plant_Node 5.bin", DesignSpec(5, 0));
    // Kind -1 puts no limit on the kind, and a design with its OS present is accepted without any
    // box.
    ASSERT_TRUE(selection->selectFile(path, -1));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(selection->selected().nodeTypeName, "Titan");
    // The design goes into phase 3 and the store's OS file for its type into phase 1.
    EXPECT_EQ(selection->phases().phases[3].sourceFile, path);
    EXPECT_EQ(selection->phases().phases[1].sourceFile, dir.path("oxti.bin"));
    // A design sets the target to its own node number: the current target 2 becomes 5.
    EXPECT_EQ(TargetNodeAfterSelection(selection->selected(), 2), 5);

    struct Case {
        QDate today;
        QString age;
    };
    // The age is counted in whole days from the file's time to the given day: the same day reads
    // "today", one day later "yesterday", ten days later "10 day(s) ago", while the time in angle
    // brackets stays the same.
    for (const Case &c : {Case{QDate(2024, 3, 5), "today"}, Case{QDate(2024, 3, 6), "yesterday"},
                          Case{QDate(2024, 3, 15), "10 day(s) ago"}}) {
        selection->describeSelectedFile(c.today);
        // The sink is expected to hold exactly these four lines after each call, not the earlier
        // rounds' lines as well.
        EXPECT_EQ(sink.messages,
                  QStringList({"Selected design file was compiled " + c.age + " <Tuesday, 03/05/24, 2:07 PM>",
                               "File is a ORBIX 2000 design, compiled by Circuit Composer v6.2.14",
                               "File is a Titan design file.", "Titan OS oxti.bin: version 6.02"}));
    }
}

TEST_F(SelectionTest, BootloaderKeepsTheTargetAndIsDescribed)
{
    const QString path = writeDated("Titan Bootloader.bin", BootloaderSpec(0, 3, 7));
    // A bootloader is accepted when the bootloader kind is asked for.
    ASSERT_TRUE(selection->selectFile(path, KindBootloader));
    // Unlike a design, a bootloader leaves the current target (2) as it was.
    EXPECT_EQ(TargetNodeAfterSelection(selection->selected(), 2), 2);
    selection->describeSelectedFile(QDate(2024, 3, 5));
    // For a bootloader the description gives a creation date and the bootloader's version instead
    // of the compile age and node type.
    EXPECT_EQ(sink.messages, QStringList({"Selected bootloader file was created on 03/05/2024",
                                          "File is a ORBIX 2000 Titan bootloader file, version 3.7"}));
}

TEST_F(SelectionTest, RefusalsKeepThePreviousSelection)
{
    const QString good = dir.write("Plant_Node 5.bin", DesignSpec(5, 0));
    // The good design is selected first, so each refusal can be checked against it.
    ASSERT_TRUE(selection->selectFile(good, -1));
    // The same bytes under a name with node 6 disagree with the node 5 stored inside, which gives
    // the node-number mismatch refusal.
    QFile::copy(good, dir.path("Plant_Node 6.bin"));

    struct Case {
        QString path;
        int kind;
        QString message;
    };
    // Four refusals: a design offered as a bootloader, a design of type 30 the store does not
    // know, a name whose node number disagrees with the file, and an OS image offered as a
    // download file.
    const Case cases[] = {
        {good, KindBootloader, "Cannot select this file for download because it is not a Bootloader file."},
        {dir.write("Roof_Node 1.bin", DesignSpec(1, 30)), -1,
         "Cannot select this file for download because it is compiled for an unknown node type.\n\nPlease "
         "visit " ORBIX_SUPPORT_URL " to obtain the latest version of this program (ORBIX Downloader)."},
        {dir.path("Plant_Node 6.bin"), -1, NodeNumberMismatchText},
        {dir.path("oxti.bin"), -1, UnrecognisedFileText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        prompts.boxes.clear();
        // Each refusal shows exactly one critical box, answered with Ok.
        prompts.answer(PromptAnswer::Ok);
        EXPECT_FALSE(selection->selectFile(c.path, c.kind));
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, c.message);
        EXPECT_EQ(prompts.boxes[0].title, ORBIX_PRODUCT_NAME);
        EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Critical);
        // Neither the selection nor the phase 3 source changes on refusal.
        EXPECT_EQ(selection->selected().path, good);
        EXPECT_EQ(selection->phases().phases[3].sourceFile, good);
    }
}

TEST_F(SelectionTest, EmbeddedNodeOSQuestion)
{
    mkfile::Spec design = DesignSpec(1, 0);
    // One 512-byte region in phase 1 makes the design carry its own OS; the region in phase 3 is
    // the design itself.
    design.regions = {mkfile::Region::inPhase(1, 0, 512), mkfile::Region::inPhase(3, 0, 100)};
    // The last parameter of the embedded OS region is what the OS line shows as version 6.03 when
    // that OS is used.
    design.regions[0].params = std::array<std::uint16_t, 7>{512, 0, 0, 0, 0, 0, 0x0603};
    const QString path = dir.write("Emb_Node 1.bin", design);
    const QString question = "The file you have selected includes an OS Binary.\n\nWould you like to use the OS "
                             "Binary included in the file?  Click 'No' to use the default OS Binary file currently "
                             "existing on your computer.";
    struct Case {
        PromptAnswer answer;
        bool embedded;
        QString osSource;
        QString osLine;
    };
    const Case cases[] = {
        {PromptAnswer::Yes, true, path, "Titan OS from design file: version 6.03"},
        {PromptAnswer::No, false, dir.path("oxti.bin"), "Titan OS oxti.bin: version 6.02"},
    };
    for (const Case &c : cases) {
        prompts.boxes.clear();
        prompts.answer(c.answer);
        // The same file is selected again in each case, and the question is asked anew each time.
        ASSERT_TRUE(selection->selectFile(path, KindDesign));
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, question);
        EXPECT_EQ(prompts.boxes[0].buttons, PromptButtons::YesNo);
        EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Question);
        EXPECT_EQ(selection->embeddedOSChosen(), c.embedded);
        // Yes makes the design file itself the phase 1 source; No keeps the store's type 0 file.
        EXPECT_EQ(selection->phases().phases[1].sourceFile, c.osSource);
        // Either way phase 1 holds one region, so the embedded OS and the store's file are never
        // both placed.
        EXPECT_EQ(selection->phases().phases[1].regions.size(), 1u);
        EXPECT_EQ(selection->osLine(), c.osLine);
    }
}

// The store's word about the type's Node OS comes first, then the question about the Node OS
// embedded in the Design.
TEST_F(SelectionTest, NodeOSMessageComesBeforeTheEmbeddedOSQuestion)
{
    // Type 10 has no OS file in the fixture folder, so selecting the design first raises the
    // store's information box.
    mkfile::Spec design = DesignSpec(1, 10); // Block 24: no OS file on this computer
    design.regions = {mkfile::Region::inPhase(1, 0, 512), mkfile::Region::inPhase(3, 0, 100)};
    const QString path = dir.write("Blk_Node 1.bin", design);
    // Answers are used in queue order: Ok for the information box, then Yes for the embedded OS
    // question.
    prompts.answer(PromptAnswer::Ok);
    prompts.answer(PromptAnswer::Yes);
    ASSERT_TRUE(selection->selectFile(path, KindDesign));
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(
        "There is currently no valid Operating System File selected for Block 24 nodes."));
    EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Information);
    EXPECT_TRUE(prompts.boxes[1].text.startsWith("The file you have selected includes an OS Binary."));
    EXPECT_EQ(prompts.boxes[1].buttons, PromptButtons::YesNo);
    // The embedded OS is still chosen even though the store had no file for this type.
    EXPECT_TRUE(selection->embeddedOSChosen());
}

TEST_F(SelectionTest, OSLineForEachStoreState)
{
    // A file under the name used by type 7 that holds no OS image, giving the "not valid" state
    // for that type.
    dir.writeBytes("ox7231.bin", "not an OS");
    struct Case {
        int type;
        QString line;
        QString box;     // what the re-check tells the user on selection
        QString osPhase; // the Node OS file placed in phase 1, if any
    };
    // One case per store state: a type that needs no OS, one with no file, one with an invalid
    // file, and one whose file is valid but too old.
    const Case cases[] = {
        {6, "Cabin Climate Unit OS not required.", "", ""},
        {10, "Block 24 OS not found.",
         "There is currently no valid Operating System File selected for Block 24 nodes.  Please select an OS file "
         "on the 'Node OS Versions...' screen (found under the Settings menu or by pressing F9).",
         ""},
        {7, "Lumen III OS not valid.", "", ""},
        // The Lumen OS 1.09 is valid but too old for a Monochrome Lumen II: it is still placed, so
        // that the compatibility checks see an old file rather than none.
        {4, "Monochrome Lumen II OS not up to date.", "Monochrome Lumen II Nodes require OS version 2.00 or later.",
         dir.path("oxlu.bin")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        prompts.boxes.clear();
        // Type 7 also raises a box on selection; its text is not checked here, but it needs an
        // answer queued.
        if (c.type == 7)
            prompts.answer(PromptAnswer::Ok);
        if (!c.box.isEmpty())
            prompts.answer(PromptAnswer::Ok);
        ASSERT_TRUE(
            selection->selectFile(dir.write(QStringLiteral("T%1_Node 1.bin").arg(c.type), DesignSpec(1, c.type)), -1));
        EXPECT_EQ(selection->osLine(), c.line);
        if (!c.box.isEmpty()) {
            ASSERT_EQ(prompts.boxes.size(), 1u);
            EXPECT_EQ(prompts.boxes[0].text, c.box);
            EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Information);
        }
        // Phase 1 is in use only when an OS file was placed; in the too-old case it holds type 1's
        // file.
        EXPECT_EQ(selection->phases().phases[1].inUse, !c.osPhase.isEmpty());
        EXPECT_EQ(selection->phases().phases[1].sourceFile, c.osPhase);
    }
}

TEST(FileDialogs, StartFolderAndChosenFolder)
{
    FileFolder dir;
    // An existing folder is used as the start folder; a missing folder or an empty string falls
    // back to the default.
    EXPECT_EQ(filedialog::StartFolder(dir.folder(), "/default"), dir.folder());
    EXPECT_EQ(filedialog::StartFolder(dir.path("gone"), "/default"), "/default");
    EXPECT_EQ(filedialog::StartFolder("", "/default"), "/default");
    // The folder of a chosen file keeps its trailing slash.
    EXPECT_EQ(filedialog::FolderOfChosenFile("/plant/designs/Plant_Node 5.bin"), "/plant/designs/");
}
