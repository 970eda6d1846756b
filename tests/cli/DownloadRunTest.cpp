// One whole download through DownloadRun against the in-process simulator on a virtual clock:
// the pre-checks, the log entry in "DLog.wri" and its roll-over, a success whose memory image is
// the file, the cancel state, the port, and one explanation box per family of failures.
#include "engine/DownloadRun.h"
#include "MkFile.h"
#include "support/EarlySamples.h"
#include "support/FileBytes.h"
#include "support/QtPrinters.h"
#include "support/RunBench.h"
#include "support/SimulatedLine.h"
#include "support/Tables.h"

#include "buildconfig.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace orbix;
using namespace orbix::test;

namespace {

class DownloadRunTest : public ::testing::Test, protected RunBench {};

const QString Qt6 = QStringLiteral(" (Qt ") + QString::fromLatin1(qVersion()) + QStringLiteral(")");

TEST_F(DownloadRunTest, FullSuccessWritesTheFileIntoTheNode)
{
    select("Cab_Node 5.bin");
    simulate("invalidated");
    settings.nodeDefaultOptions = {DownloadSettings::OptionPrompt, 0, 0, 0};
    prompts.answer(PromptAnswer::Yes);
    const DownloadResult r = download();

    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
    EXPECT_EQ(r.status.ErrorCode, 0);
    EXPECT_EQ(r.cancelState, 3);
    EXPECT_EQ(r.errorNumber, 0u);
    EXPECT_TRUE(r.explanation.isEmpty());
    EXPECT_GT(r.bytesSent, 4096);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));
    host.advance(2.0); // the node finishes programming and restarts after its final answer
    EXPECT_EQ(simulator->node(0).downloads, 1);
    EXPECT_EQ(simulator->node(0).mode, sim::NodeMode::Live);
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(commsNotices, (std::vector<bool>{true, false}));
    EXPECT_FALSE(run->running());
    // The node settings of a Lumen III are applied on the way: the clock, after asking.
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Set Node Date/Time"));
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("Would you like to set this node's Date and Time?"));
    EXPECT_NE(simulator->node(0).clock[0], -1);

    const QStringList &m = list.lines();
    ASSERT_GE(m.size(), 3);
    EXPECT_EQ(m.first(), QStringLiteral("Begin Download...")) << "the list was cleared when the download began";
    EXPECT_EQ(m.mid(m.size() - 2), (QStringList{"Closing port connection...", "Done."}));

    // The log: the header, the options, the port, the steps, the closing.
    const QStringList log = logLines();
    ASSERT_GE(log.size(), 22);
    EXPECT_EQ(
        log.mid(0, 19),
        (QStringList{"*** ARVENT ORBIX DOWNLOADER v6 LOGFILE ***",
                     QStringLiteral("ORBIX Downloader " ORBIX_VERSION_TEXT) + Qt6, "Download begun 2024-03-15 14:03:07",
                     "Selected Design File:", QStringLiteral("  ") + QDir::toNativeSeparators(design("Cab_Node 5.bin")),
                     "Target Node Type:", "  Lumen III", "[14:03:07] User Message: Begin Download...", "User Options: ",
                     "  Remote: False", "  Transceiver: Serial Port 1", "  Baud Rate: 57600 bps", "  Buffer Size: 7",
                     "  Force Full Download: False", "  Skip Unchanged Regions: False", "  Set Real Time Clock: Prompt",
                     "  Reset Startup Commands: No", "  Set Backlight Modes: No", "  Set Display Settings: No"}));
    EXPECT_EQ(log[19], QStringLiteral("[14:03:07] COM Port 1 successfully opened."));
    EXPECT_EQ(log.mid(log.size() - 4), (QStringList{"[14:03:07] User Message: Closing port connection...", "",
                                                    "End of download.", "[14:03:07] User Message: Done."}));
}

