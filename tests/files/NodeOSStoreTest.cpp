/*
 * Tests NodeOSStore, the table that maps each node type to a Node OS file, name and flags: it is
 * filled from the design folder at start, saved to "DL File Resources.res" in the data folder,
 * validated, re-checked for a selected type and extended by adding files. StoreTest gives each
 * test a temporary root with data and designs folders, writes OS images with mkfile, and reads the
 * saved store back with ParseStoreFile to see what was written. The tests cover first starts,
 * substitutes for deleted files, validation messages, damaged, unreadable or oversized store
 * files, saves that change nothing or hit a full disk, and the questions asked when adding a file.
 * Two tests switch to an ordinary user so that file permissions take effect.
 */
#include "ErrorLogLines.h"
#include "FileFixtures.h"
#include "OrdinaryUser.h"

#include "files/NodeOSStore.h"
#include "files/OSFilesDialogModel.h"
#include "files/StoreFile.h"
#include "settings/SmallFileSystem.h"
#include "support/Recorders.h"

#include "buildconfig.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace orbix;
using namespace orbix::test;

namespace {

class StoreTest : public testing::Test {
protected:
    StoreTest()
    {
        QDir(root.folder()).mkpath("data");
        QDir(root.folder()).mkpath("designs");
        dataFolder = root.path("data");
        // The design folder ends in a slash because the tests add file names to it directly.
        designFolder = root.path("designs") + "/";
    }

    // Each call builds a new store over the same folders, which is how a later program start is
    // imitated.
    std::unique_ptr<NodeOSStore> makeStore(bool beta = false)
    {
        return std::make_unique<NodeOSStore>(prompts,
                                             NodeOSStoreConfig{dataFolder, designFolder, designFolder, beta, {}});
    }
    // The image is written straight into the design folder, where the store looks at start.
    QString writeOS(const QString &name, const mkfile::Spec &spec) const
    {
        const QString path = designFolder + name;
        writeAll(path, mkfile::Build(spec).bytes);
        return path;
    }
    // Returns nullopt when there is no store file to open; otherwise the result of parsing it.
    std::optional<StoreFileData> storedFile() const
    {
        QFile f(QDir(dataFolder).filePath("DL File Resources.res"));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return ParseStoreFile(f.readAll());
    }
    void writeStoreFile(const QByteArray &bytes) const
    {
        writeAll(QDir(dataFolder).filePath("DL File Resources.res"), bytes);
    }

    FileFolder root;
    QString dataFolder, designFolder;
    ScriptedPrompts prompts;
};

// The same OS image in the early format, used to check that both formats are accepted.
mkfile::Spec EarlyOS(int type, int major, int minor)
{
    mkfile::Spec s = OSSpec(type, major, minor);
    s.format = mkfile::Format::Early;
    return s;
}

} // namespace

TEST_F(StoreTest, FirstStartIsQuietAndOnlyAFileOnceFoundCanGoMissing)
{
    // The user has the Lumen III OS only; no other type was ever given a file.
    const QString lumen = writeOS("ox7231.bin", OSSpec(7, 4, 3));
    auto store = makeStore();
    // With no store file there is nothing to read, so load returns false; strict prompts make any
    // box fail the test.
    EXPECT_FALSE(store->load()); // nothing to read: no box (prompts are strict)
    // Types 0 to 22 are known at first start, so the saved file has 23 entries.
    EXPECT_EQ(store->upperCode(), 22);
    EXPECT_EQ(store->entry(7).fileName, "ox7231.bin");
    // In memory the entry keeps the folder it was found in, while the saved file writes that
    // default folder as empty.
    EXPECT_EQ(store->entry(7).folder, designFolder);
    EXPECT_TRUE(store->entry(7).valid);
    // Only types with a file found get a file name; all others stay empty and invalid.
    EXPECT_EQ(store->entry(5).fileName, "") << "a type without a file found keeps none";
    EXPECT_FALSE(store->entry(5).valid);
    const auto saved = storedFile();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->files.size(), 23u);
    EXPECT_EQ(saved->files[7].folder, ""); // the default design folder is not written out
    EXPECT_EQ(saved->files[7].fileName, "ox7231.bin");
    EXPECT_EQ(saved->files[5].fileName, "");
    EXPECT_EQ(saved->names[7], "Lumen III");
    EXPECT_EQ(saved->names[18], "");

    // The next start with everything in place says nothing...
    EXPECT_TRUE(makeStore()->load());
    EXPECT_TRUE(prompts.boxes.empty());

    // ...but once the Lumen III file has gone, it is reported.
    ASSERT_TRUE(QFile::remove(lumen));
    // Type 7 had a file that has now gone, so one information box is expected and answered with
    // Ok.
    prompts.answer(PromptAnswer::Ok);
    auto again = makeStore();
    EXPECT_TRUE(again->load());
    ASSERT_EQ(prompts.boxes.size(), 1u);
    const MessageBoxRequest &box = prompts.boxes[0];
    EXPECT_EQ(box.text, "One or more Node OS Files were not found.  Please refer to the \"Node OS Versions\" "
                        "dialog before attempting to update any Node OS.");
    EXPECT_EQ(box.title, ORBIX_PRODUCT_NAME);
    EXPECT_EQ(box.icon, PromptIcon::Information);
    EXPECT_EQ(box.buttons, PromptButtons::Ok);
}

