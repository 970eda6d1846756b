// The frames on the Remote Server's stream: how they are written, read back out of a stream
// that arrives in any pieces, and how a received frame's data is read.
#include "remote/CPipeFrame.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orbix;

namespace {

// Builds a byte array from small integers, each cut to one byte by the char conversion, so 0xFE
// and -2 give the same byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A frame written by hand, independent of the encoder under test.
QByteArray handFrame(int type, const QByteArray &data)
{
    // Writes six header bytes, then the data: the two fixed leading bytes, the type as a 16-bit
    // little-endian value, and the data length the same way. For type 6 with four data bytes this
    // gives 50 53 06 00 04 00 and then the four bytes.
    return bytes(
               {0x50, 0x53, type & 0xFF, (type >> 8) & 0xFF, int(data.size()) & 0xFF, (int(data.size()) >> 8) & 0xFF}) +
           data;
}

TEST(PipeFrameEncoding, HeadersAndDataItemsAreLittleEndian)
{
    // A frame with no data is the six-byte header alone, with both length bytes zero.
    EXPECT_EQ(*pipe::EncodeFrame(10, {}), bytes({0x50, 0x53, 0x0A, 0x00, 0x00, 0x00}));
    EXPECT_EQ(*pipe::EncodeFrame(7, pipe::Long(3)),
              bytes({0x50, 0x53, 0x07, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00}));
    // Type -2 and Integer -2 both come out as FE FF, the 16-bit two's complement, so the type
    // field carries negative types too.
    EXPECT_EQ(*pipe::EncodeFrame(-2, pipe::Integer(-2)), bytes({0x50, 0x53, 0xFE, 0xFF, 0x02, 0x00, 0xFE, 0xFF}));
    EXPECT_EQ(pipe::Long(-1), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    // Long is four bytes, lowest first, so 0x12345678 becomes 78 56 34 12.
    EXPECT_EQ(pipe::Long(0x12345678), bytes({0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(pipe::Byte(0xC8), bytes({0xC8}));
}

TEST(PipeFrameEncoding, TextsAreLatin1WithQuestionMarksForTheRest)
{
    // ë fits in Latin-1, so it is written as its single code 0xEB; the euro sign does not fit and
    // becomes '?'.
    EXPECT_EQ(pipe::Text(QStringLiteral("Zoë")), bytes({'Z', 'o', 0xEB}));
    EXPECT_EQ(pipe::Text(QStringLiteral("a€b")), QByteArray("a?b"));
    // A character outside the basic plane takes two UTF-16 units, so it turns into two question
    // marks, not one.
    EXPECT_EQ(pipe::Text(QString::fromUtf8("x\xF0\x9F\x98\x80")), QByteArray("x??")) << "one ? per UTF-16 unit";
    // FixedText pads with spaces up to the width and cuts longer text, so both results are exactly
    // 5 bytes.
    EXPECT_EQ(pipe::FixedText(QStringLiteral("abc"), 5), QByteArray("abc  "));
    EXPECT_EQ(pipe::FixedText(QStringLiteral("abcdefg"), 5), QByteArray("abcde"));
}

TEST(PipeFrameEncoding, DataOverTheLimitIsNeverEncoded)
{
    // 32767 is the largest length the 16-bit field holds as a positive signed value; such a frame
    // encodes to 6 + 32767 bytes.
    EXPECT_EQ(pipe::EncodeFrame(50, QByteArray(32767, 'x'))->size(), 6 + 32767);
    QString why;
    // One byte more and EncodeFrame returns no value; the reason it writes names the rejected
    // size.
    EXPECT_FALSE(pipe::EncodeFrame(50, QByteArray(32768, 'x'), &why).has_value());
    EXPECT_TRUE(why.contains(QStringLiteral("32768"))) << why.toStdString();
}

TEST(PipeFrameEncoding, TheLogonRecord)
{
    // The logon record is four fixed-width fields, 165 bytes in all: 50 zero bytes, the logon ID
    // padded with spaces to 50, a fixed 15-byte client name, and the user name with a suffix,
    // padded or cut to 50.
    const QByteArray record = pipe::LogonRecord(QStringLiteral("tech-07"), QStringLiteral("Alice"));
    ASSERT_EQ(record.size(), 165);
    EXPECT_EQ(record.left(50), QByteArray(50, '\0'));
    EXPECT_EQ(record.mid(50, 50), QByteArray("tech-07") + QByteArray(43, ' '));
    EXPECT_EQ(record.mid(100, 15), QByteArray("OEMClient      "));
    EXPECT_EQ(record.mid(115, 50), QByteArray("Alice [Downloader]") + QByteArray(32, ' '));
    // A 60-character user name keeps only its first 50 characters, so the suffix is lost entirely
    // and the record is still 165 bytes.
    const QByteArray longName = pipe::LogonRecord(QStringLiteral("id"), QString(60, QLatin1Char('N')));
    EXPECT_EQ(longName.size(), 165);
    EXPECT_EQ(longName.mid(115, 50), QByteArray(50, 'N'));
}

// What one reader makes of a stream cut into arrivals.
struct Reading {
    // Type and data of every frame in the order the reader gave them out, and each value a feed
    // reported as out of step.
    std::vector<std::pair<int, QByteArray>> frames;
    std::vector<int> badValues;
};

// Feeds every arrival to one reader, so bytes held back from one arrival join the next, as they
// would on a socket.
Reading readAll(const std::vector<QByteArray> &arrivals)
{
    pipe::FrameReader reader;
    Reading r;
    for (const QByteArray &a : arrivals) {
        const pipe::FrameReader::Result got = reader.feed(a);
        for (const CPipeFrame &f : got.frames)
            r.frames.emplace_back(f.frameType(), f.frameData());
        if (got.badValue)
            r.badValues.push_back(*got.badValue);
    }
    return r;
}

TEST(PipeFrameReading, WholeFramesComeOutInStreamOrderHoweverTheyArrive)
{
    const QByteArray a = handFrame(6, bytes({3, 0, 0, 0}));
    const QByteArray b = handFrame(33, "hi");
    const QByteArray empty = handFrame(10, {});
    struct Row {
        const char *what;
        std::vector<QByteArray> arrivals;
        std::vector<std::pair<int, QByteArray>> frames;
    };
    // Each row cuts the stream differently. a is 10 bytes and b is 8, so a + b.left(7) completes a
    // and leaves 7 bytes of b held until b's last byte arrives; empty.left(5) stops one byte short
    // of a header, splitting its length field.
    const std::vector<Row> rows = {
        {"two frames in one arrival", {a + b}, {{6, bytes({3, 0, 0, 0})}, {33, "hi"}}},
        {"one frame in three arrivals", {a.left(3), a.mid(3, 4), a.mid(7)}, {{6, bytes({3, 0, 0, 0})}}},
        {"a zero length, then a frame", {empty + b}, {{10, {}}, {33, "hi"}}},
        {"a header cut inside its length", {empty.left(5), empty.mid(5) + b}, {{10, {}}, {33, "hi"}}},
        {"a frame and a half, then the rest", {a + b.left(7), b.mid(7)}, {{6, bytes({3, 0, 0, 0})}, {33, "hi"}}},
    };
    for (const Row &row : rows) {
        const Reading r = readAll(row.arrivals);
        EXPECT_EQ(r.frames, row.frames) << row.what;
        EXPECT_TRUE(r.badValues.empty()) << row.what;
    }
}

TEST(PipeFrameReading, AStreamOutOfStepDropsWhatIsHeldAndSaysWhatItRead)
{
    const QByteArray good = handFrame(33, "ok");
    struct Row {
        const char *what;
        std::vector<QByteArray> arrivals;
        std::vector<int> badValues;
        int framesBefore;
    };
    // The bad value is the field that broke step. Bytes 41 42 read little-endian give 0x4241 where
    // the leading bytes belong; a length of FF FF reads as the signed value -1. In the third row
    // the good frame comes out first, then the first two bytes of the trailing text are read as
    // leading bytes.
    const std::vector<Row> rows = {
        {"a bad magic", {bytes({0x41, 0x42, 0x0A, 0, 0, 0})}, {0x4241}, 0},
        {"a negative length", {bytes({0x50, 0x53, 0x0A, 0, 0xFF, 0xFF})}, {-1}, 0},
        {"a good frame, then garbage in the same arrival", {good + QByteArray("garbage!")}, {0x6167}, 1},
    };
    for (const Row &row : rows) {
        pipe::FrameReader reader;
        int frames = 0;
        std::vector<int> bad;
        for (const QByteArray &a : row.arrivals) {
            const auto got = reader.feed(a);
            frames += int(got.frames.size());
            if (got.badValue)
                bad.push_back(*got.badValue);
        }
        EXPECT_EQ(frames, row.framesBefore) << row.what;
        EXPECT_EQ(bad, row.badValues) << row.what;
        // After a bad value the reader keeps nothing, so the rest of that arrival is dropped.
        EXPECT_EQ(reader.held(), 0) << row.what;
        // The next arrival that starts a frame is read again.
        const auto after = reader.feed(good);
        EXPECT_EQ(after.frames.size(), 1u) << row.what;
    }
}

TEST(PipeFrameReading, HoldsNoMoreThanOneUnfinishedFrame)
{
    pipe::FrameReader reader;
    // Three frames of the largest size, 32773 bytes each, fed in 1000-byte pieces, so frame ends
    // fall in the middle of a piece.
    const QByteArray big = handFrame(50, QByteArray(32767, 'd'));
    const QByteArray stream = big + big + big;
    qsizetype most = 0;
    int frames = 0;
    for (qsizetype at = 0; at < stream.size(); at += 1000) {
        frames += int(reader.feed(stream.mid(at, 1000)).frames.size());
        // Sampling held() after every feed and finding it always below one whole frame shows a
        // finished frame leaves in the same feed that completes it.
        most = std::max(most, reader.held());
    }
    EXPECT_EQ(frames, 3);
    EXPECT_LT(most, 6 + 32767);
}

TEST(CPipeFrameReads, AnIndexReadsThereAndTheCursorMovesFromWhereItWas)
{
    CPipeFrame f(11, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // An index read takes its bytes at that index, but the cursor moves from its old place by the
    // item size. Here it reads bytes 5 to 8 as 0x08070605 and the cursor goes from 0 to 4.
    EXPECT_EQ(f.GetDataLong(4), 0x08070605);
    EXPECT_EQ(f.cursor(), 4);
    // With no index the read starts at the cursor, so it takes byte index 4, value 5.
    EXPECT_EQ(f.GetDataByte(), 5);
    EXPECT_EQ(f.cursor(), 5);
    EXPECT_EQ(f.GetDataInteger(), 0x0706);
    EXPECT_EQ(f.cursor(), 7);
    // Reads bytes 1 and 2 at index 0, yet the cursor still moves on from 7 to 9.
    EXPECT_EQ(f.GetDataInteger(0), 0x0201);
    EXPECT_EQ(f.cursor(), 9);
}

TEST(CPipeFrameReads, ReadsPastTheEndGiveNothing)
{
    // With no data, every read returns an empty optional, not a value.
    CPipeFrame f(52, {});
    EXPECT_EQ(f.frameSize(), 0);
    EXPECT_FALSE(f.GetDataByte().has_value());
    EXPECT_FALSE(f.GetDataLong(0).has_value());
    CPipeFrame g(6, bytes({1, 2, 3}));
    // A Long needs four bytes from its index and an Integer two, so three bytes, or an Integer at
    // the last byte, give nothing; negative and far-off indexes give nothing too.
    EXPECT_FALSE(g.GetDataLong(0).has_value());
    EXPECT_FALSE(g.GetDataInteger(2).has_value());
    EXPECT_FALSE(g.GetDataByte(-1).has_value());
    EXPECT_FALSE(g.GetDataByte(100000).has_value());
    EXPECT_EQ(g.GetDataString(3), QString());
}

TEST(CPipeFrameReads, StringsReadToTheEndWhenTheLengthDoesNotFit)
{
    struct Row {
        std::optional<int> index;
        int length;
        const char *text;
        int cursorAfter;
    };
    // Each row: optional index, length, expected text, cursor after. A length of 0 or less, or one
    // running past the end, reads to the end. The cursor moves from 0 by the characters read:
    // index 1 with length 2 leaves it at 2, and index 4 reads "" and leaves it at 0.
    for (const Row row : {Row{{}, 0, "abc\xE9", 4}, Row{1, 2, "bc", 2}, Row{2, 10, "c\xE9", 2},
                          Row{{}, -5, "abc\xE9", 4}, Row{4, 1, "", 0}}) {
        // A fresh frame for each row, so every row starts with the cursor at 0.
        CPipeFrame f(33, QByteArray("abc\xE9"));
        EXPECT_EQ(f.GetDataString(row.index, row.length), QString::fromLatin1(row.text));
        EXPECT_EQ(f.cursor(), row.cursorAfter);
    }
}

TEST(CPipeFrameReads, InitCopiesTheData)
{
    QByteArray data("abcd");
    CPipeFrame f;
    f.Init(33, data.mid(1));
    // Writing to the source after Init must not reach the frame's data.
    data[1] = 'X';
    EXPECT_EQ(f.frameData(), QByteArray("bcd"));
    EXPECT_EQ(f.frameType(), 33);
}

} // namespace