// The region configuration is tried again after a refusal; the node settings belong to the
// download, not to each try: the question is asked and the clock set once.
TEST_F(DownloadRunTest, NodeSettingsAreAppliedOnceWhenTheConfigurationIsTriedAgain)
{
    select("Cab_Node 5.bin");
    sim::Scenario scenario = *sim::builtinScenario(QStringLiteral("invalidated"));
    scenario.faults = {test::commandFault(243, 1, sim::FaultAction::Refuse, 2, 0x22)};
    simulate(scenario);
    settings.nodeDefaultOptions = {DownloadSettings::OptionPrompt, 0, 0, 0};
    prompts.answer(PromptAnswer::Yes);
    const DownloadResult r = download();

    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
    EXPECT_EQ(logLines().filter(QStringLiteral("'Submit Regions' routine returns:")).size(), 3);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Set Node Date/Time"));
    EXPECT_EQ(list.lines().filter(QStringLiteral("Node's Date and Time have been set")).size(), 1);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));
}

// A log above 256 KB is replaced when a download begins; one below it is appended to.
TEST_F(DownloadRunTest, LogRollsOverAbove256KB)
{
    select("Cab_Node 5.bin");
    prompts.strict = false; // the explanation of the empty network
    for (const int kilobytes : {300, 200}) {
        SCOPED_TRACE(kilobytes);
        const QByteArray line = QByteArray(98, 'x') + "\r\n";
        ASSERT_NO_FATAL_FAILURE(writeAll(logPath, line.repeated(kilobytes * 1024 / 100)));

        simulate("empty");
        download();
        const QStringList log = logLines();
        ASSERT_FALSE(log.isEmpty());
        if (kilobytes == 300) {
            EXPECT_EQ(log.first(), QStringLiteral("*** ARVENT ORBIX DOWNLOADER v6 LOGFILE ***"));
            EXPECT_FALSE(log.contains(QString(98, QLatin1Char('x'))));
        } else {
            const int at = int(log.indexOf(QStringLiteral("*** ARVENT ORBIX DOWNLOADER v6 LOGFILE ***")));
            EXPECT_EQ(at, kilobytes * 1024 / 100 + 1) << "appended after the old lines and one empty line";
            EXPECT_EQ(log[at - 1], QString());
            EXPECT_EQ(log.first(), QString(98, QLatin1Char('x')));
        }
    }
}

// Pre-checks that fail leave everything as it was: no log entry, no message layer, no save.
TEST_F(DownloadRunTest, FailedPreChecksLeaveNoTrace)
{
    select("Cab_Node 5.bin");
    simulate("invalidated");
    ASSERT_TRUE(QFile::rename(design("Cab_Node 5.bin"), design("moved.bin")));
    prompts.answer(PromptAnswer::Ok);
    EXPECT_EQ(download().outcome, DownloadOutcome::FileMissing);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("The file you have chosen cannot be found.  It may have been "
                                                    "renamed, moved, or deleted.  Please re-select the desired file."));

    select("Titan Bootloader.bin");
    prompts.answer(PromptAnswer::Yes);
    prompts.answer(PromptAnswer::Cancel);
    EXPECT_EQ(download().outcome, DownloadOutcome::Declined);
    EXPECT_EQ(prompts.boxes.back().text,
              QStringLiteral("Click OK after the target node has been connected one-on-one."));

    EXPECT_FALSE(QFile::exists(logPath));
    EXPECT_TRUE(commsNotices.empty());
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(device.written().isEmpty());
}

// A Design touched after it was chosen is asked about once and then read again.
TEST_F(DownloadRunTest, ChangedFileIsSelectedAgain)
{
    select("Cab_Node 5.bin");
    QFile f(design("Cab_Node 5.bin"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(selectedAt.addSecs(120), QFileDevice::FileModificationTime));
    f.close();
    simulate("invalidated");
    prompts.answer(PromptAnswer::Ok);
    const DownloadResult r = download();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text,
              QStringLiteral("The file you have chosen to download has been modified since you have selected it.  The "
                             "newer version of the file will be used."));
    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
}

