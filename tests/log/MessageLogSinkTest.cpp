/*
 * Tests MessageLogSink, which takes the messages, log lines, progress and page keys of a download
 * and passes them to a MessageList and to LogFiles. Whether a download is running decides most of
 * the routing. Messages always reach the list, but only during a download are they logged with a
 * "User Message: " prefix and handed to the remote forwarder. Page keys likewise move the
 * selection only during a download. The fixture fixes the clock at 09:05:00, so log bytes can be
 * compared whole.
 */
#include "log/MessageLogSink.h"
#include "platform/CommsError.h"
#include "support/FileBytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;

namespace {

struct SinkFixture : ::testing::Test {
    QTemporaryDir tmp;
    QDateTime clock{QDate(2024, 3, 14), QTime(9, 5, 0)};
    LogFiles log{tmp.filePath(QStringLiteral("DLog.wri")), tmp.filePath(QStringLiteral("Downloader Error Log.wri")),
                 [this] { return clock; }};
    MessageList list;
    MessageLogSink sink{list, log};

    QByteArray logBytes() const { return test::readAll(log.logPath()); }
};

} // namespace

TEST_F(SinkFixture, MessagesReachTheLogOnlyDuringADownload)
{
    // Added before the download starts: shown in the list but not logged.
    sink.addMessage(QStringLiteral("File selected"));
    sink.setDownloadRunning(true);
    sink.addMessage(QStringLiteral("Begin Download..."));
    sink.addLog(QStringLiteral("COM1 successfully opened."));
    // A raw line gets no time stamp, unlike addLog's line. addErrorLog writes to the error log
    // only, with date and time.
    sink.addRawLog(QStringLiteral("User Options: "));
    sink.addErrorLog(QStringLiteral("err"));
    EXPECT_EQ(list.lines(), (QStringList{QStringLiteral("File selected"), QStringLiteral("Begin Download...")}));
    EXPECT_EQ(logBytes(), QByteArray("[09:05:00] User Message: Begin Download...\r\n"
                                     "[09:05:00] COM1 successfully opened.\r\n"
                                     "User Options: \r\n"));
    QFile errors(log.errorLogPath());
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_EQ(errors.readAll(), QByteArray("2024-03-14 09:05:00: err\r\n"));

    // With no argument, removeMessage removes the newest line.
    sink.removeMessage();
    EXPECT_EQ(list.lines(), QStringList{QStringLiteral("File selected")});
}

TEST_F(SinkFixture, RemoteUserSeesTheMessagesOfADownload)
{
    QStringList forwarded;
    sink.setRemoteMessageForwarder([&](const QString &text) { forwarded << text; });
    sink.addMessage(QStringLiteral("File selected")); // no download: no message layer, no partner
    sink.setDownloadRunning(true);
    sink.addMessage(QStringLiteral("Done."));
    sink.setDownloadRunning(false);
    sink.addMessage(QStringLiteral("after"));
    EXPECT_EQ(forwarded, QStringList{QStringLiteral("Done.")});
    EXPECT_EQ(list.count(), 3);
}

TEST_F(SinkFixture, ProgressDisplay)
{
    int changes = 0;
    // Counts progressChanged signals: one for updatePhase, one per updateProgress case and one for
    // clearMessages, 6 in all.
    QObject::connect(&sink, &MessageLogSink::progressChanged, [&] { ++changes; });

    sink.updatePhase(2, 0);
    // The frame is counted from 0 in the call and from 1 in the label.
    EXPECT_EQ(sink.progress().frameLabel, QStringLiteral("Phase 2, Frame 1"));

    struct Case {
        int fv, fm, tv, tm;
        ProgressDisplay expected; // frame label stays "Phase 2, Frame 1"
    };
    const QString phase = QStringLiteral("Phase 2, Frame 1");
    const QString total = QStringLiteral("Total Download Progress");
    // The total label is empty only when the total's maximum is 0. A maximum of 0 becomes 1 so
    // each bar keeps a range. Values are clamped into 0..maximum, so 12 of 10 shows 10 and -1
    // shows 0.
    const Case cases[] = {
        {3, 10, 30, 200, {phase, total, 3, 10, 30, 200}},
        {5, 10, 0, 1, {phase, total, 5, 10, 0, 1}},
        {0, 0, 0, 0, {phase, QString(), 0, 1, 0, 1}},  // no total: empty label, bars keep a range
        {12, 10, -1, 5, {phase, total, 10, 10, 0, 5}}, // values stay within their bar
    };
    for (const Case &c : cases) {
        sink.updateProgress(c.fv, c.fm, c.tv, c.tm);
        EXPECT_EQ(sink.progress(), c.expected) << c.fv << "/" << c.fm << " " << c.tv << "/" << c.tm;
    }

    sink.addMessage(QStringLiteral("x"));
    // clearMessages empties the list, both labels and both values, but keeps the maxima from the
    // last update, 10 and 5.
    sink.clearMessages();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(sink.progress(), (ProgressDisplay{QString(), QString(), 0, 10, 0, 5}));
    EXPECT_EQ(changes, 1 + 4 + 1);
}

TEST_F(SinkFixture, PageKeysMoveTheSelectionOnlyDuringADownload)
{
    for (int i = 0; i < 10; ++i)
        sink.addMessage(QString::number(i));
    // No download yet, so the key is ignored and the selection stays on the newest line, 9.
    sink.pageUp();
    EXPECT_EQ(list.selectedIndex(), 9);
    sink.setDownloadRunning(true);
    sink.pageUp();
    // 9 - 6 = 3, then pageDown gives 3 + 6 = 9, the last line.
    EXPECT_EQ(list.selectedIndex(), 3);
    sink.pageDown();
    EXPECT_EQ(list.selectedIndex(), 9);
}

TEST_F(SinkFixture, AForwarderThatRaisesNeverFailsTheCaller)
{
    int calls = 0;
    // The forwarder throws on its first call. addMessage catches the throw, so the caller never
    // sees it.
    sink.setRemoteMessageForwarder([&](const QString &) {
        ++calls;
        throw CommsError(0x80040245, QStringLiteral("the pipe is broken"), QStringLiteral("Downloader.CPipe.Send"));
    });
    sink.setDownloadRunning(true);
    EXPECT_NO_THROW(sink.addMessage(QStringLiteral("Begin Download...")));
    EXPECT_NO_THROW(sink.addMessage(QStringLiteral("Searching for nodes...")));

    // Both messages are shown and logged; the raise is logged once, and the link not used again.
    EXPECT_EQ(list.lines(), (QStringList{"Begin Download...", "Searching for nodes..."}));
    // The log line for the throw names 'ForwardMessage()' and falls between the two user messages.
    // Only the error-log copy adds the source in brackets.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(logBytes(), QByteArray("[09:05:00] User Message: Begin Download...\r\n"
                                     "[09:05:00] !Error (0x80040245): \"the pipe is broken\" in 'ForwardMessage()'\r\n"
                                     "[09:05:00] User Message: Searching for nodes...\r\n"));
    QFile errors(log.errorLogPath());
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_EQ(errors.readAll(), QByteArray("2024-03-14 09:05:00: !Error (0x80040245): \"the pipe is broken\" in "
                                           "'ForwardMessage()' [Downloader.CPipe.Send]\r\n"));
}
