/*
 * Tests LogFiles, which appends Latin-1 lines ending in CR LF to a download log and to an error
 * log, and tests deleteLogIfTooLarge, which removes a log past a size limit. The fixture gives
 * each test a temporary folder and a clock the test controls, so every time stamp in the expected
 * bytes is fixed. The log cases all append to one file, so each check compares the whole file
 * built up so far.
 */
#include "log/LogFiles.h"
#include "support/FileBytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;
using namespace orbix::test;

namespace {

// The third constructor argument is the time source. The lambda reads the member clock on each
// call, so moving clock later in a test changes the stamps of the lines that follow.
struct LogFixture : ::testing::Test {
    QTemporaryDir tmp;
    QDateTime clock{QDate(2024, 3, 14), QTime(14, 3, 7)};
    LogFiles log{tmp.filePath(QStringLiteral("DLog.wri")), tmp.filePath(QStringLiteral("Downloader Error Log.wri")),
                 [this] { return clock; }};
};

} // namespace

TEST_F(LogFixture, LinesAreTimestampedUnlessRawOrBroken)
{
    struct Case {
        QString text;
        bool raw;
        QByteArray expected;
    };
    const Case cases[] = {
        {QStringLiteral("Phase 1 done"), false, "[14:03:07] Phase 1 done\r\n"},
        {QStringLiteral("Phase 1 done"), true, "Phase 1 done\r\n"},
        {QStringLiteral("two\r\nlines"), false, "two\r\nlines\r\n"},
        {QStringLiteral("two\nlines"), false, "two\r\nlines\r\n"}, // our texts break with "\n"; files get CR LF
        {QStringLiteral("\nEnd of download."), true, "\r\nEnd of download.\r\n"},
        {QString(), false, "[14:03:07] \r\n"}, // the log is no longer empty
        {QString(), true, "\r\n"},
        {QStringLiteral("caf\u00e9"), true, "caf\xe9\r\n"}, // Latin-1
    };
    // A raw first line makes the log non-empty, so the empty-text cases below are written rather
    // than skipped as in EmptyLineIsNotWrittenToAnEmptyLog.
    log.addLogLine(QStringLiteral("first"), true);
    QByteArray expected = "first\r\n";
    for (const Case &c : cases) {
        log.addLogLine(c.text, c.raw);
        expected += c.expected;
        EXPECT_EQ(readAll(log.logPath()), expected) << c.text.toStdString();
    }
}

TEST_F(LogFixture, EmptyLineIsNotWrittenToAnEmptyLog)
{
    // Neither empty line creates the file, raw or not.
    log.addLogLine(QString(), true);
    log.addLogLine(QString(), false);
    EXPECT_FALSE(QFile::exists(log.logPath()));
    QFile(log.logPath()).open(QIODevice::WriteOnly); // an existing empty file counts as empty too
    log.addLogLine(QString(), true);
    log.addLogLine(QStringLiteral("*** header ***"), true);
    EXPECT_EQ(readAll(log.logPath()), QByteArray("*** header ***\r\n"));
}

// Error lines carry the full date and time. 14:03:07 plus 61 seconds gives 14:04:08 on the second
// line.
TEST_F(LogFixture, ErrorLogLinesCarryDateAndTime)
{
    log.addErrorLogLine(QStringLiteral("Phase 2 requests multiple source files."));
    clock = clock.addSecs(61);
    log.addErrorLogLine(QStringLiteral("second"));
    EXPECT_EQ(readAll(log.errorLogPath()), QByteArray("2024-03-14 14:03:07: Phase 2 requests multiple source files.\r\n"
                                                      "2024-03-14 14:04:08: second\r\n"));
}

TEST(LogFiles, WriteErrorsAreIgnored)
{
    QTemporaryDir tmp;
    // Both paths lie in a folder that does not exist, so every write fails. The calls must still
    // return normally and leave no file behind.
    LogFiles log(tmp.filePath(QStringLiteral("missing/DLog.wri")), tmp.filePath(QStringLiteral("missing/Err.wri")));
    log.addLogLine(QStringLiteral("x"), false);
    log.addErrorLogLine(QStringLiteral("x"));
    EXPECT_FALSE(QFile::exists(log.logPath()));
}

TEST(LogFiles, LargeLogIsDeleted)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("DLog.wri"));
    struct Case {
        qint64 size;
        bool deleted;
    };
    // The limit is 262144 bytes: a file of exactly that size is kept and one byte more is deleted.
    // Each case rewrites the same path, and a missing file reports false.
    for (const Case c : {Case{300 * 1024, true}, Case{200 * 1024, false}, Case{262144, false}, Case{262145, true}}) {
        ASSERT_NO_FATAL_FAILURE(writeAll(path, QByteArray(c.size, 'x')));
        EXPECT_EQ(deleteLogIfTooLarge(path), c.deleted) << c.size;
        EXPECT_EQ(QFile::exists(path), !c.deleted) << c.size;
    }
    QFile::remove(path);
    EXPECT_FALSE(deleteLogIfTooLarge(path));
}