TEST_F(DownloadRunTest, PortThatCannotOpen)
{
    select("Cab_Node 5.bin");
    simulate("invalidated");
    device.setPresent(false);
    const DownloadResult r = download();
    EXPECT_EQ(r.outcome, DownloadOutcome::PortNotOpened);
    EXPECT_EQ(list.lines(), (QStringList{"Begin Download...", "Unable to open comm port!",
                                         "Download failed: Unable to open comm port!", "Done."}));
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains(QStringLiteral("[14:03:07] !Error: COM Port 1 unable to open.")));
    EXPECT_EQ(
        log.mid(log.size() - 4),
        (QStringList{"", "End of download.", "[14:03:07] User Message: Download failed: Unable to open comm port!",
                     "[14:03:07] User Message: Done."}));
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(DownloadRunTest, TransportNotInThisVersionSendsNothing)
{
    // A build without the modem.
    makeTransports = [](const TransportServices &services) { return std::make_unique<TransportSet>(services); };
    select("Cab_Node 5.bin");
    simulate("invalidated");
    const DownloadResult r = download(5, 3);
    EXPECT_EQ(r.outcome, DownloadOutcome::TransportUnavailable);
    EXPECT_EQ(
        list.lines(),
        (QStringList{"Begin Download...",
                     "Downloads through a modem are not available in this version yet: no data was sent.",
                     "Download failed: Downloads through a modem are not available in this version yet: no data was "
                     "sent.",
                     "Done."}));
    EXPECT_TRUE(device.written().isEmpty());
    EXPECT_TRUE(logLines().contains(QStringLiteral("  Transceiver: Modem 1")));
}

TEST_F(DownloadRunTest, EscTwiceBeforeTheTransferCancels)
{
    select("Cab_Node 5.bin");
    simulate("invalidated");
    host.post(0.3, [this] {
        run->Escape();
        run->Escape();
    });
    const DownloadResult r = download();
    EXPECT_EQ(r.outcome, DownloadOutcome::Cancelled);
    EXPECT_EQ(r.cancelState, 2);
    EXPECT_TRUE(list.lines().contains(QStringLiteral("** Download cancelled by user **")));
    EXPECT_EQ(list.lines().last(), QStringLiteral("Done."));
    EXPECT_EQ(simulator->nodeByNumber(5)->downloads, 0);
    EXPECT_TRUE(prompts.boxes.empty());
}

// Esc twice at three moments before the node is touched: the step it ends records no finding,
// no error code and no explanation, and the list ends with the cancel line and the closing.
struct CancelCase {
    const char *name;
    const char *scenario;
    const char *design;
    int target;
    bool onLog;                       // the moment is a log line (else a message-list line)
    const char *moment;               // Esc twice when this line appears
    double after;                     // this long after it
    QStringList before;               // the list lines just before the cancel line
    const char *absent;               // a log line the cancelled step must not write
    bool handshakeSent;               // the transceiver handshake went out before the cancel
    bool refusingTransceiver = false; // the transceiver answers its ping but never its passthrough request
};

void PrintTo(const CancelCase &c, std::ostream *os)
{
    *os << c.name;
}

class DownloadRunCancel : public DownloadRunTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(DownloadRunCancel, EndsQuietly)
{
    const CancelCase &c = GetParam();
    select(c.design);
    simulate(test::builtinWith(c.scenario, c.refusingTransceiver ? sim::TransceiverMode::RefusesPassthrough
                                                                 : test::builtin(c.scenario).transceiver.mode));
    const QString moment = QString::fromLatin1(c.moment);
    bool pressed = false;
    auto escTwice = [&](const QString &line) {
        if (line != moment || pressed)
            return;
        pressed = true;
        // Pressed while the line's step waits: the presses arrive as events during that wait.
        host.post(c.after, [this] {
            run->Escape();
            run->Escape();
        });
    };
    if (c.onLog)
        sink.onLog = escTwice;
    else
        sink.onMessage = escTwice;

