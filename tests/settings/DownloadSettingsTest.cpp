#include "settings/DownloadSettings.h"
#include "settings/AppDataFolder.h"
#include "settings/OwnFiles.h"
#include "settings/SettingsDialogModel.h"
#include "settings/SmallFileSystem.h"

#include "files/ErrorLogLines.h"
#include "files/OrdinaryUser.h"
#include "support/FileBytes.h"
#include "support/Recorders.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace orbix;

namespace {

using test::readAll;
using test::writeAll;

DownloadSettings sample()
{
    DownloadSettings s;
    s.portType = 3;
    s.usbTransceiverPort = 5;
    s.comPort = 12;
    s.baudRateOption = -1;
    s.bufferSize = 4;
    s.lastDesignFolder = QStringLiteral("/designs/");
    s.nodeDefaultOptions = {2, 1, 0, 2};
    s.spareFolder = QStringLiteral("/spare/");
    s.nodeOSFolder = QStringLiteral("/os");
    s.modemPort = 9;
    s.modemInitString = QStringLiteral("AT&F");
    s.spareText = QStringLiteral("x");
    return s;
}

} // namespace

TEST(DownloadSettings, FirstStartGivesTheDefaults)
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/ORBIX");
    ASSERT_TRUE(ensureFolderExists(folder));
    const DownloadSettings s = loadDownloadSettings(AppDataFiles::in(folder).settingsFile);
    EXPECT_EQ(s.portType, -1); // USB Transceiver
    EXPECT_EQ(s.usbTransceiverPort, 0);
    EXPECT_EQ(s.comPort, 1);
    EXPECT_EQ(s.baudRateOption, 2); // 57,600
    EXPECT_EQ(s.bufferSize, 7);
    EXPECT_EQ(s.nodeDefaultOptions, (std::array<std::uint8_t, 4>{1, 0, 0, 0})); // clock: "Prompt"
    EXPECT_FALSE(s.skipUnchangedPhases);
    EXPECT_EQ(s.modemPort, 0);
    EXPECT_TRUE(s.lastDesignFolder.isEmpty());
}

// The sample record with the skip flag set, laid out byte by byte: a leading word 0, numbers
// little-endian, each text a 16-bit length and its characters.
const QByteArray SampleBytes = QByteArray::fromHex("0000"     // leading word
                                                   "0300"     // port type 3
                                                   "0500"     // USB Transceiver port
                                                   "0c00"     // COM 12
                                                   "ffffffff" // fastest available
                                                   "0400"     // buffer size
                                                   "0900"
                                                   "2f64657369676e732f" // "/designs/"
                                                   "02010002"           // node default options
                                                   "0700"
                                                   "2f73706172652f" // "/spare/"
                                                   "0300"
                                                   "2f6f73" // "/os"
                                                   "ffff"   // skip flag true
                                                   "0900"   // modem port
                                                   "0400"
                                                   "41542646" // "AT&F"
                                                   "0100"
                                                   "78"); // "x"

TEST(DownloadSettings, StoredLayoutIsExact)
{
    DownloadSettings s = sample();
    s.skipUnchangedPhases = true;
    EXPECT_EQ(encodeDownloadSettings(s).toHex().toStdString(), SampleBytes.toHex().toStdString());
}

TEST(DownloadSettings, ReadsARecordLaidOutByHand)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Download Settings.res"));
    writeAll(path, SampleBytes);
    EXPECT_EQ(loadDownloadSettings(path), sample()) << "every field in its place; the skip flag off after loading";
    EXPECT_FALSE(QFile::exists(path + ".bad"));
}

TEST(DownloadSettings, SaveThenLoadKeepsEveryField)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Download Settings.res"));
    const DownloadSettings s = sample();
    ASSERT_TRUE(saveDownloadSettings(path, s).ok);
    EXPECT_EQ(loadDownloadSettings(path), s);
}

