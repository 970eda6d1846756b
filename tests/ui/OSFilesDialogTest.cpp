/*
 * Tests for the Node OS files dialog and its model against a real store on disk. The fixture
 * builds a temporary tree with data, designs, lib and other folders, writes OS images with
 * `mkfile::Build`, and loads a `NodeOSStore` from the data folder. It then opens `frmOSFiles` with
 * hooks that answer file and folder dialogs from queues and record every request. Prompts are
 * scripted through `ScriptedPrompts`, so each test queues its answers before the click that raises
 * a box. `loadStore` must run before `openDialog`, which dereferences the store.
 */
#include "UiFixture.h"

#include "MkFile.h"
#include "files/FileFixtures.h"
#include "files/NodeOSStore.h"
#include "files/OSFilesDialogModel.h"
#include "files/OrdinaryUser.h"
#include "files/StoreFile.h"
#include "ui/frmOSFiles.h"

#include "buildconfig.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <deque>

using namespace orbix;
using namespace orbix::test;

namespace {

// `cleanPath` collapses doubled separators and drops the trailing slash, so `folder("designs")`
// (".../designs/") compares equal to the label text ".../designs", shown with the platform's
// separators.
QString Native(const QString &folder)
{
    return QDir::toNativeSeparators(QDir::cleanPath(folder));
}

// The fixture gives each test an empty temporary tree, a fresh store on request, and queued
// answers for every dialog the code under test may open.
class OSFilesDialog : public testing::Test {
protected:
    void SetUp() override
    {
        // The widget application must exist before any dialog is built; the later assertion stops
        // the test if the temporary folder could not be made.
        ensureWidgetApp();
        ASSERT_TRUE(root.isValid());
        for (const char *f : {"data", "designs", "lib", "other"})
            QDir(root.path()).mkpath(f);
        // Both cached folders keep their trailing slash so a file name can be appended directly,
        // as in `lib + "oxlu2.bin"`.
        designs = folder("designs");
        lib = folder("lib");
    }

    // Returns the subfolder path with a trailing "/", for example "<root>/lib/"; the folder need
    // not exist, which the "gone" and "nowhere" cases rely on.
    QString folder(const QString &name) const { return QDir(root.path()).filePath(name) + "/"; }

    void writeOS(const QString &path, int type, int major, int minor) const
    {
        // Writes a built OS image whose header carries the node type and version; `writeOS(path,
        // 7, 4, 3)` later shows in the dialog as "version 4.03".
        writeAll(path, mkfile::Build(OSSpec(type, major, minor)).bytes);
    }

    // The store as the main window has it after start: loaded from the data folder.
    void loadStore(bool beta = false)
    {
        // Replaces any earlier store. The config uses the data folder for the store file, the
        // designs folder in both folder slots, the beta flag and a label string.
        store = std::make_unique<NodeOSStore>(
            prompts, NodeOSStoreConfig{folder("data"), designs, designs, beta, QStringLiteral("ORBIX test")});
        // Strict mode is switched off only around `load` and then restored. The recorded boxes are
        // cleared, so every test starts with an empty box list whatever `load` reported.
        const bool strict = prompts.strict;
        prompts.strict = false; // a missing-files box at start is not the point of these tests
        store->load();
        prompts.boxes.clear();
        prompts.strict = strict;
    }

    // The hooks stand in for the system file and folder dialogs. Each call records its request and
    // returns the next queued answer. An empty queue fails the test and returns an empty string,
    // which the dialog treats like a cancelled dialog (the tests queue `QString()` for that).
    std::unique_ptr<frmOSFiles> openDialog(const QString &osFolder = {})
    {
        OSFilesDialogHooks hooks;
        hooks.chooseFile = [this](const FileDialogRequest &r) {
            fileRequests.push_back(r);
            if (files.empty()) {
                ADD_FAILURE() << "unexpected file dialog " << r.title.toStdString();
                return QString();
            }
            const QString answer = files.front();
            files.pop_front();
            return answer;
        };
        hooks.chooseFolder = [this](const QString &prompt, const QString &start) {
            folderRequests.push_back({prompt, start});
            if (folders.empty()) {
                ADD_FAILURE() << "unexpected folder dialog";
                return QString();
            }
            const QString answer = folders.front();
            folders.pop_front();
            return answer;
        };
        // `osFolder` is the folder handed to the dialog; empty means the dialog starts from the
        // store's default design folder, as the first test checks.
        return std::make_unique<frmOSFiles>(*store, osFolder, prompts, nullptr, hooks);
    }