    const DownloadResult r = download(c.target);

    ASSERT_TRUE(pressed);
    EXPECT_EQ(r.outcome, DownloadOutcome::Cancelled);
    EXPECT_EQ(r.cancelState, 2);
    EXPECT_EQ(r.status.ErrorCode, 0);
    EXPECT_TRUE(r.explanation.isEmpty());
    EXPECT_TRUE(prompts.boxes.empty()) << "no explanation box after a cancel";
    const QStringList &m = list.lines();
    const qsizetype at = m.indexOf(QStringLiteral("** Download cancelled by user **"));
    ASSERT_GE(at, c.before.size()) << m.join('\n').toStdString();
    EXPECT_EQ(m.mid(at - c.before.size(), c.before.size()), c.before) << m.join('\n').toStdString();
    EXPECT_EQ(m.mid(at + 1), (QStringList{"Closing port connection...", "Done."})) << m.join('\n').toStdString();
    const QStringList log = logLines();
    EXPECT_TRUE(log.filter(QString::fromLatin1(c.absent)).isEmpty()) << log.join('\n').toStdString();
    EXPECT_EQ(!device.written().isEmpty(), c.handshakeSent);
}

const CancelCase cancelCases[] = {
    // While "Begin Download..." lets pending events run.
    {"BeforeTheFirstStep",
     "invalidated",
     "Cab_Node 5.bin",
     5,
     false,
     "Begin Download...",
     0.0,
     {"Begin Download..."},
     "Beginning 'Get Network Status' routine",
     false},
    {"DuringThePassthroughRequest",
     "invalidated",
     "Cab_Node 5.bin",
     5,
     true,
     "Serial Transceiver detected; requesting passthrough mode...",
     0.5,
     {"Attempting to establish network communication..."},
     "Passthrough mode failed",
     true,
     true},
    {"DuringThePingAt99",
     "live",
     "Demo_Node 1.bin",
     1,
     false,
     "Checking network status...",
     0.1,
     {"Checking network status..."},
     "Quillon detected in system",
     true},
};

INSTANTIATE_TEST_SUITE_P(Moments, DownloadRunCancel, ::testing::ValuesIn(cancelCases), CaseName());