// The Lumen IV clock option has no place in the record: it is kept beside it, and the record
// stays exactly as laid out.
TEST(DownloadSettings, LumenIVClockOptionIsKeptBesideTheRecord)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Download Settings.res"));
    const QString beside = tmp.filePath(QStringLiteral("Node Default Options.txt"));
    DownloadSettings s = sample();

    // Never changed: only the usual file is written.
    ASSERT_TRUE(saveDownloadSettings(path, s).ok);
    EXPECT_FALSE(QFile::exists(beside));

    for (std::uint8_t value : {0, 2, 1}) {
        s.lumen4SetRealTimeClock = value;
        ASSERT_TRUE(saveDownloadSettings(path, s).ok);
        EXPECT_EQ(readAll(path), encodeDownloadSettings(s));
        EXPECT_EQ(loadDownloadSettings(path).lumen4SetRealTimeClock, value);
    }
    EXPECT_EQ(readAll(beside), QByteArray("# ORBIX Downloader: node default options kept beside \"Download "
                                          "Settings.res\".\nLumen4SetRTC=1\n"));

    // What a person may have typed, and damage: a value outside No/Prompt/Yes gives Prompt.
    const struct {
        const char *text;
        int value;
    } lines[] = {
        {"Lumen4SetRTC=0\n", 0},  {"  Lumen4SetRTC = 2 \r\n", 2}, {"Lumen4SetRTC=3\n", 1},    {"Lumen4SetRTC=yes\n", 1},
        {"#Lumen4SetRTC=0\n", 1}, {"Other=0\nLumen4SetRTC=0", 0}, {"\xff\xfe\x00garbage", 1}, {"", 1}};
    for (const auto &line : lines) {
        writeAll(beside, QByteArray(line.text));
        EXPECT_EQ(loadDownloadSettings(path).lumen4SetRealTimeClock, line.value) << line.text;
    }
    // With no settings record at all the option is still read.
    QFile::remove(path);
    writeAll(beside, "Lumen4SetRTC=0\n");
    EXPECT_EQ(loadDownloadSettings(path).lumen4SetRealTimeClock, 0);
}

TEST(DownloadSettings, LoadRules)
{
    struct Case {
        const char *what;
        std::function<void(DownloadSettings &)> stored;
        std::function<void(DownloadSettings &)> expected; // applied to the stored record
    };
    const Case cases[] = {
        {"remote transport comes back as USB Transceiver", [](auto &s) { s.portType = 1; },
         [](auto &s) { s.portType = -1; }},
        {"modem transport stays", [](auto &s) { s.portType = 3; }, [](auto &) {}},
        {"skip flag is forced off", [](auto &s) { s.skipUnchangedPhases = true; },
         [](auto &s) { s.skipUnchangedPhases = false; }},
        {"folders get and lose their trailing separators",
         [](auto &s) {
             s.lastDesignFolder = QStringLiteral("/d");
             s.spareFolder = QStringLiteral("/s");
             s.nodeOSFolder = QStringLiteral("/os/");
         },
         [](auto &s) {
             s.lastDesignFolder = QStringLiteral("/d/");
             s.spareFolder = QStringLiteral("/s/");
             s.nodeOSFolder = QStringLiteral("/os");
         }},
        {"empty folders stay empty", [](auto &s) { s.lastDesignFolder.clear(); }, [](auto &) {}},
        {"Latin-1 text survives", [](auto &s) { s.modemInitString = QStringLiteral("AT\u00e9"); }, [](auto &) {}},
    };
    for (const Case &c : cases) {
        DownloadSettings stored = sample();
        c.stored(stored);
        DownloadSettings expected = stored;
        c.expected(expected);
        EXPECT_EQ(decodeDownloadSettings(encodeDownloadSettings(stored)), expected) << c.what;
    }
}

// A damaged file must not hand the engine a port, rate or buffer code it cannot use: a number
// outside what its setting can take comes back as the default, one at the edge of it stays.
TEST(DownloadSettings, NumbersOutsideTheirRangeFallBackToTheDefault)
{
    struct Field {
        const char *name;
        std::function<void(DownloadSettings &, int)> set;
        std::vector<std::pair<int, int>> storedToLoaded;
    };
    const Field fields[] = {
        {"port type",
         [](DownloadSettings &s, int v) { s.portType = std::int16_t(v); },
         {{-1, -1}, {0, 0}, {2, 2}, {3, 3}, {-2, -1}, {4, -1}, {-32768, -1}}},
        {"USB Transceiver port",
         [](DownloadSettings &s, int v) { s.usbTransceiverPort = std::int16_t(v); },
         {{0, 0}, {16, 16}, {-1, 0}, {17, 0}}},
        {"COM port",
         [](DownloadSettings &s, int v) { s.comPort = std::int16_t(v); },
         {{1, 1}, {16, 16}, {0, 1}, {-1, 1}, {17, 1}}},
        {"baud rate option",
         [](DownloadSettings &s, int v) { s.baudRateOption = v; },
         {{-1, -1}, {1, 1}, {3, 3}, {5, 5}, {0, 2}, {-2, 2}, {6, 2}}},
        {"buffer size",
         [](DownloadSettings &s, int v) { s.bufferSize = std::int16_t(v); },
         {{0, 0}, {8, 8}, {-1, 7}, {-32768, 7}, {9, 7}}},
        {"modem port",
         [](DownloadSettings &s, int v) { s.modemPort = std::int16_t(v); },
         {{0, 0}, {16, 16}, {-1, 0}, {17, 0}}},
    };
    for (const Field &f : fields) {
        for (const auto &[stored, loaded] : f.storedToLoaded) {
            SCOPED_TRACE(testing::Message() << f.name << " stored as " << stored);
            DownloadSettings record = sample();
            f.set(record, stored);
            DownloadSettings expected = sample();
            f.set(expected, loaded);
            EXPECT_EQ(decodeDownloadSettings(encodeDownloadSettings(record)), expected);
        }
    }
}