TEST_F(StoreTest, DeletedFileIsReplacedByASubstituteAndTheStoreSaved)
{
    // Other types have no files, so boxes may appear at start; they are allowed here but not
    // checked.
    prompts.strict = false; // the other types' files are missing: the start-up box is not the point here
    writeOS("ox7231.bin", OSSpec(7, 4, 1));
    // The first start records ox7231.bin for type 7, and deleting it afterwards leaves a stale
    // entry.
    makeStore()->load();
    QFile::remove(designFolder + "ox7231.bin");
    // Another type 7 image in the same folder, which the next load takes as a substitute.
    writeOS("ox7231v2.bin", OSSpec(7, 4, 3));

    auto store = makeStore();
    store->load();
    EXPECT_TRUE(store->entry(7).valid);
    EXPECT_EQ(store->entry(7).fileName, "ox7231v2.bin");
    // Type 12 reports the version of type 7's file, 4.03.
    EXPECT_EQ(store->osVersionText(12), "4.03"); // Lumen III Touch runs the Lumen III OS
    EXPECT_EQ(store->osFileNameForDisplay(7), "ox7231v2.bin");
    // The substitute is saved, so a later start finds it by name.
    EXPECT_EQ(storedFile()->files[7].fileName, "ox7231v2.bin");
}

