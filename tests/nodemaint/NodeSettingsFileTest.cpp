/*
 * Tests the binary node default settings file at three levels: one CNodeSetting record written to
 * and read from bytes, whole files loaded, saved and checked for existence, and
 * NodeDefaultsDialogModel turning records into its brightness, contrast, button and LCD level sets
 * and back. Each file test runs in a fresh QTemporaryDir through the NodeSettingsFile fixture,
 * whose RecordingSink collects error-log lines so damage reports can be compared word for word.
 * Expected bytes are written as hex strings and turned into QByteArray by hex(). Files are written
 * and read with writeAll and readAll, so loading is also checked against bytes the writer under
 * test did not produce.
 */
#include "nodemaint/NodeSettingsFile.h"
#include "nodemaint/CNodeSetting.h"
#include "nodemaint/NodeDefaultsDialogModel.h"

#include "support/FileBytes.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;
using orbix::test::readAll;
using orbix::test::RecordingSink;
using orbix::test::writeAll;

namespace {

// Turns a string of hex digit pairs into raw bytes, so each record in the test data can be written
// as one readable literal per line.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// The file the dialog writes with every value at its default, byte by byte: header, 24 records
// (size 9, reserved -1, type 7, address, bit position 0, 8 bits, value), terminator.
const char *const kDefaultsFile = "00"
                                  "09ffff07000000082d00" // 0: brightness, Lumen          45
                                  "09ffff07010000082d00" // 1: brightness, Quick Camera   45
                                  "09ffff07020000082d00" // 2: brightness, Video In 1     45
                                  "09ffff07030000082d00" // 3: brightness, Video In 2     45
                                  "09ffff07040000083200" // 4: contrast, Lumen            50
                                  "09ffff07050000083200" // 5: contrast, Quick Camera     50
                                  "09ffff07060000083200" // 6: contrast, Video In 1       50
                                  "09ffff07070000083200" // 7: contrast, Video In 2       50
                                  "09ffff07180000086400" // 24: button, Max             100
                                  "09ffff07190000080000" // 25: button, Normal            0
                                  "09ffff071a0000083200" // 26: button, Dim              50
                                  "09ffff071b0000081400" // 27: button, Night            20
                                  "09ffff071c0000080000" // 28..31: 0
                                  "09ffff071d0000080000"
                                  "09ffff071e0000080000"
                                  "09ffff071f0000080000"
                                  "09ffff07200000088f00" // 32: LCD, Max: 100 - MAX (-43) = 143
                                  "09ffff07210000083200" // 33: LCD, Normal: 100 - 50
                                  "09ffff07220000084b00" // 34: LCD, Dim: 100 - 25
                                  "09ffff07230000085a00" // 35: LCD, Night: 100 - 10
                                  "09ffff07240000080000" // 36..39: 0
                                  "09ffff07250000080000"
                                  "09ffff07260000080000"
                                  "09ffff07270000080000"
                                  "ff";

using Levels = NodeDefaultsDialogModel::Levels;

// Shares its name with the suite of file tests. Each test gets its own temporary directory, so no
// file one test writes is seen by another, and a sink whose errorLog starts empty.
class NodeSettingsFile : public testing::Test {
protected:
    void SetUp() override
    {
        // An invalid temporary directory would leave path pointing at an unusable location, so the
        // test stops here rather than failing later with misleading file errors.
        ASSERT_TRUE(dir.isValid());
        // The file name contains spaces, so every load and save below also exercises paths with
        // spaces.
        path = dir.filePath(QStringLiteral("Node Default Settings.res"));
    }
    // Where a load keeps a copy of a damaged file: the path with .bad appended, as the expected
    // log line in the damage test spells out.
    QString bad() const { return path + QStringLiteral(".bad"); }

    QTemporaryDir dir;
    QString path;
    RecordingSink sink;
};

} // namespace