// A file cut short keeps the fields read so far; the file as it was is kept beside it before
// the next save replaces it, and the error log says so.
TEST(DownloadSettings, TruncatedFileKeepsTheFieldsReadSoFarAndTheOldFile)
{
    const DownloadSettings s = sample();
    const QByteArray full = encodeDownloadSettings(s);
    const DownloadSettings d;
    struct Case {
        int length;
        std::function<void(DownloadSettings &)> expected; // applied to the defaults
    };
    const Case cases[] = {
        {0, [](auto &) {}},
        {1, [](auto &) {}}, // half of the leading word
        {7, [&](auto &e) { e.portType = s.portType, e.usbTransceiverPort = s.usbTransceiverPort; }}, // half of COM port
        {14,
         [&](auto &e) {
             e.portType = s.portType, e.usbTransceiverPort = s.usbTransceiverPort, e.comPort = s.comPort;
             e.baudRateOption = s.baudRateOption, e.bufferSize = s.bufferSize;
         }},
        // The text's length word is there but its characters are not: the text and all after it stay default.
        {20,
         [&](auto &e) {
             e.portType = s.portType, e.usbTransceiverPort = s.usbTransceiverPort, e.comPort = s.comPort;
             e.baudRateOption = s.baudRateOption, e.bufferSize = s.bufferSize;
         }},
        // Inside the node default options: the ones read are kept.
        {27,
         [&](auto &e) {
             e.portType = s.portType, e.usbTransceiverPort = s.usbTransceiverPort, e.comPort = s.comPort;
             e.baudRateOption = s.baudRateOption, e.bufferSize = s.bufferSize;
             e.lastDesignFolder = s.lastDesignFolder;
             e.nodeDefaultOptions = {s.nodeDefaultOptions[0], s.nodeDefaultOptions[1], d.nodeDefaultOptions[2],
                                     d.nodeDefaultOptions[3]};
         }},
        {int(full.size()) - 1,
         [&](auto &e) {
             e = s;
             e.spareText.clear();
         }},
    };
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Download Settings.res"));
    const QString errorLog = tmp.filePath(QStringLiteral("Downloader Error Log.wri"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        QFile::remove(errorLog);
        writeAll(path, full.left(c.length));
        DownloadSettings expected = d;
        c.expected(expected);
        EXPECT_EQ(loadDownloadSettings(path), expected);
        EXPECT_EQ(readAll(path + ".bad"), full.left(c.length)) << "the file as it was, kept beside it";
        EXPECT_EQ(test::ErrorLogTexts(errorLog),
                  QStringList{"The settings file \"" + path +
                              "\" could not be read whole; the settings it did not hold take their defaults. The file "
                              "is kept as \"" +
                              path + ".bad\"."});
    }

    // A whole file (bytes beyond the record included) leaves nothing beside it.
    QFile::remove(errorLog);
    QFile::remove(path + ".bad");
    writeAll(path, full + "tail of a longer record");
    EXPECT_EQ(loadDownloadSettings(path), s);
    EXPECT_FALSE(QFile::exists(path + ".bad"));
    EXPECT_FALSE(QFile::exists(errorLog));
}

// A settings file the user may not read is moved aside, so the next save does not lose it.
TEST(DownloadSettings, UnreadableFileIsMovedAside)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Download Settings.res"));
    const QString errorLog = tmp.filePath(QStringLiteral("Downloader Error Log.wri"));
    const QByteArray bytes = encodeDownloadSettings(sample());
    writeAll(path, bytes);
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    ASSERT_TRUE(test::GiveToOrdinaryUser(tmp.path()));
    const std::optional<QByteArray> result = test::RunAsOrdinaryUser([&] {
        const bool defaults = loadDownloadSettings(path) == DownloadSettings{};
        const bool saved = saveDownloadSettings(path, sample()).ok;
        return QByteArray(defaults ? "defaults" : "not defaults") + " / " + (saved ? "saved" : "not saved");
    });
    ASSERT_TRUE(result) << "the check as an ordinary user did not run";
    EXPECT_EQ(result->toStdString(), "defaults / saved");
    ASSERT_TRUE(QFile::setPermissions(path + ".bad", QFileDevice::ReadOwner));
    EXPECT_EQ(readAll(path + ".bad"), bytes);
    const QStringList log = test::ErrorLogTexts(errorLog);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("The settings file \"" + path + "\" could not be read (")) << log[0].toStdString();
    EXPECT_TRUE(log[0].endsWith("); the default settings are used. The file is kept as \"" + path + ".bad\"."))
        << log[0].toStdString();
}

