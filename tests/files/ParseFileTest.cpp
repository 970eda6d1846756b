/*
 * Exercises ParseFile on files built by the mkfile fixtures and written into a temporary
 * FileFolder. The cases cover accepted designs, bootloaders and early-format designs, hand-edited
 * byte layouts, refusal messages with their error-log lines, damaged and oversized files, and node
 * numbers taken from file names. Each parse goes through Parse, which returns the result together
 * with the RecordingSink it reported to, so a test checks both the message and what was logged.
 * The permission test parses in a child process through RunAsOrdinaryUser and carries only the
 * message text back.
 */
#include "FileFixtures.h"

#include "OrdinaryUser.h"
#include "files/FileLayout.h"
#include "files/ParseFile.h"
#include "support/Recorders.h"

#include "buildconfig.h"

using namespace orbix;
using namespace orbix::test;

namespace {

// Keeps a result together with the sink ParseFile reported to.
struct Parsed {
    ParseResult result;
    RecordingSink sink;
};

// Built on the heap and handed back through a unique_ptr, so the caller inspects the very sink
// ParseFile wrote to rather than a moved copy.
std::unique_ptr<Parsed> Parse(const QString &path)
{
    auto p = std::make_unique<Parsed>();
    p->result = ParseFile(path, p->sink);
    return p;
}

} // namespace

TEST(ParseFile, AcceptsDesignsBootloadersAndEarlyDesigns)
{
    FileFolder dir;
    mkfile::Spec design = DesignSpec(5, 7);
    // Minimum OS 4.1 and full OS 4.3, which the case row expects packed as 0x0401 and 0x0403.
    design.minOSMajor = 4, design.minOSMinor = 1, design.fullOSMajor = 4, design.fullOSMinor = 3;
    mkfile::Spec early = DesignSpec(12, 10);
    early.format = mkfile::Format::Early;
    early.compilerMajor = 5, early.compilerMinor = 9, early.compilerBuild = 3;
    mkfile::Spec earlyLong = early;
    earlyLong.earlyExtraByte = true;

    struct Case {
        QString name;
        mkfile::Spec spec;
        int kind, node, type;
        bool current;
        QString compiler;
        int minOS, secondOS, fileVersion;
    };
    // The bootloader reports node and type 0 and carries its version 3.7 as the file version.
    // Early designs are not the current format and have no OS versions. The longer early variant
    // with its extra byte is still accepted under a .dat name.
    const Case cases[] = {
        {"Plant_Node 5.bin", design, KindDesign, 5, 7, true, "6.2.14", 0x0401, 0x0403, 0},
        {"Titan Bootloader.bin", BootloaderSpec(0, 3, 7), KindBootloader, 0, 0, true, "", 0, 0, 0x0307},
        {"Old_Node 12.bin", early, KindDesign, 12, 10, false, "5.9.3", 0, 0, 0},
        {"Old_Node 12.dat", earlyLong, KindDesign, 12, 10, false, "5.9.3", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto p = Parse(dir.write(c.name, c.spec));
        const FileInfo &info = p->result.info;
        ASSERT_TRUE(p->result.ok) << p->result.message.toStdString();
        EXPECT_TRUE(info.valid && info.opened);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.nodeNumber, c.node);
        EXPECT_EQ(info.nodeType, c.type);
        EXPECT_EQ(info.currentFormat, c.current);
        EXPECT_EQ(info.compilerVersionText, c.compiler);
        // Major goes in the high byte so one comparison covers both parts: 4.1 becomes 0x0401.
        EXPECT_EQ(info.minOSMajor << 8 | info.minOSMinor, c.minOS);
        EXPECT_EQ(info.secondOSMajor << 8 | info.secondOSMinor, c.secondOS);
        EXPECT_EQ(info.fileVersionMajor << 8 | info.fileVersionMinor, c.fileVersion);
        EXPECT_TRUE(info.date.isValid());
        // An accepted file logs nothing at all.
        EXPECT_TRUE(p->sink.errorLog.isEmpty());
    }
}

