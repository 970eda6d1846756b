#include "UiFixture.h"

#include "files/FileDialogs.h"
#include "ui/FileDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using namespace orbix;
using namespace orbix::test;

class FileChoice : public SampleDesignsFixture {};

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

    // Another target: the node number will change with the download. The icon that says so
    // moves none of the controls below it.
    const auto placesBelow = [this] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QList<QRect> places;
        for (QWidget *w : std::initializer_list<QWidget *>{window->slTarget, window->chForceUpdateOS,
                                                           window->cmdDownload, window->lstMessages})
            places << QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        return places;
    };
    const QList<QRect> before = placesBelow();
    window->SetTarget(4);
    EXPECT_FALSE(window->findChild<QLabel *>("imgNodeNumberChange")->isHidden());
    EXPECT_EQ(window->findChild<QLabel *>("imgNodeNumberChange")->toolTip(),
              "Node 4 will become Node 2 after download");
    EXPECT_EQ(placesBelow(), before);
    window->SetTarget(2);
    EXPECT_TRUE(window->findChild<QLabel *>("imgNodeNumberChange")->isHidden());
    EXPECT_EQ(placesBelow(), before);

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
    EXPECT_EQ(prompts.boxes[0].text,
              "No Design file is chosen.  Please click File and choose the Design file to download.");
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

    // OK reads it again and goes on; it asks once only.
    prompts.answer(PromptAnswer::Ok);
    window->cmdDownload->click();
    window->cmdDownload->click();
    EXPECT_EQ(prompts.boxes.size(), 3u);
    EXPECT_EQ(window->messages().lines().first(), "Begin Download...") << "the download went on";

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

    // A type renamed by the user keeps an "&" of its name as a character, not an Alt letter.
    window->nodeOSStore()->types().setName(7, "Cab & Dash");
    onNextModal([](QWidget *w) { w->close(); });
    window->ShowOSFilesDialog();
    EXPECT_EQ(window->mnuOptionsNodeSettings[7]->text(), "Cab && Dash default settings...");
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