TEST_F(StoreTest, ValidationMessages)
{
    // The explanation that follows a "not valid" or unsupported-placement message for type 7
    // files.
    const QString explanationLumen =
        "\n\nThis will prevent you from programming Lumen III nodes if:\n - The target node is blank (invalidated), "
        "or\n"
        " - The 'Reprogram Node Operating System' option is checked\n\nIf you are updating a live Lumen III node, but "
        "are not reprogramming the node Operating System, you may safely continue.\n\nTo solve this problem, please "
        "download the latest Lumen III OS Binary file at:\n" ORBIX_SUPPORT_URL;
    // An OS image with a region in phase 2 besides phase 1.
    mkfile::Spec phase2 = OSSpec(7, 4, 0);
    phase2.regions = {mkfile::Region::inPhase(1, 0, 100), mkfile::Region::inPhase(2, 0, 100)};
    // An OS image with a region in phase 0 besides phase 1.
    mkfile::Spec phase0 = OSSpec(7, 4, 0);
    phase0.regions = {mkfile::Region::inPhase(0, 0, 100), mkfile::Region::inPhase(1, 0, 100)};
    // A region with index 3 in phase 1 and one at absolute address 0, both of which an OS image
    // may have.
    mkfile::Spec laterRegions = OSSpec(7, 4, 3);
    laterRegions.regions = {mkfile::Region::inPhase(1, 3, 100), mkfile::Region::atAddress(0, 100)};
    // A region built with 3 as its first field and no fourth field, which the store rejects as an
    // unsupported placement.
    mkfile::Spec placement = OSSpec(7, 4, 0);
    placement.regions = {mkfile::Region{3, 0, 100, std::nullopt}};
    // One region at an absolute address other than 0.
    mkfile::Spec absoluteNonZero = OSSpec(7, 4, 0);
    absoluteNonZero.regions = {mkfile::Region::atAddress(0x1000, 100)};
    mkfile::Spec badEarly = EarlyOS(7, 4, 0);

    struct Case {
        const char *what;
        int entryType;
        QString fileName;
        std::optional<mkfile::Spec> file; // written into the design folder under fileName
        bool valid;
        QString message;
    };
    // Expected messages are written with the plain design folder, which is swapped for the case's
    // own subfolder when compared.
    const QString d = designFolder;
    const Case cases[] = {
        {"good current", 7, "ox7231.bin", OSSpec(7, 4, 3), true, ""},
        {"good early, type 0 as 236", 0, "oxti.bin", EarlyOS(0, 6, 2), true, ""},
        {"named file missing", 7, "ox7231.bin", std::nullopt, false,
         "The required file \"" + d + "ox7231.bin\", or a suitable substitute, could not be found."},
        {"no file named", 20, "", std::nullopt, false,
         "There is currently no valid Operating System File selected for Titan-LX2 nodes.  Please select an OS file "
         "on the 'Node OS Versions...' screen (found under the Settings menu or by pressing F9)."},
        {"region in phase 2", 7, "ox7231.bin", phase2, false,
         "The file \"" + d + "ox7231.bin\" is not a valid OS Binary file for Lumen III nodes." + explanationLumen},
        {"region in phase 0", 7, "ox7231.bin", phase0, false,
         "The file \"" + d + "ox7231.bin\" is not a valid OS Binary file for Lumen III nodes." + explanationLumen},
        {"region 3 of phase 1 and address 0", 7, "ox7231.bin", laterRegions, true, ""},
        {"address other than 0", 7, "ox7231.bin", absoluteNonZero, false,
         "The file \"" + d + "ox7231.bin\" is not a valid OS Binary file for Lumen III nodes." + explanationLumen},
        {"placement type 3", 7, "ox7231.bin", placement, false,
         "The required file \"" + d +
             "ox7231.bin\" contains data placement options not supported by this version of Downloader." +
             explanationLumen},
        {"another family's OS", 7, "ox7231.bin", OSSpec(5, 2, 0), false,
         "The file \"" + d + "ox7231.bin\" is not a valid OS Binary file for Lumen III nodes." + explanationLumen},
        {"a Design is no OS", 7, "ox7231.bin", DesignSpec(1, 7), false,
         "The file \"" + d + "ox7231.bin\" is not a valid OS Binary file for Lumen III nodes." + explanationLumen},
        {"early type 4 at 1.9", 4, "oxlu.bin", EarlyOS(4, 1, 9), false,
         "Monochrome Lumen II Nodes require OS version 2.00 or later."},
        {"early type 9 at 2.0", 9, "oxti.bin", EarlyOS(9, 2, 0), true, ""},
        {"type without own OS", 6, "x.bin", OSSpec(6, 1, 0), false, ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses its own subfolder, so a file from one case is never found as a substitute
        // in another.
        const QString sub = QStringLiteral("case%1/").arg(n++);
        QDir(designFolder).mkpath(sub);
        // The store's design folder is the case subfolder, so substitutes are looked for only
        // there.
        auto store = std::make_unique<NodeOSStore>(
            prompts, NodeOSStoreConfig{dataFolder, designFolder + sub, designFolder + sub, false, {}});
        NodeOSEntry entry;
        entry.nodeType = c.entryType;
        entry.folder = designFolder + sub;
        entry.fileName = c.fileName;
        if (c.file) {
            // Cases without a file leave the named file absent, which gives the "could not be
            // found" and "no file named" messages.
            ASSERT_NO_FATAL_FAILURE(writeAll(entry.path(), mkfile::Build(*c.file).bytes));
        }
        QString message;
        EXPECT_EQ(store->validateEntry(entry, &message), c.valid);
        // The message is always compared, so a valid entry must leave it empty.
        EXPECT_EQ(message, QString(c.message).replace(d, d + sub));
    }
}

// A Node OS file the user may not read: the store's own words for it, whatever the reason.
TEST_F(StoreTest, UnreadableOSFileIsReportedAsAccessDenied)
{
    const QString path = writeOS("ox7231.bin", OSSpec(7, 4, 3));
    // Only the owner's write bit is left, so the owner cannot read the file.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    // The check runs as an ordinary user because a superuser process would read the file whatever
    // its mode; the folder is handed over so that user can reach it.
    ASSERT_TRUE(GiveToOrdinaryUser(root.folder()));
    const std::optional<QByteArray> message = RunAsOrdinaryUser([&] {
        NodeOSEntry entry;
        entry.nodeType = 7;
        entry.folder = designFolder;
        entry.fileName = "ox7231.bin";
        QString text;
        const bool valid = makeStore()->validateEntry(entry, &text);
        // The outcome travels back as bytes: "valid", or the message the store gave.
        return (valid ? QString("valid") : text).toUtf8();
    });
    // nullopt means the ordinary-user run did not take place, not that the check failed.
    ASSERT_TRUE(message) << "the check as an ordinary user did not run";
    EXPECT_EQ(QString::fromUtf8(*message),
              "Downloader received an \"Access Denied\" error while attempting to open the required file: \n" + path +
                  "\n\nPlease make sure the file is not in use by another program.  If the file resides on a "
                  "network, please verify that you have access to that network location.");
}

TEST_F(StoreTest, StoreFileListingMoreTypesIsReadWhole)
{
    // A store file listing 31 types, more than the 23 this program builds in.
    StoreFileData data;
    data.banner = "ORBIX Downloader 7.1.0";
    data.files.resize(31);
    data.names.resize(31);
    data.flags.resize(31);
    data.files[26] = {designFolder + "roof/", "oxroof.bin"};
    data.names[25] = "Roof Module";
    // Flag pairs are (own Node OS, second flag): type 0 gets false/true, type 1 true/true.
    data.flags[0] = {false, true};
    data.flags[1] = {true, true};
    writeStoreFile(*SerializeStoreFile(data));

    prompts.strict = false;
    auto store = makeStore();
    EXPECT_TRUE(store->load());
    // The whole file is read: the upper code rises to 30.
    EXPECT_EQ(store->upperCode(), 30);
    // Types 23 and 25 have no file entry, so they are not in use; type 26 is, because it names a
    // file.
    EXPECT_FALSE(store->entryInUse(23));
    EXPECT_FALSE(store->entryInUse(25));
    EXPECT_TRUE(store->entryInUse(26));
    EXPECT_EQ(store->entry(26).fileName, "oxroof.bin");
    EXPECT_EQ(store->types().name(25), "Roof Module");
    EXPECT_FALSE(store->types().hasOwnNodeOS(0));
    EXPECT_FALSE(store->types().secondFlag(0));
    EXPECT_TRUE(store->types().secondFlag(1));
    // Code 31 lies beyond the table and is never in use.
    EXPECT_FALSE(store->entryInUse(31));
}

// A store file that cannot be read whole keeps every section that was read whole; before it is
// written again, the file as it was is kept beside it and the error log says so.
TEST_F(StoreTest, DamagedStoreFileKeepsWholeSectionsAndTheOldFile)
{
    prompts.strict = false;
    QDir(designFolder).mkpath("os");
    const QString osFolder = designFolder + "os/";
    // Each OS image is copied into os/ and removed from the design folder, so only the store's
    // folder entry can find it.
    QFile::copy(writeOS("ox7231mine.bin", OSSpec(7, 4, 3)), osFolder + "ox7231mine.bin");
    QFile::remove(designFolder + "ox7231mine.bin");
    QFile::copy(writeOS("oxroof.bin", OSSpec(25, 1, 2)), osFolder + "oxroof.bin");
    QFile::remove(designFolder + "oxroof.bin");

    // What the user made: the Lumen III OS in a folder of their own, Lumen III renamed, a node
    // type added (code 25), and the Titan marked as having no Node OS of its own.
    StoreFileData data;
    data.banner = "ORBIX Downloader 7.1.0";
    data.files.resize(26);
    data.names.resize(26);
    data.flags.resize(26);
    data.files[7] = {osFolder, "ox7231mine.bin"};
    data.files[25] = {osFolder, "oxroof.bin"};
    data.names[7] = "Cab Display";
    data.names[25] = "Roof Module";
    data.flags[0] = {false, false};
    const QByteArray good = *SerializeStoreFile(data);
    // Reads a little-endian 16-bit value from the good bytes.
    const auto u16 = [&](qint64 at) { return int(quint8(good[at])) | int(quint8(good[at + 1])) << 8; };
    // Section 1 starts after the 2-byte banner length and the banner's bytes.
    const qint64 section1 = 2 + data.banner.size();
    // A section's first field holds the next section's offset plus one, so subtracting one gives
    // where it starts.
    const qint64 section2 = u16(section1) - 1;
    const qint64 section3 = u16(section2) - 1;
    // Section 3 is a 4-byte head and 26 entries of two 16-bit flags each, and it ends the file.
    ASSERT_EQ(section3 + 4 + 26 * 4, good.size());

    // Copies the good bytes with a 16-bit value written at the given offset.
    const auto changed = [&](qint64 at, std::uint16_t value) {
        QByteArray b = good;
        b[at] = char(value & 0xFF), b[at + 1] = char(value >> 8);
        return b;
    };
    StoreFileData early = data;
    early.banner = "ORBIX Downloader 6.0.0 Beta C";

    struct Case {
        const char *what;
        QByteArray bytes;
        bool files, names, flags; // the sections that are kept
        QString lost;             // what the error log names as replaced
    };
    const QString all = "the Node OS files, the node type names and the node type flags";
    // A section counts as read only when it and every section it depends on were read whole; a
    // section 1 that is cut drops all three, and a cut in section 2 also drops the flags.
    const Case cases[] = {
        {"empty", {}, false, false, false, all},
        {"cut inside the banner", good.left(10), false, false, false, all},
        {"cut inside the head of section 1", good.left(section1 + 3), false, false, false, all},
        {"cut inside section 1", good.left(section1 + 40), false, false, false, all},
        {"cut where section 2 begins", good.left(section2), true, false, false,
         "the node type names and the node type flags"},
        {"cut inside section 2", good.left(section2 + 12), true, false, false,
         "the node type names and the node type flags"},
        {"cut inside the head of section 3", good.left(section3 + 3), true, true, false, "the node type flags"},
        {"cut inside section 3", good.left(section3 + 4 + 7), true, true, false, "the node type flags"},
        {"last byte missing", good.left(good.size() - 1), true, true, false, "the node type flags"},
        {"banner length below 0", changed(0, 0xFFF0), false, false, false, all},
        {"upper code of section 1 out of range", changed(section1 + 2, 0x7FFF), false, false, false, all},
        {"a name's length below 0", changed(section2 + 4, 0xFFFF), true, false, true, "the node type names"},
        {"section 2 said to begin before section 1", changed(section1, 3), true, false, false,
         "the node type names and the node type flags"},
    };
    const QString path = QDir(dataFolder).filePath("DL File Resources.res");
    const QString bad = path + ".bad";
    const QString errorLog = QDir(dataFolder).filePath("Downloader Error Log.wri");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(errorLog);
        writeStoreFile(c.bytes);
        auto store = makeStore();
        // A damaged file never counts as read, even when some sections were kept.
        EXPECT_FALSE(store->load());

        EXPECT_EQ(store->entry(7).path() == osFolder + "ox7231mine.bin", c.files);
        EXPECT_EQ(store->entryInUse(25), c.files);
        EXPECT_EQ(store->types().name(7), c.names ? "Cab Display" : "Lumen III");
        EXPECT_EQ(store->types().hasOwnNodeOS(0), !c.flags);
        // The upper code stays at 25 if any section was kept, and falls back to the built-in 22
        // otherwise.
        EXPECT_EQ(store->upperCode(), c.files || c.names || c.flags ? 25 : 22);

        QFile kept(bad);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The .bad copy holds the exact bytes that were found, including an empty file.
        EXPECT_EQ(kept.readAll(), c.bytes) << "the file as it was, kept beside the store";
        EXPECT_EQ(ErrorLogTexts(errorLog),
                  QStringList{"The Node OS store \"" + path + "\" could not be read whole; built-in values replace " +
                              c.lost + ". The file is kept as \"" + bad + "\"."});
        // The notices given to the user match the error log line for line.
        EXPECT_EQ(store->notices(), ErrorLogTexts(errorLog)) << "told as logged";

        const auto rewritten = storedFile();
        ASSERT_TRUE(rewritten) << "written again, whole";
        // The rewritten file carries this build's banner, whatever banner was read.
        EXPECT_EQ(rewritten->banner, ORBIX_PRODUCT_NAME " " ORBIX_VERSION_TEXT);
        EXPECT_EQ(rewritten->files[7].folder, c.files ? osFolder : "");
        EXPECT_EQ(rewritten->names[7], c.names ? "Cab Display" : "Lumen III");
        EXPECT_EQ(rewritten->flags[0].ownNodeOS, !c.flags);
    }

    // A file of an early 6.0.0 beta is not read at all, and kept the same way.
    QFile::remove(errorLog);
    const QByteArray earlyBytes = *SerializeStoreFile(early);
    writeStoreFile(earlyBytes);
    auto store = makeStore();
    // A file with that early-beta banner is refused whole: built-in names and upper code 22 are
    // used.
    EXPECT_FALSE(store->load());
    EXPECT_EQ(store->types().name(7), "Lumen III");
    EXPECT_EQ(store->upperCode(), 22);
    QFile kept(bad);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), earlyBytes);
    EXPECT_EQ(ErrorLogTexts(errorLog), QStringList{"The Node OS store \"" + path +
                                                   "\" was written by an early beta of version 6.0.0 and cannot be "
                                                   "read; the built-in Node OS table is used. The file is kept as \"" +
                                                   bad + "\"."});
    EXPECT_EQ(storedFile()->banner, ORBIX_PRODUCT_NAME " " ORBIX_VERSION_TEXT);

    // A whole file leaves nothing beside it and nothing in the error log.
    QFile::remove(errorLog);
    QFile::remove(bad);
    writeStoreFile(good);
    EXPECT_TRUE(makeStore()->load());
    // No .bad copy and no log are made when the file reads whole.
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_FALSE(QFile::exists(errorLog));
}

