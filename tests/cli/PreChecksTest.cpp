// The checks before a download, the log header and the phase upkeep, each on its own.
#include "engine/DownloadPreChecks.h"
#include "files/FileInfo.h"
#include "files/PhaseTable.h"
#include "support/FileBytes.h"
#include "support/Recorders.h"
#include "support/Tables.h"

#include "buildconfig.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;
using namespace orbix::test;

namespace {

// Every box RunPreChecks shows is expected to carry this title, whatever its text.
const QString Title = QStringLiteral("ORBIX Downloader");

// Expected text, buttons and icon of one prompt, compared field by field with what ScriptedPrompts
// recorded.
struct Box {
    const char *text;
    PromptButtons buttons;
    PromptIcon icon;
};

const Box AlreadyRunningBox{"A download already seems to be in progress.  Please wait for the current download process "
                            "to complete.  If this is not the case, try closing this program and running it again.",
                            PromptButtons::Ok, PromptIcon::Exclamation};
const Box MissingBox{"The file you have chosen cannot be found.  It may have been renamed, moved, or deleted.  Please "
                     "re-select the desired file.",
                     PromptButtons::Ok, PromptIcon::Exclamation};
// Ok here leads to the reselect callback and Cancel to Declined, as the ChangedFile cases show.
const Box ModifiedBox{"The file you have chosen to download has been modified since you have selected it.  The newer "
                      "version of the file will be used.",
                      PromptButtons::OkCancel, PromptIcon::None};
// No lets the download go on with no further box; Yes is followed by OneOnOneBox.
const Box BootloaderBox{
    "You have selected a bootloader file.\n\nIt is not recommended that you download a bootloader file while the "
    "target "
    "node is in a live network.  If there is a problem during the download, you may have to ship the node back to "
    "Arvent to be reprogrammed.\n\nDo you need to take a moment to get the target node connected one-on-one?",
    PromptButtons::YesNo, PromptIcon::Exclamation};
const Box OneOnOneBox{"Click OK after the target node has been connected one-on-one.", PromptButtons::OkCancel,
                      PromptIcon::None};

// One scenario for RunPreChecks. The defaults describe an unchanged design file that exists with
// no download running, which must pass with no box and no reselect, so each case only names what
// differs.
struct PreCheckCase {
    const char *name;
    bool running = false;   // a download is already running
    bool fileExists = true; // the selected file is where it was chosen
    bool modified = false;  // ... and changed since
    int kind = KindDesign;  // what the selected file is
    std::vector<PromptAnswer> answers = {};
    bool reselectSucceeds = true;
    PreCheckResult want = PreCheckResult::Passed;
    std::vector<const Box *> boxes = {}; // the boxes shown, in order
    int reselects = 0;                   // times the file was selected again
};

void PrintTo(const PreCheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class PreChecks : public ::testing::TestWithParam<PreCheckCase> {};

TEST_P(PreChecks, AskAndStopAsTheBoxesSay)
{
    const PreCheckCase &c = GetParam();
    // The file name holds a space, and the file is written only when the case says it exists.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cab_Node 5.bin"));
    if (c.fileExists) {
        ASSERT_NO_FATAL_FAILURE(writeAll(path, "design"));
    }
    FileInfo file;
    file.path = path;
    file.kind = c.kind;
    // The selection time starts as the file's own modification time, so an unmodified case matches
    // it exactly.
    QDateTime selectedAt = QFileInfo(path).lastModified();
    // Moving the selection time 60 seconds back makes the file look changed since it was chosen: a
    // file stamped at T was selected at T minus 60 s.
    if (c.modified)
        selectedAt = selectedAt.addSecs(-60);

    ScriptedPrompts prompts;
    for (PromptAnswer a : c.answers)
        prompts.answer(a);
    int reselects = 0;
    PreCheckInput input;
    input.downloadRunning = c.running;
    // The lambda hands out a reference to the local FileInfo, which lives until the end of the
    // test, past the RunPreChecks call.
    input.selected = [&file]() -> const FileInfo & { return file; };
    input.selectedModified = selectedAt;
    // Counts each call and answers with the case's reselectSucceeds; the count is compared with
    // c.reselects below.
    input.reselect = [&] {
        ++reselects;
        return c.reselectSucceeds;
    };

    EXPECT_EQ(RunPreChecks(input, prompts), c.want);
    EXPECT_EQ(reselects, c.reselects);
    ASSERT_EQ(prompts.boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
        EXPECT_EQ(prompts.boxes[i].text, QString::fromUtf8(c.boxes[i]->text)) << i;
        EXPECT_EQ(prompts.boxes[i].title, Title);
        EXPECT_EQ(int(prompts.boxes[i].buttons), int(c.boxes[i]->buttons)) << i;
        EXPECT_EQ(int(prompts.boxes[i].icon), int(c.boxes[i]->icon)) << i;
        EXPECT_EQ(prompts.boxes[i].defaultButton, 1);
    }
    // A leftover answer means a box the case scripted for was never shown.
    EXPECT_TRUE(prompts.answers.empty()) << "unused answers";
}

using A = PromptAnswer;
// Traced: ChangedFileRefused answers Ok, the reselect runs once and returns false, so the result
// is FileRefused with no further box; ChangedBootloaderAsksBoth shows the changed-file box before
// the bootloader question, and its No ends with Passed.
const PreCheckCase preCheckCases[] = {
    {.name = "AlreadyRunning",
     .running = true,
     .answers = {A::Ok},
     .want = PreCheckResult::AlreadyRunning,
     .boxes = {&AlreadyRunningBox}},
    {.name = "FileGone",
     .fileExists = false,
     .answers = {A::Ok},
     .want = PreCheckResult::FileMissing,
     .boxes = {&MissingBox}},
    {.name = "UnchangedDesignGoesOn"},
    {.name = "ChangedFileCancelled",
     .modified = true,
     .answers = {A::Cancel},
     .want = PreCheckResult::Declined,
     .boxes = {&ModifiedBox}},
    {.name = "ChangedFileSelectedAgain", .modified = true, .answers = {A::Ok}, .boxes = {&ModifiedBox}, .reselects = 1},
    {.name = "ChangedFileRefused",
     .modified = true,
     .answers = {A::Ok},
     .reselectSucceeds = false,
     .want = PreCheckResult::FileRefused,
     .boxes = {&ModifiedBox},
     .reselects = 1},
    {.name = "BootloaderNoMomentNeeded", .kind = KindBootloader, .answers = {A::No}, .boxes = {&BootloaderBox}},
    {.name = "BootloaderConnectedThenOk",
     .kind = KindBootloader,
     .answers = {A::Yes, A::Ok},
     .boxes = {&BootloaderBox, &OneOnOneBox}},
    {.name = "BootloaderConnectCancelled",
     .kind = KindBootloader,
     .answers = {A::Yes, A::Cancel},
     .want = PreCheckResult::Declined,
     .boxes = {&BootloaderBox, &OneOnOneBox}},
    {.name = "ChangedBootloaderAsksBoth",
     .modified = true,
     .kind = KindBootloader,
     .answers = {A::Ok, A::No},
     .boxes = {&ModifiedBox, &BootloaderBox},
     .reselects = 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, PreChecks, ::testing::ValuesIn(preCheckCases), CaseName());

// A folder where the file was is no file to download; with nothing chosen at all the box says
// that instead of speaking of a file that went missing.
TEST(PreChecksTest, FolderInPlaceOfFileIsMissingAndNoFileIsNoneChosen)
{
    QTemporaryDir dir;
    const struct {
        QString path;
        const char *text;
    } cases[] = {
        {dir.path(), MissingBox.text},
        {QString(), "No Design file is chosen.  Please click File and choose the Design file to download."},
    };
    for (const auto &c : cases) {
        FileInfo file;
        file.path = c.path;
        file.kind = c.path.isEmpty() ? int(KindNone) : int(KindDesign);
        ScriptedPrompts prompts;
        prompts.answer(PromptAnswer::Ok);
        PreCheckInput input;
        input.selected = [&file]() -> const FileInfo & { return file; };
        input.reselect = [] { return true; };
        // The expected text is streamed into the failure message so a failure tells which row
        // broke.
        EXPECT_EQ(RunPreChecks(input, prompts), PreCheckResult::FileMissing) << c.text;
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Exclamation);
    }
}

// The header is a blank line, a banner, the program line, the start time to the second, then the
// file and the node type, each as a label followed by the value indented two spaces.
TEST(LogHeaderTest, LinesInOrder)
{
    FileInfo file;
    file.path = QStringLiteral("/designs/Cab_Node 5.bin");
    file.nodeTypeName = QStringLiteral("Lumen III");
    const QDateTime at(QDate(2024, 3, 15), QTime(14, 3, 7));
    // qVersion() reports the Qt library loaded at run time, so the expected program line is built
    // at run time too.
    const QString qt = QStringLiteral(" (Qt ") + QString::fromLatin1(qVersion()) + QStringLiteral(")");
    EXPECT_EQ(
        LogHeaderLines(file, QString(), at),
        (QStringList{QString(), "*** ARVENT ORBIX DOWNLOADER v6 LOGFILE ***",
                     QStringLiteral("ORBIX Downloader " ORBIX_VERSION_TEXT) + qt, "Download begun 2024-03-15 14:03:07",
                     "Selected Design File:", "  /designs/Cab_Node 5.bin", "Target Node Type:", "  Lumen III"}));
    // The version comments appear in a beta build only.
    EXPECT_EQ(LogHeaderLines(file, QStringLiteral("beta 3"), at)[2],
              QStringLiteral("ORBIX Downloader " ORBIX_VERSION_TEXT " beta 3") + qt);
    // 'release candidate' leaves the program line as it is with no comments, while 'beta 3' above
    // is appended after the version.
    EXPECT_EQ(LogHeaderLines(file, QStringLiteral("release candidate"), at)[2],
              QStringLiteral("ORBIX Downloader " ORBIX_VERSION_TEXT) + qt);
}

// Two empty files in a temporary folder, one for the design and one for a separate Node OS, and a
// PhaseTable filled through use().
class PhaseUpkeep : public ::testing::Test {
protected:
    PhaseUpkeep()
    {
        design = touch(QStringLiteral("Cab_Node 5.bin"));
        os = touch(QStringLiteral("ox7231.bin"));
    }
    QString touch(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
    // Marks a phase in use with its source file and selection, and gives it one region so a test
    // can see the regions cleared.
    void use(int phase, const QString &source, bool selected)
    {
        DownloadPhase &p = table.phases[std::size_t(phase)];
        p.inUse = true;
        p.sourceFile = source;
        p.selected = selected;
        p.regions.resize(1);
    }

    // dir is declared before the paths and the table, so it exists when the constructor body calls
    // touch(), and it is destroyed last.
    QTemporaryDir dir;
    QString design, os;
    PhaseTable table;
};

// A phase whose source file no longer exists is taken out of use and loses its regions and its
// selection; a phase whose file exists is kept.
TEST_F(PhaseUpkeep, MissingSourceEmptiesItsPhase)
{
    use(3, design, true);
    use(2, dir.filePath(QStringLiteral("gone.bin")), true);
    UpkeepPhases(table, design, false);
    EXPECT_TRUE(table.phases[3].inUse);
    EXPECT_FALSE(table.phases[2].inUse);
    EXPECT_TRUE(table.phases[2].regions.empty());
    EXPECT_FALSE(table.phases[2].selected);
}

// Phase 1, here from a file other than the design, is selected exactly while Full Download is on,
// and the flag is applied afresh on each call.
TEST_F(PhaseUpkeep, NodeOSPhaseFollowsFullDownload)
{
    use(1, os, false);
    UpkeepPhases(table, design, true);
    EXPECT_TRUE(table.phases[1].selected);
    UpkeepPhases(table, design, false);
    EXPECT_FALSE(table.phases[1].selected) << "the store's Node OS is sent only with Full Download";
}

// When phase 1 comes from the design file itself, it stays selected even without Full Download.
TEST_F(PhaseUpkeep, NodeOSInsideTheDesignStaysSelected)
{
    use(1, design, true);
    use(3, design, true);
    UpkeepPhases(table, design, false);
    EXPECT_TRUE(table.phases[1].selected);
}

// With phase 1 in use, every other phase is dropped and true is returned; without it, false is
// returned and the table is left as it was.
TEST_F(PhaseUpkeep, NodeOSOnlyDropsEveryOtherPhase)
{
    use(1, os, true);
    use(3, design, true);
    use(4, design, true);
    EXPECT_TRUE(KeepNodeOSPhaseOnly(table));
    EXPECT_TRUE(table.phases[1].inUse);
    EXPECT_FALSE(table.phases[3].inUse);
    EXPECT_FALSE(table.phases[4].inUse);

    PhaseTable withoutOS;
    withoutOS.phases[3].inUse = true;
    EXPECT_FALSE(KeepNodeOSPhaseOnly(withoutOS));
    EXPECT_TRUE(withoutOS.phases[3].inUse) << "nothing is dropped without a Node OS to send";
}

} // namespace