TEST(ParseFile, ZeroRegionFileHasItsResourceBlockAtOffset8)
{
    FileFolder dir;
    mkfile::Spec spec = DesignSpec(2, 0);
    spec.regions = {mkfile::Region::inPhase(3, 0, 0)};
    QByteArray bytes = mkfile::Build(spec).bytes;
    // Drop the one table entry: the block then follows the 8-byte head directly.
    bytes.remove(8, 16);
    // Byte 4 holds the region count, which must now say zero to match the removed entry.
    bytes[4] = 0;
    // The positions inside the block moved 16 bytes towards the start, and the list holds no region.
    const qint64 block = 8;
    // Reads a little-endian 32-bit word: bytes 01 00 00 00 give 1.
    auto get32 = [&](qint64 at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16 |
               quint32(quint8(bytes[at + 3])) << 24;
    };
    // The words at block+14 and block+18 are the list and node record positions. Both still point
    // 16 bytes too far until they are lowered.
    Put32(bytes, block + 14, get32(block + 14) - 16);
    Put32(bytes, block + 18, get32(block + 18) - 16);
    // The stored list position is one above the list's byte offset, hence the subtraction.
    const qint64 list = get32(block + 14) - 1;
    // Low half is the list's region count, now 0. High half is the descriptor stride, kept at 26.
    Put32(bytes, list + 4, 26u << 16);
    auto p = Parse(dir.writeBytes("Zero_Node 2.bin", bytes));
    EXPECT_TRUE(p->result.ok) << p->result.message.toStdString();
    // Getting node number 2 back shows the parse went through the whole block despite the empty
    // list.
    EXPECT_EQ(p->result.info.nodeNumber, 2);
}

TEST(ParseFile, NodeRecordLengthDerivedFromTheWordBeforeTheRecord)
{
    struct Case {
        int type;
        int recordLength; // what the writer stores in front of the record
        std::optional<std::uint32_t> word;
        bool secondVersionRead;
    };
    const Case cases[] = {
        {7, 64, std::nullopt, true},  // 17 words before: length 64
        {7, 64, 8193u, false},        // out of range: length 15, bytes 14/15 repeat
        {7, 64, 0xC0000011u, true},   // top bits are masked off
        {6, 40, std::nullopt, true},  // byte pair gives 21: length 40
        {8, 20, std::nullopt, true},  // 11 ... is not above 15: length 15
        {0, 64, std::nullopt, false}, // other types never derive
    };
    FileFolder dir;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " length " << c.recordLength);
        mkfile::Spec spec = DesignSpec(1, c.type);
        // Minimum 2.1 and full 3.4 differ, so the second OS version shows how far the record was
        // read. It is 3.4 when the derived length reaches that field and 2.1 otherwise.
        spec.minOSMajor = 2, spec.minOSMinor = 1, spec.fullOSMajor = 3, spec.fullOSMinor = 4;
        // Leaves the record length out, so the parser has to derive it from the word in front of
        // the record.
        spec.nodeRecordLengthGiven = false;
        spec.nodeRecordLength = c.recordLength;
        spec.lengthWord = c.word;
        // Each case gets its own file name through n.
        auto p = Parse(dir.write(QStringLiteral("L%1_Node 1.bin").arg(n++), spec));
        ASSERT_TRUE(p->result.ok);
        // Type 8 is expected to give the minimum version whatever its row says.
        const bool second = c.type == 8 ? false : c.secondVersionRead;
        EXPECT_EQ(p->result.info.secondOSMajor, second ? 3 : 2);
        EXPECT_EQ(p->result.info.secondOSMinor, second ? 4 : 1);
    }
}