// A store file the user may not read is moved aside: no copy can be made of it, and the store
// written in its place must not lose it.
TEST_F(StoreTest, UnreadableStoreFileIsMovedAsideBeforeItIsWritten)
{
    StoreFileData data;
    data.banner = "ORBIX Downloader 7.1.0";
    data.files.resize(23);
    data.names.resize(23);
    data.flags.resize(23);
    data.names[7] = "Cab Display";
    const QByteArray bytes = *SerializeStoreFile(data);
    writeStoreFile(bytes);
    const QString path = QDir(dataFolder).filePath("DL File Resources.res");
    const QString bad = path + ".bad";
    const QString errorLog = QDir(dataFolder).filePath("Downloader Error Log.wri");
    // The owner can no longer read the store file, so no copy of it can be made.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    ASSERT_TRUE(GiveToOrdinaryUser(root.folder()));

    const std::optional<QByteArray> result = RunAsOrdinaryUser([&] {
        // The load's boxes are not checked here; only its result, the file and the log are.
        prompts.strict = false;
        auto store = makeStore();
        const bool read = store->load();
        // Reports whether the store was read and whether a readable store was written afterwards.
        return QByteArray(read ? "read" : "not read") + " / " + (storedFile() ? "written" : "not written");
    });
    ASSERT_TRUE(result) << "the check as an ordinary user did not run";
    // The store is not read, yet a new one is written while the old one is moved to .bad.
    EXPECT_EQ(result->toStdString(), "not read / written");
    // Read permission is given back so the test can check that the moved file still holds the old
    // bytes.
    ASSERT_TRUE(QFile::setPermissions(bad, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QFile kept(bad);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
    const QStringList log = ErrorLogTexts(errorLog);
    ASSERT_EQ(log.size(), 1);
    // The middle of the line carries the reason given by the system, which varies, so only its
    // start and end are checked.
    EXPECT_TRUE(log[0].startsWith("The Node OS store \"" + path + "\" could not be read (")) << log[0].toStdString();
    EXPECT_TRUE(log[0].endsWith("); the built-in Node OS table is used. The file is kept as \"" + bad + "\"."))
        << log[0].toStdString();
}

namespace {

// The file system's number for the file: a file replaced, even by the same bytes, gets a new one.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    // Returns 0 when stat fails, so 0 also means the file could not be found.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// A start that finds nothing new writes nothing, even where the rules of loading call the store
// changed (a store that lists more node types than this program knows): the file is left alone.
TEST_F(StoreTest, StartThatChangesNothingLeavesTheFileAlone)
{
    writeOS("ox7231.bin", OSSpec(7, 4, 3));
    StoreFileData data;
    // The banner is this build's, so the first start rewrites the table only in the layout this
    // program uses.
    data.banner = ORBIX_PRODUCT_NAME " " ORBIX_VERSION_TEXT;
    data.files.resize(31);
    data.names.resize(31);
    data.flags.resize(31);
    data.files[7].fileName = "ox7231.bin";
    data.names[25] = "Roof Module";
    writeStoreFile(*SerializeStoreFile(data));
    const QString path = QDir(dataFolder).filePath("DL File Resources.res");
    // The first start writes the table as this program writes it (with the built-in names).
    ASSERT_TRUE(makeStore()->load());
    const QByteArray bytes = readAll(path);
    const ino_t before = inodeOf(path);
    // A 0 inode would make the comparisons below meaningless.
    ASSERT_NE(before, 0u);

    auto store = makeStore();
    EXPECT_TRUE(store->load());
    // Codes up to 30 stay known even though the second start writes nothing.
    EXPECT_EQ(store->upperCode(), 30);
    EXPECT_TRUE(store->entry(7).valid);
    EXPECT_TRUE(store->notices().isEmpty());
    // The same inode shows the file was not replaced, and the same bytes show it was not rewritten
    // in place either.
    EXPECT_EQ(inodeOf(path), before) << "the file was written again";
    EXPECT_EQ(readAll(path), bytes);

    // A change still is written.
    QFile::remove(designFolder + "ox7231.bin");
    writeOS("ox7231v2.bin", OSSpec(7, 4, 3));
    prompts.strict = false;
    EXPECT_TRUE(makeStore()->load());
    // After type 7's file changes, the save replaces the file, giving it a new inode.
    EXPECT_NE(inodeOf(path), before);
    EXPECT_EQ(storedFile()->files[7].fileName, "ox7231v2.bin");
}

// A store that must be saved at start, on a full disk: the file stays as it was and the user is
// told once, as the error log is.
TEST_F(StoreTest, SaveAtStartOnAFullDiskKeepsTheFileAndIsTold)
{
    test::SmallFileSystem disk;
    // Needs a small mounted file system; without one the test is skipped with the reason.
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString data = disk.path();
    const QString path = disk.filePath("DL File Resources.res");
    const QString errorLog = disk.filePath("Downloader Error Log.wri");
    prompts.strict = false;
    writeOS("ox7231.bin", OSSpec(7, 4, 1));
    NodeOSStoreConfig config{data, designFolder, designFolder, false, {}};
    // The first start saves the store on the small disk before it is filled.
    NodeOSStore(prompts, config).load();
    const QByteArray before = readAll(path);
    ASSERT_FALSE(before.isEmpty());
    // An earlier log line, so the new line must be added after it rather than replace the log.
    writeAll(errorLog, "2024-03-15 14:03:07: An earlier line.\r\n");
    // From here on no write to the disk can succeed.
    ASSERT_TRUE(disk.fill());

    // The Lumen III file was replaced by a newer one: the store changes and cannot be saved.
    QFile::remove(designFolder + "ox7231.bin");
    writeOS("ox7231v2.bin", OSSpec(7, 4, 3));
    NodeOSStore store(prompts, config);
    store.load();
    EXPECT_EQ(store.entry(7).fileName, "ox7231v2.bin") << "this run goes on with what it found";
    const QString told = "The Node OS store \"" + path + "\" could not be saved (" +
                         QString::fromLocal8Bit(std::strerror(ENOSPC)) + "); what this start found is not kept.";
    EXPECT_EQ(store.notices(), QStringList{told});
    EXPECT_EQ(ErrorLogTexts(errorLog), (QStringList{"An earlier line.", told}));
    // The failed save leaves the old store file as it was.
    EXPECT_EQ(readAll(path), before);
    // No partial file or .bad copy is left on the disk, only the two files that were there.
    EXPECT_EQ(disk.entries(data), (QStringList{"DL File Resources.res", "Downloader Error Log.wri"}));
}

// A store file followed by bytes of no table is not taken for whole: its table is kept, the file
// as it was is kept beside it, and the user is told once.
TEST_F(StoreTest, StoreFollowedByOtherBytesIsNotTakenWhole)
{
    StoreFileData data;
    data.banner = "ORBIX Downloader 7.1.0";
    data.files.resize(23);
    data.names.resize(23);
    data.flags.resize(23);
    data.names[7] = "Cab Display";
    const QByteArray good = *SerializeStoreFile(data);
    const QString path = QDir(dataFolder).filePath("DL File Resources.res");
    const QString errorLog = QDir(dataFolder).filePath("Downloader Error Log.wri");
    const QString told = "The Node OS store \"" + path +
                         "\" holds more than its table; the table is kept and what follows it is dropped. The file is "
                         "kept as \"" +
                         path + ".bad\".";
    // One trailing byte and 3 << 20 = 3,145,728 trailing bytes are treated the same way.
    for (const qsizetype extra : {qsizetype(1), qsizetype(3 << 20)}) {
        SCOPED_TRACE(extra);
        QFile::remove(errorLog);
        const QByteArray bytes = good + QByteArray(extra, '\x5a');
        writeStoreFile(bytes);
        auto store = makeStore();
        // Trailing bytes mean the file was not read whole, even though its table is kept.
        EXPECT_FALSE(store->load());
        EXPECT_EQ(store->types().name(7), "Cab Display");
        EXPECT_EQ(store->notices(), QStringList{told});
        EXPECT_EQ(ErrorLogTexts(errorLog), QStringList{told});
        // The .bad copy keeps the trailing bytes as well as the table.
        EXPECT_EQ(readAll(path + ".bad"), bytes);
        ASSERT_TRUE(storedFile()) << "written again, whole";
        EXPECT_EQ(storedFile()->names[7], "Cab Display");

        // Written again whole, the next start has nothing to tell.
        auto next = makeStore();
        // The rewritten file has no trailing bytes, so the next start reads it whole and gives no
        // notice.
        EXPECT_TRUE(next->load());
        EXPECT_TRUE(next->notices().isEmpty());
    }
}

TEST(StoreBanner, CarriesTheVersionCommentsOnlyInABetaBuild)
{
    // Empty comments and "Release Candidate" add nothing to the banner; "Beta C" is added.
    EXPECT_EQ(NodeOSStore::VersionBanner(""), ORBIX_PRODUCT_NAME " " ORBIX_VERSION_TEXT);
    EXPECT_EQ(NodeOSStore::VersionBanner("Release Candidate"), ORBIX_PRODUCT_NAME " " ORBIX_VERSION_TEXT);
    EXPECT_EQ(NodeOSStore::VersionBanner("Beta C"), ORBIX_PRODUCT_NAME " " ORBIX_VERSION_TEXT " Beta C");
    // What an early beta of 6.0.0 wrote is the header a later start refuses to read.
    EXPECT_TRUE(IsUnreadableStoreBanner(QString(ORBIX_PRODUCT_NAME " 6.0.0 Beta C")));
    EXPECT_FALSE(IsUnreadableStoreBanner(QString(ORBIX_PRODUCT_NAME " 6.0.0 Beta H")));
}

// A store file laid out here byte by byte, not by our writer: each entry's folder and file
// name, the names and the flags land where they belong, and a save writes them back in place.
TEST_F(StoreTest, StoreFileLaidOutByHandFillsTheTable)
{
    QDir(designFolder).mkpath("os");
    const QString os = designFolder + "os/";
    QFile::copy(writeOS("ox7231v2.bin", OSSpec(7, 4, 3)), os + "ox7231v2.bin");
    QFile::remove(designFolder + "ox7231v2.bin");

    // Writes a value as two little-endian bytes.
    const auto le16 = [](int v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF)); };
    // A string as its 16-bit length followed by its Latin-1 bytes.
    const auto text = [&](const QString &t) { return le16(int(t.size())) + t.toLatin1(); };
    QByteArray bytes = text("ORBIX Downloader 7.1.0");
    // Where section 1's head starts; its first field is filled in once section 2's offset is
    // known.
    const qint64 head1 = bytes.size();
    // The first value is a placeholder for the next-section offset; the second is the upper code,
    // 7.
    bytes += le16(0) + le16(7); // section 1: codes 0..7
    // Codes 0 to 6 get an empty folder and an empty file name each; code 7 gets the os/ folder and
    // its file.
    for (int code = 0; code < 7; ++code)
        bytes += text("") + text("");
    bytes += text(os) + text("ox7231v2.bin");
    const qint64 head2 = bytes.size();
    // The placeholder becomes section 2's offset plus one, as the reader expects.
    bytes.replace(head1, 2, le16(int(head2) + 1));
    bytes += le16(0) + le16(7); // section 2: codes 0..7
    for (int code = 0; code < 7; ++code)
        bytes += text("");
    bytes += text("Cab Display");
    const qint64 head3 = bytes.size();
    bytes.replace(head2, 2, le16(int(head3) + 1));
    bytes += le16(0) + le16(3); // section 3: codes 0..3, own Node OS and second flag each
    // Pairs are (own Node OS, second), -1 for true and 0 for false: code 0 and code 1 are (-1,-1),
    // code 2 is (-1,0), code 3 is (0,0), which the checks below read back.
    bytes += le16(-1) + le16(-1) + le16(-1) + le16(-1) + le16(-1) + le16(0) + le16(0) + le16(0);
    writeStoreFile(bytes);

    auto store = makeStore();
    EXPECT_TRUE(store->load());
    EXPECT_EQ(store->entry(7).folder, os);
    EXPECT_EQ(store->entry(7).fileName, "ox7231v2.bin");
    EXPECT_TRUE(store->entry(7).valid);
    EXPECT_EQ(store->types().name(7), "Cab Display");
    EXPECT_EQ(store->types().name(6), "Cabin Climate Unit") << "an empty name keeps the built-in one";
    EXPECT_TRUE(store->types().secondFlag(1));
    EXPECT_FALSE(store->types().secondFlag(2));
    EXPECT_TRUE(store->types().hasOwnNodeOS(2));
    EXPECT_FALSE(store->types().hasOwnNodeOS(3));
    // Code 4 lies past the file's upper code 3, so its flags come from the built-in table.
    EXPECT_TRUE(store->types().secondFlag(4)) << "codes beyond the file keep their built-in flags";

    // The load saved the store again (its table is longer than the file's); the writer's layout
    // itself is checked byte for byte in StoreFile.WritesTheLayoutByteForByte.
    const auto saved = storedFile();
    ASSERT_TRUE(saved);
    // The saved table has all 23 built-in codes, though the file listed only 0 to 7.
    ASSERT_EQ(saved->files.size(), 23u);
    EXPECT_EQ(saved->files[7].folder, os);
    EXPECT_EQ(saved->files[7].fileName, "ox7231v2.bin");
    EXPECT_EQ(saved->names[7], "Cab Display");
    EXPECT_FALSE(saved->flags[2].second);
    EXPECT_FALSE(saved->flags[3].ownNodeOS);
}

TEST_F(StoreTest, SaveAndLoadKeepFoldersNamesAndFlags)
{
    prompts.strict = false;
    QDir(designFolder).mkpath("elsewhere");
    const QString elsewhere = designFolder + "elsewhere/";
    QFile::copy(writeOS("ox7231.bin", OSSpec(7, 4, 3)), elsewhere + "ox7231b.bin");
    auto store = makeStore();
    store->load();
    // entry() returns the table's own entry, so these writes change what save writes.
    store->entry(7).folder = elsewhere;
    store->entry(7).fileName = "ox7231b.bin";
    store->types().setName(11, "Logger");
    // Sets type 2's flags to own Node OS true and second false.
    store->types().setFlags(2, true, false);
    ASSERT_TRUE(store->save());

    auto again = makeStore();
    again->load();
    // The next start finds type 7 in the other folder by the saved folder and name.
    EXPECT_EQ(again->entry(7).path(), elsewhere + "ox7231b.bin");
    EXPECT_TRUE(again->entry(7).valid);
    EXPECT_EQ(again->types().name(11), "Logger");
    EXPECT_FALSE(again->types().secondFlag(2));
    EXPECT_EQ(storedFile()->files[7].folder, elsewhere);
}

// A folder searched in the Node OS versions dialog becomes the default design folder only for
// this run; the files found there must still be found at the next start.
TEST_F(StoreTest, FolderSearchedInTheDialogIsKeptForTheNextStart)
{
    writeOS("ox7231.bin", OSSpec(7, 4, 3));
    QDir(designFolder).mkpath("other");
    const QString other = designFolder + "other/";
    QFile::copy(writeOS("oxti.bin", OSSpec(0, 6, 2)), other + "oxti.bin");
    QFile::remove(designFolder + "oxti.bin");
    auto store = makeStore();
    store->load(); // first start: nothing read, so nothing reported
    // Type 0's file is only in other/, which the start does not search.
    ASSERT_FALSE(store->entry(0).valid);

    OSFilesDialogModel dialog(*store, prompts, QString(), root.folder());
    // Searching other/ from the dialog finds type 0's file and makes its entry valid.
    ASSERT_TRUE(dialog.changeFolder(other));
    ASSERT_TRUE(store->entry(0).valid);

    const auto saved = storedFile();
    ASSERT_TRUE(saved);
    // The saved store names other/ for type 0, so the next start finds it there.
    EXPECT_EQ(saved->files[0].folder, other);
    // Files found in the start's default design folder are still saved with an empty folder.
    EXPECT_EQ(saved->files[7].folder, "") << "the start's default design folder is still written empty";

    auto next = makeStore(); // strict prompts: a "not found" box would fail the test
    EXPECT_TRUE(next->load());
    EXPECT_TRUE(next->entry(0).valid);
    EXPECT_EQ(next->entry(0).path(), other + "oxti.bin");
    EXPECT_TRUE(next->entry(7).valid);
}

TEST_F(StoreTest, AddOSFileForANewNodeTypeAsksItsName)
{
    prompts.strict = false;
    auto store = makeStore();
    store->load();
    prompts.boxes.clear();
    prompts.strict = true;
    // An OS image for type 30, beyond the built-in table.
    const QString path = writeOS("oxroof.bin", OSSpec(30, 1, 2));
    // The answer for the name box that adding a new type raises.
    prompts.input(QString("Roof Module"));
    // 254 names no type; the image itself gives type 30.
    const NodeOSStore::AddResult r = store->addOSFile(path, 254);
    EXPECT_EQ(r.nodeType, 30);
    EXPECT_EQ(r.message, "");
    ASSERT_EQ(prompts.inputBoxes.size(), 1u);
    EXPECT_EQ(prompts.inputBoxes[0].title, "Add New Node OS");
    EXPECT_EQ(prompts.inputBoxes[0].prompt, "Please enter the name of this Node Type");
    EXPECT_EQ(store->types().name(30), "Roof Module");
    EXPECT_TRUE(store->entry(30).valid);
    // Adding type 30 grows the table to 31 codes; codes between, like 29, stay unused.
    EXPECT_FALSE(store->entryInUse(29));
    const auto saved = storedFile();
    ASSERT_EQ(saved->files.size(), 31u);
    EXPECT_EQ(saved->files[30].fileName, "oxroof.bin");
    EXPECT_EQ(saved->names[30], "Roof Module");

    // Adding the same file again is refused: 254 comes back with a message naming the type.
    const NodeOSStore::AddResult again = store->addOSFile(path, 254);
    EXPECT_EQ(again.nodeType, 254);
    EXPECT_EQ(again.message, "The file you have selected is already configured as the Node OS file for Roof Module "
                             "nodes.");
}

TEST_F(StoreTest, AddOSFileQuestions)
{
    writeOS("ox7444.bin", OSSpec(11, 1, 0)); // the Trip Data Logger already has its OS file
    prompts.strict = false;
    auto store = makeStore();
    store->load();
    prompts.strict = true;
    // Type 255 makes the image not say which node type it is for.
    mkfile::Spec untyped = OSSpec(255, 3, 1); // the file does not say its node type
    const QString mystery = writeOS("mystery.bin", untyped);

    // Type unknown and nobody said which: no question to ask.
    EXPECT_EQ(store->addOSFile(mystery, 254).message,
              "ORBIX Downloader cannot determine the type of Node for which this file is intended.");
    EXPECT_TRUE(prompts.boxes.empty());

    struct Case {
        std::vector<PromptAnswer> answers;
        int addedType;
        QString message;
    };
    const QString replace =
        "The file you have selected (mystery.bin) is intended for Trip Data Logger Nodes.  However, "
        "ORBIX Downloader is already configured to use the file ox7444.bin as the Node OS file "
        "for this Node type.\n\nClicking OK will change the configuration from the previous file "
        "to the newly selected file.";
    // No refuses; Yes then Cancel at the replace question adds nothing without a message; Yes then
    // Ok replaces type 11's file.
    const Case cases[] = {
        {{PromptAnswer::No},
         254,
         "ORBIX Downloader cannot determine the type of Node for which this file is intended."},
        {{PromptAnswer::Yes, PromptAnswer::Cancel}, 254, ""},
        {{PromptAnswer::Yes, PromptAnswer::Ok}, 11, ""},
    };
    for (const Case &c : cases) {
        prompts.boxes.clear();
        for (PromptAnswer a : c.answers)
            prompts.answer(a);
        // Naming type 11 makes the store ask whether the file is meant for it.
        const NodeOSStore::AddResult r = store->addOSFile(mystery, 11);
        EXPECT_EQ(r.nodeType, c.addedType);
        EXPECT_EQ(r.message, c.message);
        ASSERT_EQ(prompts.boxes.size(), c.answers.size());
        EXPECT_EQ(prompts.boxes[0].text,
                  "Is the file you have selected an OS file intended for Trip Data Logger Nodes?");
        EXPECT_EQ(prompts.boxes[0].title, "Add New Node OS File");
        EXPECT_EQ(prompts.boxes[0].buttons, PromptButtons::YesNo);
        if (c.answers.size() > 1) {
            EXPECT_EQ(prompts.boxes[1].text, replace);
            EXPECT_EQ(prompts.boxes[1].buttons, PromptButtons::OkCancel);
            EXPECT_EQ(prompts.boxes[1].title, "Add New Node OS File");
        }
    }
    // Only the Ok case changed type 11's file, and that change was saved.
    EXPECT_EQ(store->entry(11).fileName, "mystery.bin");
    EXPECT_EQ(storedFile()->files[11].fileName, "mystery.bin");

    // A file the user picked is checked as it is: no substitute from the same folder.
    writeOS("ox7444broken.bin", DesignSpec(1, 11));
    // The picked file itself is validated and refused; no other file from the folder takes its
    // place.
    const NodeOSStore::AddResult broken = store->addOSFile(designFolder + "ox7444broken.bin", 254);
    EXPECT_EQ(broken.nodeType, 254);
    EXPECT_TRUE(
        broken.message.startsWith("The file \"" + designFolder + "ox7444broken.bin\" is not a valid OS Binary"));
}

TEST_F(StoreTest, SelectedTypeRecheckAppliesTheMinimumVersionOfTypes4And9)
{
    prompts.strict = false;
    // Type 1's OS at version 1.09, the file types 1 and 4 both use.
    writeOS("oxlu.bin", OSSpec(1, 1, 9));
    auto store = makeStore();
    store->load();
    EXPECT_TRUE(store->entry(1).valid);
    EXPECT_EQ(store->recheckOSEntryFor(1), "");
    // Type 4 applies a 2.00 minimum, so the same 1.09 file passes for type 1 and fails for type 4.
    EXPECT_EQ(store->recheckOSEntryFor(4), "Monochrome Lumen II Nodes require OS version 2.00 or later.");
    EXPECT_TRUE(store->osUsableFor(1));
    EXPECT_FALSE(store->osUsableFor(4));
    // After type 4 is selected, the queries with 254 answer for it: unusable, and still reporting
    // 1.09.
    store->setSelectedNodeType(4);
    EXPECT_FALSE(store->osUsableFor(254));
    EXPECT_EQ(store->osVersionText(254), "1.09");
}