TEST(DownloadSettings, ShorterRecordLeavesNothingOfTheLongerOneBehind)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Download Settings.res"));
    DownloadSettings s = sample();
    s.modemInitString = QString(300, QLatin1Char('A'));
    ASSERT_TRUE(saveDownloadSettings(path, s).ok);
    s.modemInitString = QStringLiteral("AT");
    ASSERT_TRUE(saveDownloadSettings(path, s).ok);
    EXPECT_EQ(readAll(path), encodeDownloadSettings(s));
}

TEST(DownloadSettings, SaveFailureIsReportedAndTheFileIsKept)
{
    QTemporaryDir tmp;
    test::RecordingSink sink;
    // A folder that does not exist.
    EXPECT_FALSE(saveDownloadSettings(tmp.filePath(QStringLiteral("missing/Download Settings.res")), sample(), sink));
    ASSERT_EQ(sink.messages.size(), 2);
    EXPECT_TRUE(
        sink.messages[0].startsWith(QStringLiteral("!Error: User settings could not be saved.  Error Description: ")));
    EXPECT_TRUE(sink.messages[0].contains(QRegularExpression(QStringLiteral("^.*\\S \\(Err #\\d+\\)$"))))
        << sink.messages[0].toStdString();
    EXPECT_EQ(sink.messages[1], QStringLiteral("Note: Download settings will not be retained."));

    // A read-only folder: the save fails and the earlier file stays whole.
    const QString path = tmp.filePath(QStringLiteral("Download Settings.res"));
    ASSERT_TRUE(saveDownloadSettings(path, sample()).ok);
    ASSERT_TRUE(test::GiveToOrdinaryUser(tmp.path()));
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const std::optional<QByteArray> result = test::RunAsOrdinaryUser([&] {
        DownloadSettings changed = sample();
        changed.comPort = 2;
        test::RecordingSink failed;
        const bool saved = saveDownloadSettings(path, changed, failed);
        return QByteArray(saved ? "saved" : "not saved") + " / " + failed.messages.join('|').toUtf8();
    });
    QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(result) << "the check as an ordinary user did not run";
    EXPECT_TRUE(result->startsWith("not saved / !Error: User settings could not be saved.  Error Description: "))
        << result->toStdString();
    EXPECT_TRUE(result->endsWith("|Note: Download settings will not be retained.")) << result->toStdString();
    EXPECT_EQ(loadDownloadSettings(path), sample());
}