// A fresh record has size 0, reserved -1, node type 254 and an 8-bit width. The second half traces
// the little-endian layout: size 09, reserved ffff, type 0f for 15, address 0x1234 as 34 12, bit
// position 03, bit size 10 for 16, and value -2 as fe ff.
TEST(CNodeSetting, NewObjectAndRecordLayout)
{
    const CNodeSetting fresh;
    EXPECT_EQ(fresh.SettingSize, 0);
    EXPECT_EQ(fresh.Reserved, -1);
    EXPECT_EQ(fresh.NodeType, 254);
    EXPECT_EQ(fresh.Address, 0);
    EXPECT_EQ(fresh.BitPosition, 0);
    EXPECT_EQ(fresh.BitSize, 8);
    EXPECT_EQ(fresh.Value, 0);

    CNodeSetting s;
    s.SettingSize = 9;
    s.NodeType = 15;
    s.Address = 0x1234;
    s.BitPosition = 3;
    s.BitSize = 16;
    s.Value = -2;
    QByteArray file;
    // WriteToFile appends to the byte array it is given; here the array starts empty, so the
    // result is exactly the ten bytes of this one record.
    s.WriteToFile(file);
    EXPECT_EQ(file, hex("09ffff0f34120310feff"));
}

// SameParameter compares the identity of a setting: node type, address, bit position and bit size.
// Value and SettingSize are left out, so b still matches a after they change to 99 and 12.
TEST(CNodeSetting, SameParameterIgnoresOnlyTheValue)
{
    CNodeSetting a;
    a.NodeType = 7;
    a.Address = 30;
    a.Value = 1;
    CNodeSetting b = a;
    b.Value = 99;
    b.SettingSize = 12;
    EXPECT_TRUE(a.SameParameter(b));
    struct Case {
        const char *what;
        void (*change)(CNodeSetting &);
    };
    // Each case changes exactly one identity field of a copy of a, so a failure names the single
    // field that SameParameter overlooked.
    const Case cases[] = {
        {"node type", [](CNodeSetting &s) { s.NodeType = 15; }},
        {"address", [](CNodeSetting &s) { s.Address = 31; }},
        {"bit position", [](CNodeSetting &s) { s.BitPosition = 1; }},
        {"bit size", [](CNodeSetting &s) { s.BitSize = 16; }},
    };
    for (const Case &c : cases) {
        CNodeSetting other = a;
        c.change(other);
        EXPECT_FALSE(a.SameParameter(other)) << c.what;
    }
}

// Each case gives ReadFromFile a cursor over raw bytes and checks whether it accepts the record
// and where the cursor ends. The cursor always moves on by one size byte plus SettingSize, whether
// the record is accepted, skipped or cut off: 0x0c gives 1 + 12 = 13, 02 gives 3, and the cut-off
// cases end at 10, past the end of their 2 or 6 bytes.
TEST(CNodeSetting, ReadFromFileAcceptsSkipsAndMovesOnBySettingSize)
{
    struct Case {
        const char *what = nullptr;
        const char *bytes = nullptr;
        bool accepted = false;
        qint64 nextPos = 0;
        std::int16_t address = 0, value = 0; // of an accepted record
    };
    // clang-format off
    const Case cases[] = {
        {.what = "a record of 9", .bytes = "09ffff071800000864000000", .accepted = true, .nextPos = 10,
         .address = 24, .value = 100},
        {.what = "a record of 12 skips its 3 extra bytes", .bytes = "0cffff07180000086400aabbcc00", .accepted = true,
         .nextPos = 13, .address = 24, .value = 100},
        {.what = "reserved not -1 is skipped whole", .bytes = "0cfeff07180000086400aabbcc00", .accepted = false,
         .nextPos = 13},
        {.what = "node type 254 is skipped whole", .bytes = "09fffffe180000086400aa", .accepted = false, .nextPos = 10},
        {.what = "a record of 2 moves on 3 bytes", .bytes = "02ffff00000000000000", .accepted = true, .nextPos = 3},
        {.what = "cut off in its head", .bytes = "09ff", .accepted = false, .nextPos = 10},
        {.what = "cut off in its body", .bytes = "09ffff071800", .accepted = false, .nextPos = 10},
    };
    // clang-format on
    for (const Case &c : cases) {
        const QByteArray bytes = hex(c.bytes);
        // The cursor reads bytes held in memory, so single records are tested without a file on
        // disk.
        NodeSettingsCursor file(bytes);
        CNodeSetting s;
        s.Value = 777; // the read resets the object first
        EXPECT_EQ(s.ReadFromFile(file), c.accepted) << c.what;
        EXPECT_EQ(file.pos(), c.nextPos) << c.what;
        if (c.accepted) {
            EXPECT_EQ(s.Address, c.address) << c.what;
            EXPECT_EQ(s.Value, c.value) << c.what;
        }
        // Holds for rejected records as well: a skipped or cut-off record still leaves no stale
        // value behind.
        EXPECT_NE(s.Value, 777) << c.what;
    }
    const QByteArray empty;
    // An empty buffer has no size byte at all, so no record is accepted.
    NodeSettingsCursor atEnd(empty);
    CNodeSetting s;
    EXPECT_FALSE(s.ReadFromFile(atEnd));
}