    // Reads back what the store last wrote, so tests can check persistence apart from the
    // in-memory entries; nullopt when the file cannot be opened.
    std::optional<StoreFileData> storedFile() const
    {
        QFile f(store->storePath());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return ParseStoreFile(f.readAll());
    }

    // A row counts as shown only when its label exists and is visible; codes with no label at all
    // give a null pointer and count as not shown.
    static bool rowShown(frmOSFiles &dlg, int code) { return dlg.lblFiles(code) && !dlg.lblFiles(code)->isHidden(); }

    // Removed with its contents when the fixture is destroyed, so each test's files vanish with
    // it.
    QTemporaryDir root;
    QString designs, lib;
    ScriptedPrompts prompts;
    std::unique_ptr<NodeOSStore> store;
    // Requests pile up for the whole test unless a test clears them, as the browse test does
    // before each click.
    std::vector<FileDialogRequest> fileRequests;
    // Answers are taken from the front, one per dialog, so a test can queue several in call order.
    std::deque<QString> files;
    std::vector<std::pair<QString, QString>> folderRequests;
    std::deque<QString> folders;
};

} // namespace

TEST_F(OSFilesDialog, RowsShowEachListedTypeWithItsVersionOrMissingInRed)
{
    // Type 7 and type 1 get valid files in the designs folder; type 0 gets none, which gives the
    // red "no OS file found" row checked below.
    writeOS(designs + "ox7231v2.bin", 7, 4, 3);
    writeOS(designs + "oxlu.bin", 1, 2, 5);
    loadStore();
    auto dlg = openDialog();
    saveScreenshot(dlg.get(), "os-files-dialog");

    EXPECT_EQ(dlg->windowTitle(), "Node OS Versions");
    EXPECT_EQ(dlg->lblPath->text(), Native(designs)) << "starts in the default design folder";
    EXPECT_EQ(dlg->lblFiles(7)->text(), "Lumen III: ");
    EXPECT_EQ(dlg->lblVersions(7)->text(), "version 4.03");
    EXPECT_EQ(dlg->lblFiles(7)->toolTip(), Native(designs + "ox7231v2.bin"));
    EXPECT_EQ(dlg->cmdBrowse(7)->toolTip(), "Choose a different OS File for Lumen III Nodes");
    EXPECT_EQ(dlg->lblVersions(1)->text(), "version 2.05");
    // Only missing files are drawn in red; a valid file keeps the normal text colour.
    EXPECT_NE(dlg->lblVersions(1)->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    EXPECT_EQ(dlg->lblFiles(0)->text(), "Titan: ");
    EXPECT_EQ(dlg->lblVersions(0)->text(), "no OS file found");
    EXPECT_EQ(dlg->lblVersions(0)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // A missing file gets no tooltip, and the labels are plain text so file names and paths are
    // never read as markup.
    EXPECT_EQ(dlg->lblFiles(0)->toolTip(), "");
    EXPECT_EQ(dlg->lblFiles(0)->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg->lblPath->textFormat(), Qt::PlainText);

    // Types that run another type's OS, types without an OS of their own, unknown codes and the
    // types still in development have no row.
    for (int code : {4, 6, 8, 9, 12, 18, 20, 21})
        EXPECT_FALSE(rowShown(*dlg, code)) << code;
    for (int code : {0, 1, 2, 3, 5, 7, 10, 11, 13, 14, 15, 16, 17, 19, 22})
        EXPECT_TRUE(rowShown(*dlg, code)) << code;
    EXPECT_TRUE(dlg->cmdDone->isDefault());
    // Opening the dialog alone marks no type as changed, across all 23 known codes.
    for (int code = 0; code <= 22; ++code)
        EXPECT_FALSE(dlg->OSFileChanged(code));

    // Reloading with the beta flag adds code 20, which the non-beta list above left without a row.
    loadStore(true);
    EXPECT_TRUE(rowShown(*openDialog(), 20)) << "a beta build lists Titan-LX2";
}

// The browse dialog's filter depends on the entry. A missing file asks for any "ox*.bin". A valid
// file narrows the filter to its own stem, so "ox7231v2.bin" gives "ox7231v2*.bin". The start
// folder falls back from the entry's folder to the dialog's folder, and then to the program's
// folder.
TEST_F(OSFilesDialog, BrowseFilterAndStartFolder)
{
    writeOS(designs + "ox7231v2.bin", 7, 4, 3);
    const QString gone = folder("gone");
    struct Case {
        const char *what;
        int type;
        QString entryFolder; // empty: as loaded
        QString osFolder;
        QString filter;
        QString start;
    };
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath());
    const std::vector<Case> cases = {
        {"missing file: any OS file, in the entry's folder",
         0,
         {},
         {},
         "OS Files (ox*.bin)|ox*.bin",
         QDir::cleanPath(designs)},
        {"valid file: files named like it",
         7,
         {},
         {},
         "Lumen III OS Files (ox7231v2*.bin)|ox7231v2*.bin",
         QDir::cleanPath(designs)},
        {"entry folder gone: the dialog's folder", 0, gone, lib, "OS Files (ox*.bin)|ox*.bin", QDir::cleanPath(lib)},
        {"both gone: the program's folder", 0, gone, gone, "OS Files (ox*.bin)|ox*.bin", program},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadStore();
        if (!c.entryFolder.isEmpty())
            store->entry(c.type).folder = c.entryFolder;
        const NodeOSEntry before = store->entry(c.type);
        auto dlg = openDialog(c.osFolder);
        fileRequests.clear();
        // A cancelled file dialog must leave the entry, the boxes and the changed flag untouched.
        files = {QString()}; // cancelled
        dlg->cmdBrowse(c.type)->click();
        ASSERT_EQ(fileRequests.size(), 1u);
        EXPECT_EQ(fileRequests[0].title, "Select Node OS File");
        EXPECT_EQ(fileRequests[0].filter, c.filter);
        EXPECT_EQ(fileRequests[0].startFolder, c.start);
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_EQ(store->entry(c.type).path(), before.path());
        EXPECT_FALSE(dlg->OSFileChanged(c.type));
    }
}

// A file chosen for a type also serves a type that shares its OS (4 with 1, 9 with 0). The sharer
// gets the same file only when it has no entry of its own; an assigned sharer keeps its path. In
// both cases the sharer counts as changed.
TEST_F(OSFilesDialog, BrowsedFileServesTheTypeAndItsSharersWithoutAnEntry)
{
    struct Case {
        int type;
        int sharer;
        bool sharerInUse;
        int fileType;
        QString fileName;
    };
    const std::vector<Case> cases = {
        {1, 4, false, 1, "oxlu_v3.bin"}, // Monochrome Lumen II gets the Lumen OS too
        {1, 4, true, 1, "oxlu_v3.bin"},  // ... but keeps an entry of its own
        {0, 9, false, 0, "oxti_new.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName.toStdString() + (c.sharerInUse ? " sharer in use" : " sharer unassigned"));
        writeOS(lib + c.fileName, c.fileType, 3, 1);
        loadStore();
        // A default `NodeOSEntry` stands for an unassigned sharer.
        if (!c.sharerInUse)
            store->entry(c.sharer) = NodeOSEntry{};
        const NodeOSEntry sharerBefore = store->entry(c.sharer);
        auto dlg = openDialog();
        files = {lib + c.fileName};
        dlg->cmdBrowse(c.type)->click();

        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_TRUE(store->entry(c.type).valid);
        EXPECT_EQ(store->entry(c.type).path(), lib + c.fileName);
        EXPECT_EQ(dlg->lblVersions(c.type)->text(), "version 3.01");
        EXPECT_EQ(dlg->lblFiles(c.type)->toolTip(), Native(lib + c.fileName));
        // Once a valid file is set, the browse tooltip names the file instead of the node type.
        EXPECT_EQ(dlg->cmdBrowse(c.type)->toolTip(), "Choose a different " + c.fileName);
        // The "dirty" tag on the browse button marks the row as changed in this session.
        EXPECT_EQ(dlg->cmdBrowse(c.type)->property("tag").toString(), "dirty");
        EXPECT_TRUE(dlg->OSFileChanged(c.type));
        EXPECT_TRUE(dlg->OSFileChanged(c.sharer)) << "the sharer runs the family's OS";
        EXPECT_FALSE(dlg->OSFileChanged(7));
        EXPECT_EQ(dlg->lblPath->text(), Native(lib)) << "the dialog follows the chosen folder";
        EXPECT_EQ(dlg->currentFolder(), Native(lib));

        const NodeOSEntry &sharer = store->entry(c.sharer);
        if (c.sharerInUse) {
            EXPECT_EQ(sharer.path(), sharerBefore.path());
        } else {
            EXPECT_EQ(sharer.nodeType, c.sharer);
            EXPECT_TRUE(sharer.valid);
            EXPECT_EQ(sharer.path(), lib + c.fileName);
        }
        const auto saved = storedFile();
        ASSERT_TRUE(saved);
        // The choice is written to the store file right away, with folder and file name kept
        // apart.
        EXPECT_EQ(saved->files[std::size_t(c.type)].folder, lib);
        EXPECT_EQ(saved->files[std::size_t(c.type)].fileName, c.fileName);
        // The first two cases share a file name, so each case removes its file and writes it
        // fresh.
        QFile::remove(lib + c.fileName);
    }
}

// The chosen file is broken, but `oxlu2.bin` in the same folder is a valid Lumen OS. The dialog
// takes that file instead and reports both names and its version in one information box.
TEST_F(OSFilesDialog, UnusableChoiceTakesAValidFileBesideItAndSaysSo)
{
    writeAll(lib + "oxlu_broken.bin", "this is not a Node OS file");
    writeOS(lib + "oxlu2.bin", 1, 2, 7);
    loadStore();
    auto dlg = openDialog();
    files = {lib + "oxlu_broken.bin"};
    prompts.answer(PromptAnswer::Ok);
    dlg->cmdBrowse(1)->click();

    ASSERT_EQ(prompts.boxes.size(), 1u);
    const MessageBoxRequest &box = prompts.boxes[0];
    EXPECT_EQ(box.text, "The file you have chosen (oxlu_broken.bin) is not a valid ORBIX OS File for Lumen nodes.  "
                        "However, another valid file was found in the same folder.\n\nThe following valid OS file has "
                        "been automatically chosen: oxlu2.bin (version 2.07)");
    EXPECT_EQ(box.title, ORBIX_PRODUCT_NAME);
    EXPECT_EQ(box.icon, PromptIcon::Information);
    EXPECT_EQ(store->entry(1).path(), lib + "oxlu2.bin");
    EXPECT_EQ(dlg->lblVersions(1)->text(), "version 2.07");
    EXPECT_TRUE(dlg->OSFileChanged(1));
}

// Every case ends with one critical box and no change to the entry, the row, the changed flag or
// the saved store file.
TEST_F(OSFilesDialog, InvalidChoiceChangesNothing)
{
    struct Case {
        const char *what;
        QString chosen;
        std::function<void()> prepare;
    };
    const QString other = folder("other");
    const std::vector<Case> cases = {
        {"not an OS file", other + "notes.bin", [&] { writeAll(other + "notes.bin", "hello"); }},
        {"another type's OS", other + "ox7231.bin", [&] { writeOS(other + "ox7231.bin", 7, 4, 0); }},
        // A usable file elsewhere (here in the default design folder) is not "in the same folder".
        {"usable file only in another folder", other + "oxlu_bad.bin",
         [&] {
             writeAll(other + "oxlu_bad.bin", "broken");
             // A valid Lumen file is placed in the designs folder, not beside the chosen file, so
             // it must not be picked up.
             writeOS(designs + "oxlu_elsewhere.bin", 1, 2, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        loadStore();
        // The entry is pointed at lib, where no Lumen file exists, and marked invalid, so the row
        // shows "no OS file found" before and after the click.
        store->entry(1).folder = lib; // the Lumen entry names a file that is not there
        store->entry(1).valid = false;
        const NodeOSEntry before = store->entry(1);
        // Snapshot of the saved store taken before the dialog opens, to prove the failed choice
        // wrote nothing.
        const std::optional<StoreFileData> savedBefore = storedFile();
        prompts.boxes.clear();
        auto dlg = openDialog();
        files = {c.chosen};
        prompts.answer(PromptAnswer::Ok);
        dlg->cmdBrowse(1)->click();

        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, "The file you have chosen is not a valid Lumen Node OS file.");
        EXPECT_EQ(prompts.boxes[0].title, ORBIX_PRODUCT_NAME);
        EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Critical);
        EXPECT_EQ(store->entry(1).path(), before.path());
        EXPECT_FALSE(store->entry(1).valid);
        EXPECT_EQ(dlg->lblVersions(1)->text(), "no OS file found");
        EXPECT_FALSE(dlg->OSFileChanged(1));
        EXPECT_NE(dlg->cmdBrowse(1)->property("tag").toString(), "dirty");
        ASSERT_TRUE(savedBefore && storedFile());
        EXPECT_EQ(storedFile()->files[1].fileName, savedBefore->files[1].fileName);
        // Cleanup keeps files from one case from being found by the next: the other folder is
        // emptied and remade, and the stray designs file is removed.
        QDir(other).removeRecursively();
        QDir().mkpath(other);
        QFile::remove(designs + "oxlu_elsewhere.bin");
    }
}

TEST_F(OSFilesDialog, AddFile)
{
    // Four files cover each outcome of adding: a replacement for type 7 in a newer version, an
    // unknown type 30, and a file that is not an OS image.
    writeOS(designs + "ox7231.bin", 7, 4, 0);
    writeOS(lib + "ox7231v5.bin", 7, 5, 2);
    writeOS(lib + "oxmx.bin", 30, 1, 0);
    writeAll(lib + "junk.bin", "junk");
    loadStore();
    auto dlg = openDialog();
    // The dialog is shown and made active so the focus check after adding is meaningful.
    dlg->show();
    QApplication::setActiveWindow(dlg.get());

    // Replacing the Lumen III file: the store asks first; Cancel keeps the old one.
    files = {lib + "ox7231v5.bin"};
    // Cancel in the store's OkCancel question keeps the old file and raises no further error box.
    prompts.answer(PromptAnswer::Cancel);
    dlg->cmdAdd->click();
    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_EQ(fileRequests[0].title, "Select Node OS File to Add");
    EXPECT_EQ(fileRequests[0].filter, "All Node OS Files (*.bin)|*.bin");
    EXPECT_EQ(fileRequests[0].startFolder, QDir::cleanPath(designs));
    ASSERT_EQ(prompts.boxes.size(), 1u) << "a cancelled replacement is not an error";
    EXPECT_EQ(prompts.boxes[0].buttons, PromptButtons::OkCancel);
    EXPECT_EQ(store->entry(7).fileName, "ox7231.bin");
    EXPECT_FALSE(dlg->OSFileChanged(7));

    files = {lib + "ox7231v5.bin"};
    prompts.answer(PromptAnswer::Ok);
    // A real mouse click this time, after which focus must move to the Done button.
    QTest::mouseClick(dlg->cmdAdd, Qt::LeftButton);
    EXPECT_EQ(store->entry(7).path(), lib + "ox7231v5.bin");
    EXPECT_EQ(dlg->lblVersions(7)->text(), "version 5.02");
    EXPECT_EQ(dlg->cmdBrowse(7)->property("tag").toString(), "dirty");
    // Type 12 counts as changed because it runs the replaced type 7 OS.
    EXPECT_TRUE(dlg->OSFileChanged(12)) << "Lumen III Touch runs the Lumen III OS";
    EXPECT_EQ(QApplication::focusWidget(), dlg->cmdDone);

    // Not an OS file: the store's explanation in an error box.
    prompts.boxes.clear();
    files = {lib + "junk.bin"};
    prompts.answer(PromptAnswer::Ok);
    dlg->cmdAdd->click();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, "Add New Node OS File");
    EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Critical);
    // Only the start of the text is fixed; the store's own explanation follows it.
    EXPECT_TRUE(prompts.boxes[0].text.startsWith("The file \"" + lib + "junk.bin\" is not a valid OS Binary file."))
        << prompts.boxes[0].text.toStdString();

    // A node type this program does not know gets its name from the user and a row.
    prompts.boxes.clear();
    files = {lib + "oxmx.bin"};
    // Type 30 is not a known type, so the user is asked for a name and that name labels the new
    // row.
    prompts.input(QStringLiteral("Titan-MX"));
    dlg->cmdAdd->click();
    EXPECT_TRUE(prompts.boxes.empty());
    ASSERT_TRUE(rowShown(*dlg, 30));
    EXPECT_EQ(dlg->lblFiles(30)->text(), "Titan-MX: ");
    EXPECT_EQ(dlg->lblVersions(30)->text(), "version 1.00");
    EXPECT_TRUE(dlg->OSFileChanged(30));
    // The new row is placed below the last known code, 22, so rows stay sorted by code.
    EXPECT_EQ(dlg->lblFiles(30)->y() > dlg->lblFiles(22)->y(), true) << "rows stay in code order";

    // Cancelling the file dialog does nothing.
    prompts.boxes.clear();
    files = {QString()};
    dlg->cmdAdd->click();
    EXPECT_TRUE(prompts.boxes.empty());
}

// An empty or all-blank answer and a cancelled input box all keep the old name "Lumen"; only a
// real name is taken, shown in the row and saved.
TEST_F(OSFilesDialog, RenameFromTheContextMenu)
{
    struct Case {
        std::optional<QString> answer;
        QString name;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Lumen Classic"), "Lumen Classic"},
        {QStringLiteral(""), "Lumen"}, // an empty answer keeps the name
        {QStringLiteral("   "), "Lumen"},
        {std::nullopt, "Lumen"}, // cancelled
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer ? c.answer->toStdString() : "cancelled");
        // Removing the store file before each load makes every case start from the default name,
        // since a rename is saved.
        QFile::remove(folder("data") + NodeOSStore::FileName);
        loadStore();
        auto dlg = openDialog();
        // Emitting the label's signal directly opens the context menu; its tag records the row
        // code the menu was opened for.
        emit dlg->lblFiles(1)->customContextMenuRequested(QPoint(2, 2));
        EXPECT_TRUE(dlg->mnuContext->isVisible());
        EXPECT_EQ(dlg->mnuContext->property("tag").toInt(), 1);
        // The menu is hidden before the action is triggered, so the rename runs with the menu
        // closed.
        dlg->mnuContext->hide();
        // The scripted input answer; nullopt plays a cancelled input box.
        prompts.input(c.answer);
        dlg->mnuContextRename->trigger();

        ASSERT_EQ(prompts.inputBoxes.size(), 1u);
        EXPECT_EQ(prompts.inputBoxes[0].title, "Change Node Type Name");
        EXPECT_EQ(prompts.inputBoxes[0].prompt, "Please enter a new name for this Node Type");
        EXPECT_EQ(prompts.inputBoxes[0].defaultText, "Lumen");
        prompts.inputBoxes.clear();
        EXPECT_EQ(store->types().name(1), c.name);
        EXPECT_EQ(dlg->lblFiles(1)->text(), c.name + ": ");
        EXPECT_EQ(dlg->cmdBrowse(1)->toolTip(), "Choose a different OS File for " + c.name + " Nodes");
        EXPECT_EQ(storedFile()->names[1], c.name) << "the name survives the run";
    }
}