// Bytes that are not the record are not taken for it: they are kept aside, logged and told
// once, and what they would put into the settings does not reach the engine.
TEST(DownloadSettings, BytesThatAreNotTheRecordAreRefused)
{
    const DownloadSettings s = sample();
    const QByteArray record = encodeDownloadSettings(s);
    QRandomGenerator random(20240607);
    const auto randomBytes = [&random](qsizetype n) {
        QByteArray b(n, Qt::Uninitialized);
        for (char &c : b)
            c = char(random.bounded(256));
        return b;
    };
    // Random numbers and random texts laid out exactly as a record: every field is there, so
    // reading field by field alone would take it whole.
    QByteArray parses = randomBytes(14);
    const auto randomText = [&](int length) { parses += char(length) + QByteArray(1, '\0') + randomBytes(length); };
    randomText(9);
    parses += randomBytes(4);
    randomText(7);
    randomText(3);
    parses += randomBytes(4);
    randomText(4);
    randomText(1);
    QByteArray controlInText = record;
    controlInText[20] = '\x07'; // the second character of the last Design folder
    DownloadSettings numbersOnly;
    numbersOnly.portType = s.portType, numbersOnly.usbTransceiverPort = s.usbTransceiverPort;
    numbersOnly.comPort = s.comPort, numbersOnly.baudRateOption = s.baudRateOption;
    numbersOnly.bufferSize = s.bufferSize;
    DownloadSettings comOutOfRange = s;
    comOutOfRange.comPort = 17;
    DownloadSettings comDefault = s;
    comDefault.comPort = DownloadSettings{}.comPort;

    struct Case {
        const char *what;
        QByteArray bytes;
        std::optional<DownloadSettings> expected; // nothing: random, see below
    };
    const Case cases[] = {
        {"the record followed by megabytes of other bytes", record + randomBytes(20 << 20), s},
        {"20 MB of random bytes", randomBytes(20 << 20), std::nullopt},
        {"random bytes laid out as a record", parses, std::nullopt},
        {"a control character in a text: it and every field after it", controlInText, numbersOnly},
        {"a COM number no port has", encodeDownloadSettings(comOutOfRange), comDefault},
    };
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Download Settings.res"));
    const QString errorLog = tmp.filePath(QStringLiteral("Downloader Error Log.wri"));
    const QString told = "The settings file \"" + path +
                         "\" could not be read whole; the settings it did not hold take their defaults. The file is "
                         "kept as \"" +
                         path + ".bad\".";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(errorLog);
        QFile::remove(path + ".bad");
        writeAll(path, c.bytes);
        QStringList notices;
        const DownloadSettings loaded = loadDownloadSettings(path, &notices);
        if (c.expected) {
            EXPECT_EQ(loaded, *c.expected);
        } else {
            // Random bytes give what they give, but never a port, rate or buffer code the
            // engine cannot use.
            EXPECT_TRUE(loaded.comPort >= 1 && loaded.comPort <= 16) << loaded.comPort;
            EXPECT_TRUE(loaded.bufferSize >= 0 && loaded.bufferSize <= 8) << loaded.bufferSize;
            EXPECT_TRUE(loaded.baudRateOption == -1 || baudRateOfOption(loaded.baudRateOption) != 0);
        }
        EXPECT_EQ(notices, QStringList{told});
        EXPECT_EQ(test::ErrorLogTexts(errorLog), QStringList{told});
        EXPECT_EQ(QFileInfo(path + ".bad").size(), c.bytes.size()) << "the file as it was, kept beside it";

        // The next start finds the same damage, kept already: it says nothing again.
        QStringList again;
        EXPECT_EQ(loadDownloadSettings(path, &again), loaded);
        EXPECT_TRUE(again.isEmpty()) << again.join('|').toStdString();
        EXPECT_EQ(test::ErrorLogTexts(errorLog).size(), 1);
    }
}

// A folder name may hold characters the record cannot: it is stored empty, so that the file
// the program writes always reads back whole.
TEST(DownloadSettings, TextTheRecordCannotHoldIsStoredEmpty)
{
    DownloadSettings s = sample();
    s.lastDesignFolder = QStringLiteral("/designs/line\nbreak/");
    bool whole = false;
    DownloadSettings expected = s;
    expected.lastDesignFolder.clear();
    EXPECT_EQ(decodeDownloadSettings(encodeDownloadSettings(s), &whole), expected);
    EXPECT_TRUE(whole);
}