TEST(ParseFile, RefusalMessages)
{
    FileFolder dir;
    const QString design = dir.write("Plant_Node 5.bin", DesignSpec(5, 0));
    // A copy of node 5's file named as node 6 makes the name and the stored node number disagree.
    QFile::copy(design, dir.path("Plant_Node 6.bin"));
    mkfile::Spec newer = DesignSpec(1, 0);
    newer.signature = "oxRS-a";

    struct Case {
        QString path;
        QString message;
        QString errorLog;
    };
    // The mismatch case logs one line naming the path and the stored number. An OS file, plain
    // text, and "ox" followed by zeros are all unrecognised. A missing file adds an error number
    // to the same text.
    const Case cases[] = {
        {dir.path("Plant_Node 6.bin"), NodeNumberMismatchText,
         "Design file node number mismatch: 'FileName' = " + dir.path("Plant_Node 6.bin") + "; 'NodeNumber' = 5"},
        {dir.write("oxti.bin", OSSpec(0, 6, 2)), UnrecognisedFileText, {}},
        {dir.write("New_Node 1.bin", newer),
         "You have selected a Design file that is not yet supported by this program.\nPlease obtain the latest "
         "version of Downloader from Arvent Systems at " ORBIX_SUPPORT_URL ".",
         {}},
        {dir.writeBytes("Text_Node 1.bin", "hello"), UnrecognisedFileText, {}},
        {dir.writeBytes("Short_Node 1.bin", QByteArray("ox") + QByteArray(100, '\0')), UnrecognisedFileText, {}},
        {dir.path("Missing_Node 1.bin"), UnrecognisedFileText + "\n\n(Error #53)", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto p = Parse(c.path);
        EXPECT_FALSE(p->result.ok);
        EXPECT_FALSE(p->result.info.valid);
        EXPECT_EQ(p->result.message, c.message);
        // An empty expected log means the sink must have received no line at all.
        EXPECT_EQ(p->sink.errorLog, c.errorLog.isEmpty() ? QStringList() : QStringList{c.errorLog});
    }
}

// The user's own file with no read permission: "Permission Denied", as no other program holds it.
TEST(ParseFile, PermissionDeniedNamesTheFile)
{
    FileFolder dir;
    const QString path = dir.write("Locked_Node 1.bin", DesignSpec(1, 0));
    // Removes every permission, including the owner's read bit.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    // When the tests run as root, the folder passes to the ordinary user, so the child owns the
    // locked file yet is still denied.
    ASSERT_TRUE(GiveToOrdinaryUser(dir.folder()));
    // Runs in the child, which may not use gtest assertions, so only the message text comes back.
    const std::optional<QByteArray> message = RunAsOrdinaryUser([&] {
        RecordingSink sink;
        return ParseFile(path, sink).message.toUtf8();
    });
    // Empty when the child could not give up root or did not exit normally.
    ASSERT_TRUE(message) << "the check as an ordinary user did not run";
    EXPECT_EQ(QString::fromUtf8(*message),
              "Downloader received an \"Permission Denied\" error while attempting to open the file: \n" + path +
                  "\n\nPlease make sure the file is not in use by another program or user.  If the file resides on a "
                  "network, please verify that you have access to that network location.");
}

// Every damaged file is refused as unrecognised; none is read outside its bytes.
TEST(ParseFile, TruncatedAndContradictoryFilesAreRefused)
{
    FileFolder dir;
    mkfile::Spec spec = DesignSpec(1, 7);
    // Two regions give the table two entries and the list two descriptors to corrupt.
    spec.regions = {mkfile::Region::inPhase(3, 0, 300), mkfile::Region::inPhase(3, 1, 40)};
    const mkfile::Built built = mkfile::Build(spec);
    const QByteArray good = built.bytes;
    const qint64 block = built.resourceBlockOffset;
    const qint64 list = built.regionListOffset;

    // Every cut that loses a byte the parser reads (the node record is the last of them).
    const qint64 lastByteRead = built.nodeRecordOffset + 18;
    std::vector<std::pair<const char *, QByteArray>> damaged;
    // Steps 37 bytes at a time before the resource block, then one byte at a time up to the last
    // byte read. Every byte of the block and record is cut at while the case count stays small.
    for (qint64 n = 0; n < lastByteRead; n += (n < block ? 37 : 1))
        damaged.push_back({"truncated", good.left(n)});
    // Copies the good bytes and applies one change, so each case damages a single field.
    auto with = [&](auto change) {
        QByteArray b = good;
        change(b);
        return b;
    };
    damaged.push_back({"region count larger than the table", with([](QByteArray &b) { b[4] = char(200); })});
    damaged.push_back({"list count differs", with([&](QByteArray &b) { Put32(b, list + 4, 3u | 26u << 16); })});
    damaged.push_back({"descriptor size differs", with([&](QByteArray &b) { Put32(b, list + 8 + 8, 999); })});
    // Table entries start at 8 and are 16 bytes each, so 8+16+10 lies in the second entry.
    damaged.push_back({"data offset outside", with([&](QByteArray &b) { Put32(b, 8 + 16 + 10, 0xFFFFFFF0u); })});
    damaged.push_back({"region size huge", with([&](QByteArray &b) { Put32(b, 8 + 6, 0x7FFFFFFFu); })});
    // Five words give 5 × 4 − 4 = 16 bytes, below the 20 needed for the fixed fields.
    damaged.push_back({"word count too small", with([&](QByteArray &b) { Put32(b, block, 5); })});
    damaged.push_back({"record position past end", with([&](QByteArray &b) { Put32(b, block + 18, 0xFFFFFFFFu); })});
    damaged.push_back({"record position zero", with([&](QByteArray &b) { Put32(b, block + 18, 0); })});
    damaged.push_back({"list position past end", with([&](QByteArray &b) { Put32(b, block + 14, 0x7FFFFFF0u); })});
    damaged.push_back(
        {"descriptor stride past end", with([&](QByteArray &b) { Put32(b, list + 4, 2u | 255u << 16); })});

    // Each case overwrites the same file name, since the parse finishes before the next write.
    for (const auto &[what, bytes] : damaged) {
        SCOPED_TRACE(testing::Message() << what << " (" << bytes.size() << " bytes)");
        auto p = Parse(dir.writeBytes("Bad_Node 1.bin", bytes));
        EXPECT_FALSE(p->result.ok);
        EXPECT_EQ(p->result.message, UnrecognisedFileText);
    }
}

TEST(ParseFile, OversizedFileIsRefused)
{
    FileFolder dir;
    const QString path = dir.write("Huge_Node 1.bin", DesignSpec(1, 0));
    QFile f(path);
    ASSERT_TRUE(f.resize(MaxFileBytes + 1)); // sparse: costs no disk
    auto p = Parse(path);
    EXPECT_FALSE(p->result.ok);
    // Only the size differs from a design that parses, and it is refused as unrecognised.
    EXPECT_EQ(p->result.message, UnrecognisedFileText);
}

TEST(ParseFile, NodeNumberFromFileName)
{
    // The number follows the last space of the file name, not of the folder. Reading stops at the
    // first non-digit, so "3a" gives 3. No space or no digit gives 0, and a dot in a folder name
    // does not matter.
    const std::pair<const char *, int> cases[] = {
        {"/a/Plant_Node 5.bin", 5}, {"/a b/Plant_Node 17.bin", 17}, {"/a/Plant_Node5.bin", 0},
        {"/a/Plant_Node x.bin", 0}, {"/a/Plant_Node 3a.bin", 3},    {"/x.y/P 9", 9},
    };
    for (const auto &[path, number] : cases)
        EXPECT_EQ(NodeNumberFromFileName(path), number) << path;
}

// The resource block's word count is refused only when it cannot cover the fixed fields
// (word count x 4 - 4 below 20); a count reaching past the end of the file, as an unpadded
// last word gives, does not make an intact file unreadable.
TEST(ParseFile, ResourceBlockWordCount)
{
    FileFolder dir;
    const mkfile::Built built = mkfile::Build(DesignSpec(1, 7));
    const qint64 block = built.resourceBlockOffset;
    const qint64 recordEnd = built.nodeRecordOffset + 18;
    // Whole words from the block's start to the end of the file.
    const qint64 blockWords = (built.bytes.size() - block) / 4;
    struct Case {
        const char *what;
        std::uint32_t words;
        qint64 fileSize;
        bool ok;
    };
    // Six words give 6 × 4 − 4 = 20 and pass. Counts reaching past the end, even far past, are
    // still accepted.
    const Case cases[] = {
        {"as written", std::uint32_t(blockWords), built.bytes.size(), true},
        {"five words", 5, built.bytes.size(), false},
        {"six words", 6, built.bytes.size(), true},
        {"last word not padded out", std::uint32_t(blockWords), recordEnd, true},
        {"far past the end", 0x00FFFFFFu, built.bytes.size(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Either keeps the whole file or cuts it straight after the node record.
        QByteArray bytes = built.bytes.left(c.fileSize);
        Put32(bytes, block, c.words);
        auto p = Parse(dir.writeBytes("Words_Node 1.bin", bytes));
        EXPECT_EQ(p->result.ok, c.ok) << p->result.message.toStdString();
        // Only a refused case has a message to check.
        if (!c.ok) {
            EXPECT_EQ(p->result.message, UnrecognisedFileText);
        }
    }
}