// Without a file the load gives no list at all rather than an empty one, and the model keeps its
// built-in levels. A missing file is not damage, so nothing reaches the error log.
TEST_F(NodeSettingsFile, WithoutAFileTheDialogHasItsDefaults)
{
    EXPECT_FALSE(NodeSettingsFileExists(path));
    EXPECT_FALSE(LoadNodeSettings(path, &sink).has_value());
    NodeDefaultsDialogModel model;
    model.LoadSettings(path, &sink);
    EXPECT_EQ(model.brightness(), (Levels{45, 45, 45, 45}));
    EXPECT_EQ(model.contrast(), (Levels{50, 50, 50, 50}));
    // The model orders backlight levels differently from the file's addresses: 0, 50, 20 and 100
    // are the values kDefaultsFile holds at addresses 25, 26, 27 and 24.
    EXPECT_EQ(model.buttonBacklight(), (Levels{0, 50, 20, 100}));
    // LCD levels are stored as 100 minus the level: 50, 25, 10 and -43 appear at addresses 33, 34,
    // 35 and 32 as 50, 75, 90 and 143.
    EXPECT_EQ(model.lcdBacklight(), (Levels{50, 25, 10, -43}));
    EXPECT_TRUE(sink.errorLog.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path)); // loading never creates the file

    // A non-empty request list is emptied when there is no file, so a caller never mistakes its
    // own initial values for values that were read.
    std::vector<CNodeSetting> wanted(1);
    FillNodeSettingValues(path, wanted);
    EXPECT_TRUE(wanted.empty());
}

TEST_F(NodeSettingsFile, DefaultsAreSavedAsTheExpectedBytes)
{
    // The file holds one header byte, 24 records of ten bytes and one end byte: 1 + 240 + 1 = 242.
    ASSERT_TRUE(NodeDefaultsDialogModel::createDefaultsFile(path));
    const QByteArray bytes = readAll(path);
    EXPECT_EQ(bytes.size(), 242);
    EXPECT_EQ(bytes, hex(kDefaultsFile));
}

