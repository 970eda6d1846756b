#include "UiFixture.h"

#include "../../tools/mkfile/MkFile.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace orbix;
using namespace orbix::test;

class FileChoice : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        designs = dataDir.path() + "/Designs";
        QDir().mkpath(designs);
        QString error;
        ASSERT_TRUE(mkfile::WriteSamples(designs, nullptr, &error)) << error.toStdString();
    }
    QString designs;
};

TEST_F(FileChoice, DesignChosenSetsTargetAndDescribesIt)
{
    load();
    EXPECT_TRUE(prompts.boxes.empty()) << "the sample Node OS files are found in the design folder";
    fileToChoose = designs + "/Demo_Node 2.bin";
    window->cmdFile->click();
    ASSERT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(fileDialogs[0][0], "Open ORBIX Binary File");
    EXPECT_EQ(QDir::cleanPath(fileDialogs[0][1]), QDir::cleanPath(designs));
    EXPECT_EQ(fileDialogs[0][2], "ORBIX Binaries (*Node X.bin)|*_Node ?*.bin");

    EXPECT_EQ(window->lblFile->text(), QDir::toNativeSeparators(fileToChoose));
    EXPECT_EQ(window->target(), 2);
    EXPECT_FALSE(window->messages().lines().isEmpty()) << "the file is described in the message list";
    EXPECT_EQ(QDir::cleanPath(window->settings().lastDesignFolder), QDir::cleanPath(designs));
    saveScreenshot(window.get(), "main-window-design-chosen");

    // Another target: the node number will change with the download.
    window->SetTarget(4);
    EXPECT_FALSE(window->findChild<QLabel *>("imgNodeNumberChange")->isHidden());
    EXPECT_EQ(window->findChild<QLabel *>("imgNodeNumberChange")->toolTip(),
              "Node 4 will become Node 2 after download");
    window->SetTarget(2);
    EXPECT_TRUE(window->findChild<QLabel *>("imgNodeNumberChange")->isHidden());

    // Cancelling the dialog keeps the selection.
    fileToChoose.clear();
    window->cmdFile->click();
    EXPECT_EQ(window->lblFile->text(), QDir::toNativeSeparators(designs + "/Demo_Node 2.bin"));
}

TEST_F(FileChoice, ChecksBeforeADownload)
{
    load();
    // Nothing chosen yet.
    prompts.answer(PromptAnswer::Ok);
    window->cmdDownload->click();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "The file you have chosen cannot be found.  It may have been renamed, moved, or "
                                     "deleted.  Please re-select the desired file.");
    EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Exclamation);

    fileToChoose = designs + "/Demo_Node 1.bin";
    window->cmdFile->click();

    // The file changed after it was chosen: the user is told, and Cancel stops.
    QFile f(fileToChoose);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    f.close();
    prompts.answer(PromptAnswer::Cancel);
    window->cmdDownload->click();
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[1].text, "The file you have chosen to download has been modified since you have selected "
                                     "it.  The newer version of the file will be used.");
    EXPECT_EQ(prompts.boxes[1].buttons, PromptButtons::OkCancel);
    const int linesBefore = window->messages().count();

    // OK reads it again and goes on; it asks once only.
    prompts.answer(PromptAnswer::Ok);
    window->cmdDownload->click();
    window->cmdDownload->click();
    EXPECT_EQ(prompts.boxes.size(), 3u);
    EXPECT_NE(window->messages().count(), linesBefore);

    // A bootloader file asks whether the node should first be connected one-on-one.
    fileToChoose = designs + "/Titan Bootloader.bin";
    window->mnuOptionsForceUpdateBB->trigger();
    EXPECT_EQ(fileDialogs.last()[2], "ORBIX Bootloader files (*Bootloader*.bin)|*Bootloader*.bin");
    prompts.answer(PromptAnswer::Yes);
    prompts.answer(PromptAnswer::Cancel);
    const auto before = prompts.boxes.size();
    window->cmdDownload->click();
    ASSERT_EQ(prompts.boxes.size(), before + 2);
    EXPECT_TRUE(prompts.boxes[before].text.startsWith("You have selected a bootloader file.\n\nIt is not recommended"));
    EXPECT_EQ(prompts.boxes[before].buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompts.boxes[before + 1].text, "Click OK after the target node has been connected one-on-one.");
}

TEST_F(FileChoice, NodeOsDialogFromTheMainWindow)
{
    load();
    onNextModal([](QWidget *w) {
        ASSERT_EQ(w->objectName(), "frmOSFiles");
        saveScreenshot(w, "node-os-versions");
        w->close();
    });
    QTest::keyClick(window->cmdDownload, Qt::Key_F9);
    EXPECT_EQ(QDir::cleanPath(window->settings().nodeOSFolder), QDir::cleanPath(designs))
        << "the folder the dialog searched is kept in the settings";
    EXPECT_EQ(loadDownloadSettings(window->files().settingsFile).nodeOSFolder, window->settings().nodeOSFolder);
    // The sample system's Lumen III is listed, so its default settings item is offered.
    EXPECT_TRUE(window->mnuOptionsNodeSettings[7]->isVisible());
    EXPECT_EQ(window->mnuOptionsNodeSettings[7]->text(), "Lumen III default settings...");
}

TEST_F(FileChoice, SampleSystemStartsQuietlyAgain)
{
    load();
    window.reset();
    prompts.strict = false;
    load();
    for (const auto &box : prompts.boxes)
        ADD_FAILURE() << "box at the second start: " << box.text.toStdString();
}