TEST_F(OSFilesDialog, ChangeFolderSearchesItForMissingFiles)
{
    writeOS(lib + "oxti.bin", 0, 6, 2);
    loadStore();
    auto dlg = openDialog();

    // A folder that does not exist, and a cancelled dialog, change nothing.
    for (const QString &answer : {folder("nowhere"), QString()}) {
        folders = {answer};
        dlg->cmdChangePath->click();
        EXPECT_EQ(dlg->lblPath->text(), Native(designs));
        EXPECT_EQ(store->config().defaultDesignFolder, designs);
        EXPECT_EQ(dlg->lblVersions(0)->text(), "no OS file found");
    }
    ASSERT_EQ(folderRequests.size(), 2u);
    EXPECT_EQ(folderRequests[0].first, "Please select a folder in which to find Node OS Files.");
    // The folder dialog starts at the current folder, shown with the platform's separators.
    EXPECT_EQ(folderRequests[0].second, Native(designs));

    // The answer carries surrounding blanks and a trailing separator. The dialog must trim and
    // clean it before taking it as the new folder.
    folders = {"  " + QDir::toNativeSeparators(lib) + "  "}; // blanks and a trailing separator
    dlg->cmdChangePath->click();
    EXPECT_EQ(dlg->lblPath->text(), Native(lib));
    EXPECT_EQ(QDir::cleanPath(store->config().defaultDesignFolder), QDir::cleanPath(lib));
    EXPECT_TRUE(store->entry(0).valid);
    EXPECT_EQ(store->entry(0).path(), lib + "oxti.bin");
    EXPECT_EQ(dlg->lblVersions(0)->text(), "version 6.02");
    // Choosing the folder fills the missing type 0 entry from it and also marks type 9, which runs
    // type 0's OS. Type 1, which already had its file, stays unchanged.
    EXPECT_TRUE(dlg->OSFileChanged(0));
    EXPECT_TRUE(dlg->OSFileChanged(9));
    EXPECT_FALSE(dlg->OSFileChanged(1));
    EXPECT_EQ(storedFile()->files[0].fileName, "oxti.bin");
    EXPECT_TRUE(prompts.boxes.empty());
}