// Esc pressed again after a cancel changes nothing: the download winds down as cancelled, and
// the cancel state never goes back to one where the next step would run.
TEST_F(DownloadRunTest, EscAfterACancelChangesNothing)
{
    select("Cab_Node 5.bin");
    simulate("invalidated");
    std::vector<int> states;
    sink.onMessage = [&](const QString &text) {
        if (text == QLatin1String("Listening for a live ORBIX 2000 System..."))
            host.post(0.1, [&] {
                for (int i = 0; i < 3; ++i) {
                    run->Escape();
                    states.push_back(run->cancelState());
                }
            });
    };
    const DownloadResult r = download();
    EXPECT_EQ(states, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(r.outcome, DownloadOutcome::Cancelled);
    EXPECT_EQ(r.cancelState, 2);
    EXPECT_EQ(list.lines().count(QStringLiteral("** Download cancelled by user **")), 1);
    EXPECT_TRUE(list.lines().filter(QStringLiteral("Invalidated node")).isEmpty()) << "no later step ran";
    EXPECT_TRUE(prompts.boxes.empty());
}

// A frame whose checksum nobody answered may be missing in the node (the "send again" was lost)
// or not (the "correct" was lost): the program cannot tell, so the download is not a success.
struct UnconfirmedCase {
    const char *name;
    int lostReply;       // the node's answer to frame 5's checksum that never arrives
    int faultFrame;      // the simulator counts frames it has stored: its 150 for frame 5 goes out as the 6th
    qsizetype imageSize; // what the node holds afterwards
};

void PrintTo(const UnconfirmedCase &c, std::ostream *os)
{
    *os << c.name;
}

class DownloadRunUnconfirmed : public DownloadRunTest, public ::testing::WithParamInterface<UnconfirmedCase> {};

TEST_P(DownloadRunUnconfirmed, EndsAsNotConfirmed)
{
    const UnconfirmedCase &c = GetParam();
    select("Cab_Node 5.bin");
    sim::Scenario scenario = test::builtin("invalidated");
    // A "send again" comes only for a frame the node refused.
    if (c.lostReply == 201)
        scenario.faults.push_back(replyFault(150, sim::FaultAction::Nak, 1, 5));
    scenario.faults.push_back(replyFault(c.lostReply, sim::FaultAction::Drop, 1, c.faultFrame));
    simulate(scenario);
    prompts.answer(PromptAnswer::Ok);

    const DownloadResult r = download();

    const QString warning = QStringLiteral(
        "Warning: The node did not confirm frame(s) 3.1.5.  Its data may be incomplete: download the file again.");
    EXPECT_EQ(r.outcome, DownloadOutcome::Unconfirmed);
    EXPECT_EQ(r.unconfirmedFrames, QStringList{"3.1.5"});
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")).size(), c.imageSize);
    const QStringList &m = list.lines();
    EXPECT_TRUE(m.contains(QStringLiteral(">> Bootloader did not respond to frame 5 checksum...")));
    EXPECT_TRUE(m.contains(warning)) << m.join('\n').toStdString();
    EXPECT_TRUE(logLines().contains(QStringLiteral("[14:03:07] User Message: ") + warning));
    EXPECT_EQ(r.explanation, warning);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, warning);
    EXPECT_EQ(m.last(), QStringLiteral("Done."));
}

const UnconfirmedCase unconfirmedCases[] = {
    {.name = "SendAgainLost", .lostReply = 201, .faultFrame = 5, .imageSize = 4096 - 256},
    {.name = "ChecksumCorrectLost", .lostReply = 150, .faultFrame = 6, .imageSize = 4096},
};

INSTANTIATE_TEST_SUITE_P(LostReplies, DownloadRunUnconfirmed, ::testing::ValuesIn(unconfirmedCases), CaseName());

// A node that never says it finished programming (its line went dead after the last region)
// did not confirm the download: failed, whatever the list's last words.
TEST_F(DownloadRunTest, NodeThatNeverConfirmsTheEndOfProgrammingIsNoSuccess)
{
    select("Cab_Node 5.bin");
    sim::Scenario scenario = test::builtin("invalidated");
    scenario.faults = {replyFault(108, sim::FaultAction::Drop, -1)};
    scenario.nodes[0].finalBusySeconds = 0.0; // the last answer is the 108 itself
    simulate(scenario);
    prompts.answer(PromptAnswer::Ok);

    const DownloadResult r = download();

    EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
    const QString warning = QStringLiteral("Warning: The node did not confirm that it finished programming.  Its data "
                                           "may be incomplete: download the file again.");
    EXPECT_TRUE(list.lines().contains(warning)) << list.lines().join('\n').toStdString();
    EXPECT_EQ(r.explanation, warning);
    EXPECT_EQ(logLines()
                  .filter(QStringLiteral("No response indicating bootloader is ready to finish the current "
                                         "region."))
                  .size(),
              1);
}

// The Design is rewritten while its frames go out: the node gets the file as it was when the
// transfer began, never half of each.
TEST_F(DownloadRunTest, DesignRewrittenDuringTheTransferDoesNotReachTheNode)
{
    select("Cab_Node 5.bin");
    simulate("invalidated");
    const QByteArray original = readAll(design("Cab_Node 5.bin"));
    bool rewritten = false;
    sink.onProgress = [&](int done) {
        if (done == 3 && !rewritten) {
            rewritten = true;
            QByteArray changed = original;
            const qsizetype start = selection->phases().phases[3].regions[0].fileStartOffset;
            for (qsizetype i = start; i < start + 4096; ++i)
                changed[i] = char(~changed[i]);
            writeAll(design("Cab_Node 5.bin"), changed);
        }
    };
    const DownloadResult r = download();
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));
}