TEST_F(NodeSettingsFile, SaveAndLoadRoundTripWithEveryValueInItsPlace)
{
    // Values that differ per source and mode, so a swapped slot shows.
    NodeDefaultsDialogModel model;
    for (int source = 0; source < 4; ++source) {
        model.setVideoSource(source);
        model.brightnessLeft(QString::number(10 + source));
        model.contrastLeft(QString::number(20 + source)); // source 0 keeps 50: its contrast is not used
    }
    const int buttons[] = {90, 14, 3, 60};
    // MAX is accepted as a level text and stored as -43, so its file value is 100 - (-43) = 143.
    // The text 0 stores 100 and 33 stores 67.
    const char *lcds[] = {"85", "MAX", "0", "33"};
    for (int mode = 0; mode < 4; ++mode) {
        model.setBacklightMode(mode);
        model.buttonBacklightLeft(QString::number(buttons[mode]));
        model.lcdBacklightLeft(QString::fromLatin1(lcds[mode]));
    }
    // Source 0's contrast stays at 50, while sources 1 to 3 get 21, 22 and 23; the file stores
    // them at addresses 4, 6, 7 and 5 in that order.
    ASSERT_TRUE(model.SaveSettings(path));

    const QByteArray expected = hex("00"
                                    "09ffff07000000080a00" // brightness 0, 3, 1, 2: 10, 13, 11, 12
                                    "09ffff07010000080d00"
                                    "09ffff07020000080b00"
                                    "09ffff07030000080c00"
                                    "09ffff07040000083200" // contrast 0, 3, 1, 2: 50, 23, 21, 22
                                    "09ffff07050000081700"
                                    "09ffff07060000081500"
                                    "09ffff07070000081600"
                                    "09ffff07180000083c00" // button 3, 0, 1, 2: 60, 90, 14, 3
                                    "09ffff07190000085a00"
                                    "09ffff071a0000080e00"
                                    "09ffff071b0000080300"
                                    "09ffff071c0000080000"
                                    "09ffff071d0000080000"
                                    "09ffff071e0000080000"
                                    "09ffff071f0000080000"
                                    "09ffff07200000084300" // LCD 3, 0, 1, 2: 100 - (33, 85, MAX, 0)
                                    "09ffff07210000080f00"
                                    "09ffff07220000088f00"
                                    "09ffff07230000086400"
                                    "09ffff07240000080000"
                                    "09ffff07250000080000"
                                    "09ffff07260000080000"
                                    "09ffff07270000080000"
                                    "ff");
    EXPECT_EQ(readAll(path), expected);

    // Read back from bytes written here, not by our own writer.
    const QString handWritten = dir.filePath(QStringLiteral("hand.res"));
    writeAll(handWritten, expected);
    NodeDefaultsDialogModel loaded;
    loaded.LoadSettings(handWritten, &sink);
    EXPECT_EQ(loaded.brightness(), (Levels{10, 11, 12, 13}));
    EXPECT_EQ(loaded.contrast(), (Levels{50, 21, 22, 23}));
    EXPECT_EQ(loaded.buttonBacklight(), (Levels{90, 14, 3, 60}));
    // The -43 for mode 1 is the MAX typed in, recovered from the stored 143.
    EXPECT_EQ(loaded.lcdBacklight(), (Levels{85, -43, 0, 33}));
    EXPECT_TRUE(sink.errorLog.isEmpty());
    // A clean load makes no .bad copy.
    EXPECT_FALSE(QFileInfo::exists(handWritten + ".bad"));
}

// Saving over a 1000-byte file must leave exactly the 242 default bytes, so the save truncates the
// file rather than overwriting the start of it.
TEST_F(NodeSettingsFile, SaveReplacesALongerFileWhole)
{
    writeAll(path, QByteArray(1000, 'x'));
    ASSERT_TRUE(NodeDefaultsDialogModel().SaveSettings(path));
    EXPECT_EQ(readAll(path), hex(kDefaultsFile));
}