// Text of the question asked before a read-only store file is made writable; shared by both
// read-only tests.
const QString ReadOnlyQuestion =
    "Your Node OS configurations will not be restored the next time you run this Downloader program.  This is because "
    "the file in which these configurations are stored is marked as a 'Read-Only' file.\n\nWould you like the "
    "configuration file to no longer be Read-Only?";
// Tail that ends every "not saved" box, after the store file's path.
const QString NotRestored =
    "\n\nYour changes apply until you close this Downloader program, but they will not be restored the next time you "
    "run it.";

// The owner's read-only store file is never replaced without the question, whoever the owner is
// (the superuser may write any file, yet the mark holds for it too).
TEST_F(OSFilesDialog, ReadOnlyStoreFileIsReplacedOnlyAfterTheQuestion)
{
    // All read bits and no write bit; `writable` looks only at the owner's write bit.
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto writable = [](const QString &path) { return bool(QFile::permissions(path) & QFileDevice::WriteOwner); };
    writeOS(lib + "ox7030.bin", 10, 1, 4);

    // Runs No first, then Yes. Each pass restores the write bit at the end, so the next pass can
    // remove and recreate the store file.
    for (PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Yes}) {
        SCOPED_TRACE(answer == PromptAnswer::Yes ? "Yes" : "No");
        QFile::remove(folder("data") + NodeOSStore::FileName);
        loadStore();
        const QString path = store->storePath();
        ASSERT_TRUE(QFile::setPermissions(path, readOnly));
        // Kept to prove that answering No leaves the file byte for byte as it was.
        const QByteArray before = readAll(path);
        auto dlg = openDialog();
        EXPECT_EQ(dlg->lblCmdDone->text(), "Changes are saved as you make them.");
        files = {lib + "ox7030.bin"};
        prompts.answer(answer);
        dlg->cmdBrowse(10)->click();

        ASSERT_EQ(prompts.boxes.size(), 1u);
        const MessageBoxRequest &box = prompts.boxes[0];
        EXPECT_EQ(box.title, "Read-Only Configuration File");
        EXPECT_EQ(box.text, ReadOnlyQuestion);
        EXPECT_EQ(box.buttons, PromptButtons::YesNo);
        EXPECT_EQ(box.icon, PromptIcon::Question);
        // Either answer keeps the new choice in memory; only Yes removes the read-only mark and
        // writes the file.
        EXPECT_EQ(store->entry(10).path(), lib + "ox7030.bin") << "the choice holds for this run";
        EXPECT_EQ(dlg->cmdBrowse(10)->property("tag").toString(), "dirty");
        if (answer == PromptAnswer::Yes) {
            EXPECT_TRUE(writable(path));
            ASSERT_TRUE(storedFile());
            EXPECT_EQ(storedFile()->files[10].fileName, "ox7030.bin") << "saved";
            EXPECT_EQ(dlg->lblCmdDone->text(), "Changes are saved as you make them.");
        } else {
            EXPECT_FALSE(writable(path));
            EXPECT_EQ(readAll(path), before) << "the file is left as it was";
            EXPECT_EQ(dlg->lblCmdDone->text(), "Changes could not be saved: they apply until you close Downloader.");
            EXPECT_EQ(dlg->lblCmdDone->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        }
        prompts.boxes.clear();
        // Gives the owner write access back so the next pass and the temporary folder's removal
        // can delete the file.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    }
}

// What an ordinary user meets with a store file that cannot be written: the question when the
// file is marked read-only, and in every case a plain word when the change was not saved.
TEST_F(OSFilesDialog, StoreThatCannotBeWrittenIsSaidSo)
{
    writeOS(lib + "ox7030.bin", 10, 1, 4);
    const QString data = folder("data");
    const QString path = data + NodeOSStore::FileName;
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Read and execute for everyone plus owner write, so the data folder can be entered and files
    // created in it; it is restored before each case and after each check.
    const QFileDevice::Permissions openFolder =
        readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::WriteOwner;
    struct Case {
        const char *what;
        bool fileReadOnly; // the question comes first
        bool folderReadOnly;
        bool othersFile; // the store file belongs to another user
        PromptAnswer answer;
        QString failureTitle; // the box that says the change was not saved; empty: none
        QString failure;      // its text up to the system's reason
    };
    const QString product = ORBIX_PRODUCT_NAME;
    const QString readOnlyTitle = "Read-Only Configuration File";
    const std::vector<Case> cases = {
        {"own file, answered No", true, false, false, PromptAnswer::No, {}, {}},
        {"read-only file in a read-only folder, answered Yes", true, true, false, PromptAnswer::Yes, product,
         "Your Node OS configurations could not be saved: "},
        {"writable file in a read-only folder", false, true, false, PromptAnswer::Ok, product,
         "Your Node OS configurations could not be saved: "},
        {"another user's file, answered Yes", true, false, true, PromptAnswer::Yes, readOnlyTitle,
         "The configuration file could not be made writable: "},
        {"another user's file that only its owner may write", false, false, true, PromptAnswer::Ok, product,
         "Your Node OS configurations could not be saved: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the superuser can give the store file to another user (the suite runs as root in CI).
        if (c.othersFile && !RunningAsRoot())
            continue;
        QFile::setPermissions(data, openFolder);
        QFile::remove(path);
        loadStore();
        const QByteArray before = readAll(path);
        // Hands the whole temporary tree to an ordinary user, so that user owns the store file
        // unless a case gives it back to the superuser.
        ASSERT_TRUE(GiveToOrdinaryUser(root.path()));
        if (c.othersFile) {
            // User and group 0 make the superuser the file's owner, so the ordinary user is not
            // the owner.
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, 0), 0);
        }
        if (c.fileReadOnly) {
            ASSERT_TRUE(QFile::setPermissions(path, readOnly));
        }
        if (c.folderReadOnly) {
            // The owner keeps execute on the folder, so the file inside can still be reached while
            // nothing can be created there.
            ASSERT_TRUE(QFile::setPermissions(data, readOnly | QFileDevice::ExeOwner));
        }

        // The model is driven as the ordinary user. Its results and every box title and text are
        // joined into one byte string with the U+001F separator, then split back apart below.
        const std::optional<QByteArray> result = RunAsOrdinaryUser([&] {
            prompts.strict = false;
            prompts.answer(c.answer);
            // The model is used without the dialog; `browseChosen` takes the path directly, so no
            // file-dialog hook is needed.
            OSFilesDialogModel model(*store, prompts, {}, {});
            const bool changed = model.browseChosen(10, lib + "ox7030.bin");
            QStringList out{changed ? "changed" : "unchanged", model.changesSaved() ? "saved" : "not saved",
                            model.savedCaption()};
            for (const MessageBoxRequest &box : prompts.boxes)
                out << box.title << box.text;
            return out.join(QChar(0x1F)).toUtf8();
        });
        // Folder permissions are restored before any assertion can end the case early.
        QFile::setPermissions(data, openFolder);
        ASSERT_TRUE(result) << "the check as an ordinary user did not run";
        const QStringList out = QString::fromUtf8(*result).split(QChar(0x1F));
        ASSERT_GE(out.size(), 3);
        EXPECT_EQ(out[0], "changed") << "the choice holds for this run";
        EXPECT_EQ(out[1], "not saved");
        EXPECT_EQ(out[2], "Changes could not be saved: they apply until you close Downloader.");
        QStringList boxes = out.mid(3);
        // Each box adds two strings, a title and a text. A read-only file answered Yes that then
        // fails gives 2*(1+1)=4 strings; an own file answered No gives 2*(1+0)=2.
        ASSERT_EQ(boxes.size(), 2 * (int(c.fileReadOnly) + int(!c.failure.isEmpty())))
            << boxes.join(" | ").toStdString();
        if (c.fileReadOnly) {
            EXPECT_EQ(boxes.takeFirst(), readOnlyTitle);
            EXPECT_EQ(boxes.takeFirst(), ReadOnlyQuestion);
        }
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(boxes[0], c.failureTitle);
            const QString &text = boxes[1];
            const QString end = "\n\n" + QDir::toNativeSeparators(path) + NotRestored;
            EXPECT_TRUE(text.startsWith(c.failure)) << text.toStdString();
            EXPECT_TRUE(text.endsWith(end)) << text.toStdString();
            // The text must be longer than its fixed start and end together, so the system's
            // reason appears between them.
            EXPECT_GT(text.size(), c.failure.size() + end.size()) << "the system's reason is given";
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << "the file is left as it was";
    }
}

// Closing the window, pressing Escape and clicking Done all end the modal dialog with Accepted.
TEST_F(OSFilesDialog, CloseBoxAndEscEndLikeDone)
{
    loadStore();
    for (int way = 0; way < 3; ++way) {
        auto dlg = openDialog();
        // The callback runs once the dialog is running modally; `way` picks how it is ended, 0 to
        // 2 in turn.
        onNextModal([way](QWidget *modal) {
            auto *d = static_cast<frmOSFiles *>(modal);
            if (way == 0)
                d->close();
            else if (way == 1)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->cmdDone->click();
        });
        EXPECT_EQ(dlg->exec(), QDialog::Accepted) << way;
    }
}
