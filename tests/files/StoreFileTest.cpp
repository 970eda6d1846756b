#include "files/StoreFile.h"

#include <gtest/gtest.h>

using namespace orbix;

namespace {

// "DL File Resources.res" for two node type codes, laid out byte by byte: numbers are 16-bit
// little-endian, texts a 16-bit length and their characters, positions count the first byte
// of the file as 1.
const QByteArray HandWritten = QByteArray::fromHex(
    // header: the banner "ORBIX 7" (offsets 0..8)
    "0700"
    "4f524249582037"
    // section 1 head (offset 9): section 2 at position 42, upper code 1
    "2a00"
    "0100"
    // code 0: folder empty (the default design folder), file name "oxti.bin"
    "0000"
    "0800"
    "6f7874692e62696e"
    // code 1: folder "/os/", file name "oxlu.bin"
    "0400"
    "2f6f732f"
    "0800"
    "6f786c752e62696e"
    // section 2 head (offset 41): section 3 at position 55, upper code 1
    "3700"
    "0100"
    // code 0: no name of its own; code 1: "Lumen"
    "0000"
    "0500"
    "4c756d656e"
    // section 3 head (offset 54): a word not read, upper code 1
    "0000"
    "0100"
    // code 0: own Node OS true, second flag false; code 1: both true
    "ffff"
    "0000"
    "ffff"
    "ffff");

StoreFileData HandWrittenData()
{
    StoreFileData data;
    data.banner = QStringLiteral("ORBIX 7");
    data.files = {{QString(), QStringLiteral("oxti.bin")}, {QStringLiteral("/os/"), QStringLiteral("oxlu.bin")}};
    data.names = {QString(), QStringLiteral("Lumen")};
    data.flags = {{true, false}, {true, true}};
    return data;
}

void ExpectSame(const StoreFileData &actual, const StoreFileData &expected)
{
    EXPECT_EQ(actual.banner, expected.banner);
    ASSERT_EQ(actual.files.size(), expected.files.size());
    for (std::size_t i = 0; i < expected.files.size(); ++i) {
        EXPECT_EQ(actual.files[i].folder, expected.files[i].folder) << "code " << i;
        EXPECT_EQ(actual.files[i].fileName, expected.files[i].fileName) << "code " << i;
    }
    EXPECT_EQ(actual.names, expected.names);
    ASSERT_EQ(actual.flags.size(), expected.flags.size());
    for (std::size_t i = 0; i < expected.flags.size(); ++i) {
        EXPECT_EQ(actual.flags[i].ownNodeOS, expected.flags[i].ownNodeOS) << "code " << i;
        EXPECT_EQ(actual.flags[i].second, expected.flags[i].second) << "code " << i;
    }
}

} // namespace

TEST(StoreFile, WritesTheLayoutByteForByte)
{
    const std::optional<QByteArray> written = SerializeStoreFile(HandWrittenData());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->toHex().toStdString(), HandWritten.toHex().toStdString());
}

TEST(StoreFile, ReadsAFileLaidOutByHand)
{
    const StoreFileRead read = ReadStoreFile(HandWritten);
    EXPECT_TRUE(read.whole);
    ExpectSame(read.data, HandWrittenData());

    // Another writer may leave something in the word it does not fill in, write a flag as 1
    // rather than -1, and leave room between sections: sections are found by their positions.
    QByteArray other = HandWritten;
    other[54] = char(0xEF), other[55] = char(0xBE);
    other[62] = 1, other[63] = 0;
    other.insert(41, QByteArray("\x55\x55\x55", 3)); // section 2 now at position 45, section 3 at 58
    other[9] = char(45);
    other[44] = char(58);
    const std::optional<StoreFileData> parsed = ParseStoreFile(other);
    ASSERT_TRUE(parsed);
    ExpectSame(*parsed, HandWrittenData());
}