TEST_F(DownloadRunTest, EscDuringTheTransferDoesNothing)
{
    select("Cab_Node 5.bin");
    simulate("invalidated");
    int presses = 0;
    sink.onProgress = [&](int done) {
        if (done == 2 && presses == 0) {
            presses = 2;
            run->Escape();
            run->Escape();
        }
    };
    const DownloadResult r = download();
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
    EXPECT_EQ(r.cancelState, 3);
    EXPECT_FALSE(list.lines().contains(QStringLiteral("** Download cancelled by user **")));
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));
}

// A first-generation bootloader (no regions, never asked its protocol revision) takes an
// early-format Design and, since the node has no Node OS left, its early-format Node OS: each
// region starts with its first frame's number, no "prepare for a new region" prompt.
TEST_F(DownloadRunTest, FirstGenerationBootloaderTakesAnEarlyDesignAndItsNodeOS)
{
    QString error;
    ASSERT_TRUE(WriteEarlySamples(designs.path(), &error)) << error.toStdString();
    store->load();
    select("Old_Node 4.bin");
    simulate("old-bootloader");

    const DownloadResult r = download(4);

    EXPECT_EQ(r.outcome, DownloadOutcome::Done) << list.lines().join('\n').toStdString();
    EXPECT_EQ(r.status.ProtocolRevision, 0);
    EXPECT_FALSE(r.status.RegionCompatible);
    EXPECT_TRUE(prompts.boxes.empty());
    const QStringList log = logLines();
    EXPECT_EQ(log.filter(QStringLiteral("Delaying 300ms for Frame 0 to accomodate known issue with first-generation "
                                        "Quillons."))
                  .size(),
              2)
        << "once for each region's frame 0";
    EXPECT_TRUE(log.filter(QStringLiteral("Waiting to prepare for the next region")).isEmpty())
        << "no 99 prompt before a region";
    EXPECT_TRUE(log.contains(QStringLiteral("[14:03:07] -> Downloading Phase 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("[14:03:07] -> Downloading Phase 3")));
    // The node took the Node OS first, then the Design, each byte for byte (frames 0-127).
    const PhaseTable &phases = selection->phases();
    EXPECT_EQ(simulator->image(QStringLiteral("frames.1")),
              readAll(this->design("oxti.bin")).mid(phases.phases[1].regions.at(0).fileStartOffset, 32768));
    EXPECT_EQ(simulator->image(QStringLiteral("frames.2")),
              readAll(this->design("Old_Node 4.bin")).mid(phases.phases[3].regions.at(0).fileStartOffset, 32768));
    EXPECT_EQ(simulator->node(0).images.size(), 2u);
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

// A Design whose selected phases hold nothing to send: the bootloader is told to cancel and the
// node keeps what it has. That is no failure.
TEST_F(DownloadRunTest, NothingToSendMeansTheNodeAlreadyHasTheFile)
{
    ASSERT_NO_FATAL_FAILURE(selectEmptyDesign());
    simulate("invalidated");
    const DownloadResult r = download();
    EXPECT_EQ(r.outcome, DownloadOutcome::AlreadyUpdated);
    EXPECT_EQ(r.status.ErrorCode, 0);
    EXPECT_TRUE(r.explanation.isEmpty());
    EXPECT_TRUE(list.lines().contains(
        QStringLiteral("Node indicates that it has already been updated with this file.  Cancelling Download.")));
    EXPECT_EQ(list.lines().mid(list.lines().size() - 2), (QStringList{"Closing port connection...", "Done."}));
    EXPECT_EQ(simulator->node(0).downloads, 0);
}

struct FailureCase {
    const char *name;
    std::function<sim::Scenario()> scenario;
    int target;
    int errorCode = 0;               // the record's
    std::uint32_t errorNumber = 0;   // the error raised
    const char *box;                 // the explanation
    const char *errorLine = nullptr; // a line the log must hold
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class DownloadRunFailure : public DownloadRunTest, public ::testing::WithParamInterface<FailureCase> {};

// One explanation per family of failures, as the box shows it.
TEST_P(DownloadRunFailure, ExplainedInOneBox)
{
    const FailureCase &c = GetParam();
    select(c.target == 5 ? "Cab_Node 5.bin" : "Demo_Node 1.bin");
    simulate(c.scenario());
    prompts.strict = false; // boxes the steps themselves show are answered with their default
    const DownloadResult r = download(c.target);
    EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
    EXPECT_EQ(r.status.ErrorCode, c.errorCode);
    EXPECT_EQ(r.errorNumber, c.errorNumber);
    ASSERT_FALSE(prompts.boxes.empty());
    const MessageBoxRequest &last = prompts.boxes.back();
    EXPECT_EQ(last.text, QString::fromUtf8(c.box));
    EXPECT_EQ(last.title, QStringLiteral("ORBIX Downloader"));
    EXPECT_EQ(int(last.icon), int(PromptIcon::Exclamation));
    EXPECT_EQ(int(last.buttons), int(PromptButtons::Ok));
    EXPECT_EQ(r.explanation, last.text);
    EXPECT_EQ(list.lines().last(), QStringLiteral("Done.")) << "the box comes after the closing lines";
    // A failed transfer leaves its place and error number in the log.
    if (c.errorLine) {
        EXPECT_TRUE(logLines().contains(QString::fromLatin1(c.errorLine))) << logLines().join('\n').toStdString();
    }
}

sim::Scenario refusingFrames()
{
    sim::Scenario s = *sim::builtinScenario(QStringLiteral("invalidated"));
    s.faults = {replyFault(150, sim::FaultAction::Nak, 3, 3)};
    return s;
}

const FailureCase failureCases[] = {
    {.name = "NoNetwork",
     .scenario = [] { return *sim::builtinScenario(QStringLiteral("empty")); },
     .target = 5,
     .errorCode = 2,
     .box = "Successful communication was established through the comm port to the Serial Transceiver, but no vehicle "
            "network was detected.\n\nPlease make sure the Transceiver is correctly connected to a ORBIX network in a "
            "vehicle with the battery power ON.  Then recycle power to the Transceiver and try the download again."},
    {.name = "DuplicateNode",
     .scenario = [] { return *sim::builtinScenario(QStringLiteral("duplicate-node")); },
     .target = 1,
     .errorCode = 11,
     .box = "There are multiple live nodes on the vehicle network with the same ID as the node you are "
            "targeting.\n\nPlease "
            "remove one of the duplicate nodes from the vehicle network before re-trying the download."},
    {.name = "FrameRefusedThreeTimes",
     .scenario = refusingFrames,
     .target = 5,
     .errorNumber = 0x80040306,
     .box =
         "The target node is having trouble loading the data that is being transferred.  This might be caused by a "
         "malfunction internal to the node, or there might be a physical connection problem.\n\nPlease check all "
         "physical connections between this computer and the node, including network cables, connectors, and the "
         "Transceiver.  You may also retry the download at a safer setting by clicking the Settings menu, clicking "
         "Download settings..., and choosing a lower Baud Rate or sliding the Transfer Buffer Size bar towards Safer.",
     .errorLine = "[14:03:07] !Error: An unhandled error has occured at region 3.1.3: The node refused the frame three "
                  "times (Error "
                  "#0x80040306)"},
};

INSTANTIATE_TEST_SUITE_P(Families, DownloadRunFailure, ::testing::ValuesIn(failureCases), CaseName());

} // namespace