TEST_F(FileChoice, WindowNeverSmallerThanItsLayoutNeeds)
{
    load();
    // A Design deep in folders: its path wraps over several lines of the file description.
    QString deep = designs;
    for (int i = 0; i < 12; ++i)
        deep += QStringLiteral("/Vehicle programme folder %1").arg(i);
    ASSERT_TRUE(QDir().mkpath(deep));
    fileToChoose = deep + "/Demo_Node 1.bin";
    ASSERT_TRUE(QFile::copy(designs + "/Demo_Node 1.bin", fileToChoose));
    window->cmdFile->click();
    ASSERT_EQ(window->lblFile->text(), QDir::toNativeSeparators(fileToChoose));

    // The user makes the window as small as it goes.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    window->resize(1, 1);
    settle();
    saveScreenshot(window.get(), "main-window-smallest");

    EXPECT_GE(window->lblFile->height(), window->lblFile->heightForWidth(window->lblFile->width()))
        << "every line of the file description is shown";
    // Top to bottom, no control covers the next one, and each keeps its own minimum height.
    const auto inWindow = [this](QWidget *w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
    const QList<QWidget *> column = {window->cmdFile,     window->slPort,  window->slTarget,  window->cmdDownload,
                                     window->lstMessages, window->pbFrame, window->pbDownload};
    for (int i = 0; i + 1 < column.size(); ++i)
        EXPECT_LT(inWindow(column[i]).bottom(), inWindow(column[i + 1]).top())
            << column[i]->objectName().toStdString() << " overlaps " << column[i + 1]->objectName().toStdString();
    for (QWidget *w : column)
        EXPECT_GE(w->height(), w->minimumSizeHint().expandedTo(w->minimumSize()).height())
            << w->objectName().toStdString();
    EXPECT_LE(inWindow(window->pbDownload).bottom(), window->centralWidget()->geometry().bottom())
        << "the last progress bar stays inside the window";
}

TEST(FileDialogFilter, MatchesWholeNamesWithTheirBlanks)
{
    using namespace orbix::filedialog;
    struct Case {
        const QString &filter;
        const char *name;
        bool listed;
    };
    const Case cases[] = {
        // Designs: "{system}_Node {n}.bin".
        {DesignFilter, "Demo_Node 1.bin", true},
        {DesignFilter, "Cab_Node 12.bin", true},
        {DesignFilter, "_Node 1.bin", true},
        {DesignFilter, "DEMO_NODE 3.BIN", true},
        {DesignFilter, "My system_Node 7.bin", true},
        // Node OS files and bootloaders are not Designs.
        {DesignFilter, "oxti.bin", false},
        {DesignFilter, "ox7231.bin", false},
        {DesignFilter, "Titan Bootloader.bin", false},
        // Near misses: the blank and a character after it are part of the pattern.
        {DesignFilter, "Demo_Node.bin", false},
        {DesignFilter, "Demo_Node1.bin", false},
        {DesignFilter, "Demo_Node .bin", false},
        {DesignFilter, "Demo Node 1.bin", false},
        {DesignFilter, "Demo_Node 1.bin.bak", false},
        {DesignFilter, "Demo_Node 1.txt", false},
        {BootloaderFilter, "Titan Bootloader.bin", true},
        {BootloaderFilter, "Bootloader.bin", true},
        {BootloaderFilter, "Demo_Node 1.bin", false},
        {BootloaderFilter, "oxti.bin", false},
        {BootloaderFilter, "Titan Bootloader.bin.old", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchesFilter(c.filter, QString::fromUtf8(c.name)), c.listed)
            << c.name << " with " << c.filter.toStdString();

    EXPECT_EQ(FilterDescription(DesignFilter), "ORBIX Binaries (*Node X.bin)");
    EXPECT_EQ(FilterPatterns(DesignFilter), QStringList{"*_Node ?*.bin"}) << "the blank does not split the pattern";
    EXPECT_EQ(FilterPatterns("Files|a*.bin;b?.bin"), (QStringList{"a*.bin", "b?.bin"}));
    EXPECT_TRUE(MatchesFilter("Files|a*.bin;b?.bin", "b1.bin"));
    EXPECT_FALSE(MatchesFilter("Files|a*.bin;b?.bin", "b12.bin"));
}

// What the real dialog lists in the folder of the sample files.
class FileDialogListing : public FileChoice {
protected:
    QStringList listed(const QString &filter)
    {
        dialog = makeOpenFileDialog(nullptr, filedialog::Title, designs, filter);
        auto *proxy = dialog->proxyModel();
        auto *files = qobject_cast<QFileSystemModel *>(proxy->sourceModel());
        EXPECT_NE(files, nullptr);
        if (!files)
            return {};
        // The folder is read on the model's own thread; its rows are complete once the model
        // says the folder is loaded (the signal is queued, so it cannot have been missed yet).
        QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
        dialog->show();
        const auto designsLoaded = [&] {
            for (const auto &args : loaded)
                if (QDir(args.at(0).toString()) == QDir(designs))
                    return true;
            return false;
        };
        while (!designsLoaded() && loaded.wait(5000)) {
        }
        EXPECT_TRUE(designsLoaded());
        root = proxy->mapFromSource(files->index(designs));
        EXPECT_TRUE(root.isValid());
        QStringList names;
        for (int row = 0; row < proxy->rowCount(root); ++row)
            names << proxy->index(row, 0, root).data().toString();
        names.sort();
        return names;
    }
    std::unique_ptr<QFileDialog> dialog;
    QModelIndex root; // the sample folder in the dialog's listing
};

TEST_F(FileDialogListing, DesignDialogListsOnlyDesigns)
{
    EXPECT_EQ(listed(filedialog::DesignFilter),
              (QStringList{"Cab_Node 5.bin", "Demo_Node 1.bin", "Demo_Node 2.bin", "Demo_Node 3.bin", "Vehicle"}));
    EXPECT_EQ(dialog->windowTitle(), "Open ORBIX Binary File");
    // The format mark also begins a Windows icon; the type column must not say so.
    EXPECT_EQ(dialog->proxyModel()->index(0, 2, root).data().toString(), "ORBIX Binary File");
    auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentText(), "ORBIX Binaries (*Node X.bin)");
    saveScreenshot(dialog.get(), "design-file-dialog");
}

TEST_F(FileDialogListing, BootloaderDialogListsOnlyBootloaders)
{
    // The sample set's folder of the vehicle's Designs is listed too, as every folder is.
    EXPECT_EQ(listed(filedialog::BootloaderFilter), (QStringList{"Titan Bootloader.bin", "Vehicle"}));
}