// A directory with a .res name is never taken for a settings file. It does not count as existing,
// does not load and cannot be saved over, and none of this is logged as damage.
TEST_F(NodeSettingsFile, AFolderIsNoFileAndSavingIntoAMissingFolderFails)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.res")));
    const QString folder = dir.filePath(QStringLiteral("folder.res"));
    EXPECT_FALSE(NodeSettingsFileExists(folder));
    EXPECT_FALSE(LoadNodeSettings(folder, &sink).has_value());
    EXPECT_FALSE(SaveNodeSettings(folder, {}));
    EXPECT_TRUE(sink.errorLog.isEmpty());

    const QString nowhere = dir.filePath(QStringLiteral("missing/Node Default Settings.res"));
    QString error;
    // The optional third argument receives a message on failure. The missing parent folder is not
    // created, so no file appears there.
    EXPECT_FALSE(SaveNodeSettings(nowhere, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

// The size byte 0x0c announces three bytes past the standard ten. The reader must skip them by
// size, or the next record would be read starting at aa bb cc.
TEST_F(NodeSettingsFile, ARecordOfTwelveBytesIsReadAndTheNextOneToo)
{
    writeAll(path, hex("00"
                       "0cffff07020000083700aabbcc" // brightness of Video In 1 = 55, and 3 bytes more
                       "09ffff07050000082100"       // contrast of Quick Camera = 33
                       "ff"));
    const auto stored = LoadNodeSettings(path, &sink);
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ((*stored)[0].SettingSize, 12);
    EXPECT_EQ((*stored)[0].Value, 55);
    EXPECT_EQ((*stored)[1].Address, 5);
    EXPECT_EQ((*stored)[1].Value, 33);

    NodeDefaultsDialogModel model;
    // takeStoredSettings applies records without reading a file. Address 2 lands in brightness
    // slot 1 and address 5 in contrast slot 3, the same address order as the round trip.
    model.takeStoredSettings(*stored);
    EXPECT_EQ(model.brightness(), (Levels{45, 55, 45, 45}));
    EXPECT_EQ(model.contrast(), (Levels{50, 50, 50, 33}));
    EXPECT_TRUE(sink.errorLog.isEmpty());
}

// Only records the model recognizes change a level: type 15, addresses it has no value for and
// reserved other than -1 all leave the defaults. Of the two records for address 0, the later one
// wins, giving 6.
TEST_F(NodeSettingsFile, OnlyLumenIIIRecordsOfKnownAddressesReachTheDialog)
{
    writeAll(path, hex("00"
                       "09ffff0f000000080100" // node type 15: not the dialog's
                       "09ffff07080000080200" // address 8: no value of the dialog
                       "09ffff071c0000080300" // address 28: written as 0, read by nobody
                       "09feff07000000080400" // reserved not -1
                       "09ffff07000000080500" // brightness of Lumen = 5
                       "09ffff07000000080600" // again: the later record counts
                       "ff"));
    NodeDefaultsDialogModel model;
    // No sink is passed; a well-formed file has nothing to report.
    model.LoadSettings(path);
    EXPECT_EQ(model.brightness(), (Levels{6, 45, 45, 45}));
    EXPECT_EQ(model.contrast(), (Levels{50, 50, 50, 50}));
    EXPECT_EQ(model.buttonBacklight(), (Levels{0, 50, 20, 100}));
    EXPECT_EQ(model.lcdBacklight(), (Levels{50, 25, 10, -43}));
}

// Each case writes a file, loads it, and checks that the file is unchanged, how many records come
// back, and whether a .bad copy and exactly one log line appear. An empty file or a wrong header
// gives no list; damage later in the file keeps the records read before it.
TEST_F(NodeSettingsFile, DamagedFilesGiveWhatCanBeReadAndAreKept)
{
    const QByteArray goodRecord = hex("09ffff07000000080700"); // brightness of Lumen = 7
    struct Case {
        const char *what = nullptr;
        QByteArray bytes = {};
        bool readable = false;        // a list comes back
        std::size_t records = 0;      // accepted records in it
        const char *damage = nullptr; // words in the error log line; null: not damaged
    };
    // clang-format off
    const Case cases[] = {
        {.what = "empty", .bytes = QByteArray(), .readable = false, .records = 0, .damage = "the file is empty"},
        {.what = "header not 0", .bytes = hex("01") + goodRecord + hex("ff"), .readable = false, .records = 0,
         .damage = "its first byte is not 0"},
        {.what = "last record cut off", .bytes = hex("00") + goodRecord + hex("09ffff0701"), .readable = true,
         .records = 1, .damage = "its last record is cut off"},
        {.what = "record longer than the file", .bytes = hex("00") + goodRecord + hex("40ffff07010000080800"),
         .readable = true, .records = 2, .damage = "it ends without its end mark"},
        {.what = "no terminator", .bytes = hex("00") + goodRecord, .readable = true, .records = 1,
         .damage = "it ends without its end mark"},
        {.what = "bytes after the terminator are not ours to judge", .bytes = hex("00") + goodRecord + hex("ff1234"),
         .readable = true, .records = 1},
        {.what = "header and terminator only", .bytes = hex("00ff"), .readable = true, .records = 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The loop shares one fixture, so the .bad copy and log lines of the previous case are
        // cleared first; left behind, they would make the next case pass or fail wrongly.
        QFile::remove(bad());
        sink.errorLog.clear();
        writeAll(path, c.bytes);

        // In the case of a record longer than the file, the record of size 0x40 still has its ten
        // bytes and is accepted. The cursor then jumps 1 + 64 bytes past the end, so the reported
        // damage is the missing end mark, not a cut-off record.
        const auto stored = LoadNodeSettings(path, &sink);
        ASSERT_EQ(stored.has_value(), c.readable);
        if (stored) {
            EXPECT_EQ(stored->size(), c.records);
        }
        EXPECT_EQ(readAll(path), c.bytes); // loading never changes the file
        if (c.damage) {
            EXPECT_EQ(readAll(bad()), c.bytes);
            ASSERT_EQ(sink.errorLog.size(), 1);
            // The path appears twice in the line: first the damaged file, then its copy with .bad
            // appended.
            EXPECT_EQ(sink.errorLog[0], QStringLiteral("Node default settings file damaged (") +
                                            QLatin1String(c.damage) + QStringLiteral("): ") + path +
                                            QStringLiteral(".  A copy was kept as ") + path + QStringLiteral(".bad."));
        } else {
            EXPECT_FALSE(QFileInfo::exists(bad()));
            EXPECT_TRUE(sink.errorLog.isEmpty());
        }
    }
}

// A cut-off file still gives its two complete records: contrast 30 at address 4 (slot 0) and 31 at
// address 5 (slot 3). Saving writes a full 242-byte file that reloads without a damage report, and
// the .bad copy from the first load is left alone.
TEST_F(NodeSettingsFile, DamagedFileInTheDialogKeepsTheReadableValuesAndASaveMendsIt)
{
    writeAll(path, hex("00"
                       "09ffff07040000081e00" // contrast of Lumen = 30
                       "09ffff07050000081f00" // contrast of Quick Camera = 31
                       "09ffff0706"));        // cut off
    NodeDefaultsDialogModel model;
    model.LoadSettings(path, &sink);
    EXPECT_EQ(model.contrast(), (Levels{30, 50, 50, 31}));
    EXPECT_EQ(model.brightness(), (Levels{45, 45, 45, 45}));
    ASSERT_TRUE(model.SaveSettings(path));

    NodeDefaultsDialogModel again;
    sink.errorLog.clear();
    again.LoadSettings(path, &sink);
    EXPECT_EQ(again.contrast(), (Levels{30, 50, 50, 31}));
    EXPECT_TRUE(sink.errorLog.isEmpty());
    EXPECT_EQ(readAll(path).size(), 242);
    EXPECT_TRUE(QFileInfo::exists(bad())); // the damaged one stays for whoever wants to look
}

// FillNodeSettingValues keeps only the wanted entries the file matches by identity and takes each
// Value from the last matching record. Of addresses 24 to 35 only 25, 27 and 32 survive; 33 is 16
// bits wide in the file and so is a different parameter.
TEST_F(NodeSettingsFile, ValueFillTakesTheFilesValuesAndDropsTheRest)
{
    writeAll(path, hex("00"
                       "09ffff07190000080500" // 25 = 5
                       "09ffff071b0000080600" // 27 = 6
                       "09ffff07200000080700" // 32 = 7
                       "09ffff07200000080800" // 32 again = 8: the later one counts
                       "09ffff07210000100900" // 33, but 16 bits wide: another parameter
                       "ff"));
    std::vector<CNodeSetting> wanted;
    for (int address = 24; address <= 35; ++address) {
        CNodeSetting s;
        s.NodeType = 7;
        s.Address = std::int16_t(address);
        wanted.push_back(s);
    }
    FillNodeSettingValues(path, wanted);
    // The surviving entries keep their request order.
    ASSERT_EQ(wanted.size(), 3u);
    EXPECT_EQ(wanted[0].Address, 25);
    EXPECT_EQ(wanted[0].Value, 5);
    EXPECT_EQ(wanted[1].Address, 27);
    EXPECT_EQ(wanted[1].Value, 6);
    EXPECT_EQ(wanted[2].Address, 32);
    EXPECT_EQ(wanted[2].Value, 8);

    // A header byte of 07 makes the file unreadable. The list is then emptied rather than left
    // holding the values of the previous fill.
    writeAll(path, hex("07"));
    FillNodeSettingValues(path, wanted);
    EXPECT_TRUE(wanted.empty());
}