// On a full disk nothing can be written: the file stays as it was, byte for byte, nothing is
// left beside it, and the user is told.
TEST(DownloadSettings, SaveOnAFullDiskKeepsTheFile)
{
    test::SmallFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = disk.filePath(QStringLiteral("Download Settings.res"));
    const QString errorLog = disk.filePath(QStringLiteral("Downloader Error Log.wri"));
    ASSERT_TRUE(saveDownloadSettings(path, sample()).ok);
    const QByteArray before = readAll(path);
    // The error log exists already: a line added to it fits into the room it has.
    writeAll(errorLog, "2024-03-15 14:03:07: An earlier line.\r\n");
    ASSERT_TRUE(disk.fill());

    DownloadSettings changed = sample();
    changed.comPort = 2;
    changed.lastDesignFolder = QStringLiteral("/a/longer/folder/than/the/one/saved/before/");
    test::RecordingSink sink;
    EXPECT_FALSE(saveDownloadSettings(path, changed, sink));
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_EQ(sink.messages,
              (QStringList{"!Error: User settings could not be saved.  Error Description: " + reason + " (Err #4)",
                           "Note: Download settings will not be retained."}));
    EXPECT_EQ(test::ErrorLogTexts(errorLog),
              (QStringList{"An earlier line.", "The settings file \"" + path + "\" could not be saved (" + reason +
                                                   "); it is left as it was."}));
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(disk.entries(disk.path()), (QStringList{"Download Settings.res", "Downloader Error Log.wri"}))
        << "nothing half written is left";

    // Once there is room again the same save goes through.
    disk.release();
    EXPECT_TRUE(saveDownloadSettings(path, changed, sink));
    EXPECT_EQ(loadDownloadSettings(path), changed);
}

// The same for any file of ours replaced whole, shorter or longer than the one it replaces.
TEST(OwnFiles, ReplaceOnAFullDiskLeavesTheOldFile)
{
    test::SmallFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = disk.filePath(QStringLiteral("file"));
    const QByteArray old(3000, 'o');
    ASSERT_TRUE(replaceFileWhole(path, old));
    ASSERT_TRUE(disk.fill());
    for (const qsizetype size : {qsizetype(10), qsizetype(3000), qsizetype(9000)}) {
        SCOPED_TRACE(size);
        QString error;
        int number = 0;
        EXPECT_FALSE(replaceFileWhole(path, QByteArray(size, 'n'), &error, &number));
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_EQ(number, int(QFileDevice::ResourceError));
        EXPECT_EQ(readAll(path), old);
        EXPECT_EQ(disk.entries(disk.path()), QStringList{"file"});
    }
}

TEST(DownloadSettings, OptionTexts)
{
    struct Baud {
        int option;
        int rate;
        const char *logText;
    };
    const Baud bauds[] = {
        {-1, 0, "Fastest Available"}, {1, 9600, "9600 bps"},     {2, 57600, "57600 bps"}, {3, 115200, "115200 bps"},
        {4, 460800, "460800 bps"},    {5, 921600, "921600 bps"}, {0, 0, "0 bps"},         {6, 0, "0 bps"}};
    for (const Baud &b : bauds) {
        EXPECT_EQ(baudRateOfOption(b.option), b.rate) << b.option;
        EXPECT_EQ(baudRateOptionLogText(b.option), QLatin1String(b.logText)) << b.option;
    }
    EXPECT_EQ(nodeOptionText(0), QStringLiteral("No"));
    EXPECT_EQ(nodeOptionText(1), QStringLiteral("Prompt"));
    EXPECT_EQ(nodeOptionText(2), QStringLiteral("Yes"));
    EXPECT_EQ(nodeOptionText(3), QStringLiteral("Unknown Setting (3)"));
}

TEST(SettingsDialogModel, OptionsAndBufferSize)
{
    EXPECT_EQ(SettingsDialogModel::baudRateCaptions(),
              (QStringList{QStringLiteral("Fastest Available"), QStringLiteral("9,600"), QStringLiteral("57,600"),
                           QStringLiteral("115,200")}));
    struct Case {
        int option;
        int index;
    };
    for (const Case c : {Case{-1, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, -1}, Case{0, -1}})
        EXPECT_EQ(SettingsDialogModel::indexOfBaudRateOption(c.option), c.index) << c.option;

    DownloadSettings settings;
    SettingsDialogModel dialog(settings.baudRateOption, settings.bufferSize);
    dialog.clickBaudRateIndex(0); // "Fastest Available" stores -1
    dialog.setBufferSize(12);
    EXPECT_EQ(dialog.bufferSize(), 8);
    dialog.applyTo(settings, false);
    EXPECT_EQ(settings.baudRateOption, 2) << "cancel keeps the settings";
    dialog.applyTo(settings, true);
    EXPECT_EQ(settings.baudRateOption, -1);
    EXPECT_EQ(settings.bufferSize, 8);
    EXPECT_EQ(baudRateOptionLogText(settings.baudRateOption), QStringLiteral("Fastest Available"));
}
