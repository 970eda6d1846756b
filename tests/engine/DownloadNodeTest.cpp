// The frame transfer against the simulated bootloader: what arrives in the node's memory, the
// bytes on the wire, and every line the user and the log get.
#include "SimLine.h"

#include "platform/CommsError.h"
#include "support/FakeDirectUSB.h"
#include "transports/PortSelection.h"

#include <QRegularExpression>

#include <cstring>
#include <functional>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;

namespace {

// Builds expected wire bytes from ints; char(v) keeps only the low eight bits, so each value is
// meant to lie from 0 to 255.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The transfer time is matched by its shape rather than its value: whole seconds, a point and one
// digit, as in "Data transfer time: 0.4 seconds".
bool isTransferTimeLine(const QString &line)
{
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression pattern(QStringLiteral("^Data transfer time: \\d+\\.\\d seconds$"));
    return pattern.match(line).hasMatch();
}

// One log entry holding three lines; it opens the log of every download, even one that finds
// nothing to send.
const QString Banner = QStringLiteral("---------------------------------\nBeginning 'Download Node' routine\n"
                                      "---------------------------------");

using DownloadNode = SimLine;

TEST_F(DownloadNode, TwoRegionsArriveInTheNodeByteForByte)
{
    // A 700-byte region 0 in phase 2 and a 300-byte region 1 in phase 3; the simulator's images
    // are fetched below as "2.0" and "3.1", phase then region id.
    design({mkfile::Region::inPhase(2, 0, 700), mkfile::Region::inPhase(3, 1, 300)});
    start(scenarioWith({bootloaderNode()}));
    configure();

    EXPECT_EQ(download(), TransferOutcome::Completed);

    // Each image must equal the file's bytes for its region exactly, no more and no fewer.
    EXPECT_EQ(simulator->image(QStringLiteral("2.0")), fileRegion(0));
    EXPECT_EQ(simulator->image(QStringLiteral("3.1")), fileRegion(1));
    EXPECT_EQ(fileRegion(0).size(), 700);
    host.advance(0.5); // the node restarts a moment after its last word
    EXPECT_EQ(simulator->node(0).downloads, 1);
    // A clean run has no refusals and no protocol violations; the violations are joined into the
    // failure message so a broken run says why.
    EXPECT_TRUE(simulator->naks().empty());
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();

    // Three messages only: the start, the wait for the last region to finish, and the time; the
    // regions themselves show only in the log.
    ASSERT_EQ(sink.messages.size(), 3);
    EXPECT_EQ(sink.messages[0], QStringLiteral("Beginning node data transfer..."));
    EXPECT_EQ(sink.messages[1], QStringLiteral("Waiting for node to finish the current region..."));
    EXPECT_TRUE(isTransferTimeLine(sink.messages[2])) << sink.messages[2].toStdString();

    const QString quotedPath = QLatin1Char('"') + path + QLatin1Char('"');
    // Each region is logged as "Region p.n" with n counting from 1 in its phase, beside its region
    // ID and its size in hex: 0x2BC is 700 and 0x12C is 300; the source file is opened again for
    // each phase.
    EXPECT_EQ(logWithoutWaits(), (QStringList{
                                     Banner,
                                     QStringLiteral("-> Downloading Phase 2"),
                                     QStringLiteral("Opening source file: ") + quotedPath,
                                     QStringLiteral("Region 2.1 (Region ID 0, Size 0x2BC)"),
                                     QStringLiteral("Region complete."),
                                     QStringLiteral("Bootloader has acknowledged end of region 2.1.  Received: 147"),
                                     QStringLiteral("-> Downloading Phase 3"),
                                     QStringLiteral("Opening source file: ") + quotedPath,
                                     QStringLiteral("Region 3.1 (Region ID 1, Size 0x12C)"),
                                     QStringLiteral("Region complete."),
                                     QStringLiteral("Bootloader has acknowledged end of region 3.1.  Received: 147"),
                                 }));

    // Three frames of 700 bytes and two of 300; the bars end full.
    ASSERT_FALSE(sink.progress.empty());
    // 700 bytes make ceil(700/256) = 3 frames and 300 make 2, so the first report is frame 0 of 3
    // and 0 of 5 in all.
    const auto &first = sink.progress.front();
    EXPECT_EQ((std::vector<int>{first.frameValue, first.frameMax, first.totalValue, first.totalMax}),
              (std::vector<int>{0, 3, 0, 5}));
    const auto &last = sink.progress.back();
    // The last report has the second region's 2 frames and all 5 done.
    EXPECT_EQ((std::vector<int>{last.frameValue, last.frameMax, last.totalValue, last.totalMax}),
              (std::vector<int>{2, 2, 5, 5}));
    // One phase report per frame: entries 0 to 2 are phase 2's frames 0 to 2, and entry 3 starts
    // phase 3 again at frame 0.
    ASSERT_EQ(sink.phases.size(), 5u);
    EXPECT_EQ(sink.phases[2].phase, 2);
    EXPECT_EQ(sink.phases[2].frame, 2);
    EXPECT_EQ(sink.phases[3].phase, 3);
    EXPECT_EQ(sink.phases[3].frame, 0);
}

TEST_F(DownloadNode, RegionOf513BytesGoesAsFramesOf256And256And1)
{
    // 513 = 256 + 256 + 1, so the region needs a third frame holding one byte.
    design({mkfile::Region::inPhase(3, 0, 513)});
    start(scenarioWith({bootloaderNode()}));
    configure();
    const QByteArray data = fileRegion(0);

    EXPECT_EQ(download(), TransferOutcome::Completed);

    // The region opens with a single 99, not one per frame.
    QByteArray expected = bytesOf({99});
    // Each frame goes as 120, its length less one, the data and its checksum; here the length
    // bytes are 255, 255 and 0.
    for (int at = 0; at < 513; at += 256) {
        const QByteArray frame = data.mid(at, 256);
        expected += bytesOf({120, int(frame.size()) - 1}) + frame + bytesOf({checksumOf(frame)});
    }
    // 135 follows the last frame and ends the region.
    expected += bytesOf({135});
    EXPECT_EQ(device.written(), expected);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), data);
}

TEST_F(DownloadNode, SmallChunksAndTheAddressPlacementCarryTheSameBytes)
{
    // A region placed by address instead of by phase: 300 bytes from 0x10020.
    design({mkfile::Region::atAddress(0x10020, 300)});
    start(scenarioWith({bootloaderNode()}));
    configure();
    DownloadParams p = params();
    p.BufferSizeCode = 0; // one byte at a time

    EXPECT_EQ(download(p), TransferOutcome::Completed);

    // The image is keyed by its start address; the log counts this region as phase 4 and gives its
    // last address, 0x10020 + 300 - 1 = 0x1014B.
    EXPECT_EQ(simulator->image(QStringLiteral("0x10020")), fileRegion(0));
    EXPECT_TRUE(sink.log.contains(QStringLiteral("Region 4.1 (Address 0x10020--0x1014B, Size 0x12C)")))
        << sink.log.join('\n').toStdString();
}

TEST_F(DownloadNode, FrameRefusedOnceIsSentAgain)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    Scenario s = scenarioWith({bootloaderNode()});
    // The fault makes the node refuse one frame once; the simulator records it as frame 1, and the
    // log tags it (3.1.1), the region counted from one as in the Region lines.
    s.faults.push_back(replyFault(150, FaultAction::Nak, 1, 1));
    start(s);
    configure();

    EXPECT_EQ(download(), TransferOutcome::Completed);

    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0));
    ASSERT_EQ(simulator->naks().size(), 1u);
    EXPECT_EQ(simulator->naks()[0].frameInRegion, 1);
    EXPECT_TRUE(sink.log.contains(QStringLiteral("Note: (3.1.1) Node requested the frame be sent again...")));
}

TEST_F(DownloadNode, FrameRefusedThreeTimesStopsTheDownload)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    Scenario s = scenarioWith({bootloaderNode()});
    // Three refusals of the same frame stop the transfer with an error whose source ends in the
    // transfer's own name.
    s.faults.push_back(replyFault(150, FaultAction::Nak, 3, 1));
    start(s);
    configure();

    const CommsError e = failure();
    EXPECT_EQ(e.number(), 0x80040306u);
    EXPECT_TRUE(e.source().endsWith(QStringLiteral(".CDownload.DownloadNode"))) << e.source().toStdString();
    // Each refusal is logged before the transfer gives up, three in all.
    EXPECT_EQ(sink.log.count(QStringLiteral("Note: (3.1.1) Node requested the frame be sent again...")), 3);
    EXPECT_EQ(simulator->naks().size(), 3u);
    // The node got frame 0 only.
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0).left(256));
}

TEST_F(DownloadNode, BusyNodeAtTheEndOfARegionShowsOneWaitingLine)
{
    design({mkfile::Region::inPhase(3, 0, 100)});
    NodeSpec n = bootloaderNode();
    // Busy for two seconds at the region's end: long enough to be waited for, far under the
    // 60-second limit the next test meets.
    n.regionBusySeconds = 2.0;
    start(scenarioWith({n}));
    configure();

    EXPECT_EQ(download(), TransferOutcome::Completed);

    ASSERT_EQ(sink.messages.size(), 4);
    EXPECT_EQ(sink.messages[0], QStringLiteral("Beginning node data transfer..."));
    EXPECT_EQ(sink.messages[1], QStringLiteral("Waiting for node to program memory...OK"));
    EXPECT_EQ(sink.messages[2], QStringLiteral("Waiting for node to finish the current region..."));
    EXPECT_TRUE(isTransferTimeLine(sink.messages[3])) << sink.messages[3].toStdString();
    // The waiting line appears once, already ending in "OK", and the sink records one removed
    // message.
    EXPECT_EQ(sink.removed, 1);
    EXPECT_TRUE(sink.log.contains(QStringLiteral("Bootloader has acknowledged end of region 3.1.  Received: 147")));
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0));
}

TEST_F(DownloadNode, NodeThatNeverStopsBeingBusyIsTreatedAsSilent)
{
    design({mkfile::Region::inPhase(3, 0, 100)});
    NodeSpec n = bootloaderNode();
    n.regionBusySeconds = 300.0; // longer than any wait
    start(scenarioWith({n}));
    configure();
    // Read before and after so the measured wait covers only the download.
    const double before = host.elapsed();

    const CommsError e = failure();

    EXPECT_EQ(e.number(), 0x80040305u);
    const double waited = host.elapsed() - before;
    // Between 60 and 65 seconds: the transfer gives up a little after the 60 seconds its warning
    // names.
    EXPECT_GT(waited, 60.0);
    EXPECT_LT(waited, 65.0);
    // The waiting line never gets its "OK"; the end-of-phase error follows it.
    EXPECT_EQ(sink.messages, (QStringList{
                                 QStringLiteral("Beginning node data transfer..."),
                                 QStringLiteral("Waiting for node to program memory..."),
                                 QStringLiteral("Error: Bootloader did not acknowledge end of phase."),
                             }));
    EXPECT_TRUE(sink.log.contains(
        QStringLiteral("!Warning: Node has reported busy for more than 60 seconds; treating it as not responding.")));
    EXPECT_TRUE(
        sink.log.contains(QStringLiteral("No response indicating bootloader is ready to finish the current region.")));
}

TEST_F(DownloadNode, NoAnswerToTheFrameRequest)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    Scenario s = scenarioWith({bootloaderNode()});
    FaultSpec silent = replyFault(130, FaultAction::Drop, -1);
    silent.skip = 1; // frame 0 is requested normally
    s.faults.push_back(silent);
    start(s);
    configure();

    const CommsError e = failure();

    EXPECT_EQ(e.number(), 0x80040302u);
    EXPECT_EQ(sink.messages.last(), QStringLiteral("Error: Bootloader did not respond to frame request."));
    // Frame 0, then one request for frame 1 that nobody answers: it is not asked again.
    const QByteArray frame0 = fileRegion(0).left(256);
    // 255 is the first frame's 256 bytes less one; the last 120 is the request for frame 1 that
    // gets no answer, and nothing is written after it.
    EXPECT_EQ(device.written(), bytesOf({99, 120, 255}) + frame0 + bytesOf({checksumOf(frame0), 120}));
}

TEST_F(DownloadNode, MissingSourceFileStopsBeforeAnyFrame)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    start(scenarioWith({bootloaderNode()}));
    configure();
    // Removed after configure(), so the transfer is the first to find it gone.
    ASSERT_TRUE(QFile::remove(path));
    prompts.answer(PromptAnswer::Ok);

    // A missing file ends as Cancelled after one Ok box, not as a raised error.
    EXPECT_EQ(download(), TransferOutcome::Cancelled);

    ASSERT_EQ(prompts.boxes.size(), 1u);
    const MessageBoxRequest &box = prompts.boxes[0];
    EXPECT_EQ(box.title, QStringLiteral("ORBIX Downloader"));
    EXPECT_EQ(box.icon, PromptIcon::Critical);
    EXPECT_EQ(box.buttons, PromptButtons::Ok);
    EXPECT_EQ(box.text, QStringLiteral("The source file that contains the data to be downloaded has been moved or "
                                       "deleted!  Because of this, the download must be aborted.\n\nThe missing file "
                                       "is: \n") +
                            path +
                            QStringLiteral("\n\nPlease locate the missing file, choose the design you are trying to "
                                           "download again by clicking the 'File' button, and retry the download."));
    EXPECT_EQ(sink.messages, (QStringList{
                                 QStringLiteral("Beginning node data transfer..."),
                                 QStringLiteral("Error - Source file is not found!  Download cannot continue."),
                                 QStringLiteral("** Download cancelled **"),
                             }));
    // Only the region's closing 135 reaches the wire: no 99 and no frame went before it.
    EXPECT_EQ(device.written(), bytesOf({135}));
}

TEST_F(DownloadNode, NothingSelectedSendsNothing)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    // The only region's phase is deselected, so there is nothing to find.
    phases.phases[3].selected = false;
    start(scenarioWith({bootloaderNode()}));
    configure();

    // NoData: no messages and no bytes, only the banner and the note in the log.
    EXPECT_EQ(download(), TransferOutcome::NoData);

    EXPECT_EQ(sink.log, (QStringList{Banner, QStringLiteral("No data to download. ('Find Next Frame' routine "
                                                            "returned 0.)")}));
    EXPECT_TRUE(sink.messages.isEmpty());
    EXPECT_TRUE(device.written().isEmpty());
}

TEST_F(DownloadNode, RegionsWithoutDataSendNothing)
{
    // A zero-length region, run without configure(), also ends as NoData with nothing written.
    design({mkfile::Region::inPhase(3, 0, 0)});
    start(scenarioWith({bootloaderNode()}));

    EXPECT_EQ(download(), TransferOutcome::NoData);

    EXPECT_EQ(sink.log.last(), QStringLiteral("No data to download. ('Find Next Frame' routine returned 0.)"));
    EXPECT_TRUE(device.written().isEmpty());
}

TEST_F(DownloadNode, LostPortIsToldAndRaisedAgainWithTheTransfersSource)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    start(scenarioWith({bootloaderNode()}));
    configure();
    // The local port is closed before the download starts.
    comms.LocalPortTransceiver()->SetPortOpen(false);

    const CommsError e = failure();

    // The error keeps its number; its source is the transfer's name followed by a bracket holding
    // where the error arose, as the last test shows with "[Test.USB.Send]".
    EXPECT_EQ(e.number(), 0x80040103u);
    EXPECT_TRUE(e.source().contains(QStringLiteral(".CDownload.DownloadNode [")));
    EXPECT_EQ(sink.messages.last(), QStringLiteral("COM Port access has been lost!  Download aborted."));
}

// Replies the transfer does not expect, one at a time: which go on, which stop the download,
// and what the user and the log are told.
struct OddReplyCase {
    const char *name;
    std::vector<FaultSpec> faults = {};
    int protocolRevision = 0;
    std::uint32_t error = 0; // 0: the download completes
    QStringList messages = {};
    QStringList logLines = {}; // each appears in the log
    // How many messages the sink saw removed during the run.
    int removed = 0;
    const char *warning = nullptr; // the last message of a transfer that sent everything
};

void PrintTo(const OddReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

// At revision 1 a bad or missing answer before a region stops the transfer; at revision 3 the same
// garbled answer is told and the transfer goes on; answers to a frame's request, offset or
// checksum that go astray are told and the region completes; only an end of region that is garbled
// or silent stops it.
const OddReplyCase oddReplyCases[] = {
    {.name = "GarbledReadyAtRevision1",
     .faults = {replyFault(115, FaultAction::Corrupt)},
     .protocolRevision = 1,
     .error = 0x80040301,
     .messages = {QStringLiteral("Beginning node data transfer..."),
                  QStringLiteral("Unexpected reply when preparing for new region.")},
     .logLines = {QStringLiteral(
         "Waiting to prepare for the next region.  Reply from bootloader: 238; Elapsed time: 2 ms")},
     .removed = 0},
    {.name = "SilentReadyAtRevision1",
     .faults = {replyFault(115, FaultAction::Drop, -1)},
     .protocolRevision = 1,
     .error = 0x80040301,
     .messages = {QStringLiteral("Beginning node data transfer..."),
                  QStringLiteral("Unexpected reply when preparing for new region.")},
     .logLines = {QStringLiteral("No response indicating bootloader is ready to prepare for the next region.")},
     .removed = 1},
    {.name = "GarbledReadyAtRevision3GoesOn",
     .faults = {replyFault(115, FaultAction::Corrupt)},
     .protocolRevision = 3,
     .error = 0,
     .messages = {QStringLiteral("Beginning node data transfer..."),
                  QStringLiteral("Unexpected reply when preparing for new region.")},
     .removed = 0},
    {.name = "GarbledFrameRequestAnswer",
     .faults = {replyFault(130, FaultAction::Corrupt)},
     .protocolRevision = 3,
     .error = 0,
     .messages = {QStringLiteral("Beginning node data transfer..."),
                  QStringLiteral(">> Bootloader responded to frame 0 request with an unexpected reply...")},
     .logLines = {QStringLiteral("Note: (3.1.0) Unexpected reply was: 238")},
     .removed = 0},
    {.name = "GarbledOffsetAnswer",
     .faults = {replyFault(140, FaultAction::Corrupt)},
     .protocolRevision = 3,
     .error = 0,
     .messages = {QStringLiteral("Beginning node data transfer...")},
     .logLines = {QStringLiteral("!Error: (3.1.0) No 140 received after frame offset byte.  Received: 238")},
     .removed = 0},
    {.name = "SilentChecksumAnswer",
     .faults = {replyFault(150, FaultAction::Drop)},
     .protocolRevision = 3,
     .error = 0,
     .messages = {QStringLiteral("Beginning node data transfer..."),
                  QStringLiteral(">> Bootloader did not respond to frame 0 checksum...")},
     .removed = 0,
     .warning =
         "Warning: The node did not confirm frame(s) 3.1.0.  Its data may be incomplete: download the file again."},
    {.name = "GarbledChecksumAnswer",
     .faults = {replyFault(150, FaultAction::Corrupt)},
     .protocolRevision = 3,
     .error = 0,
     .messages = {QStringLiteral("Beginning node data transfer..."),
                  QStringLiteral(">> Bootloader responded to frame 0 checksum with an unexpected reply...")},
     .logLines = {QStringLiteral("Note: (3.1.0) Unexpected reply was: 238")},
     .removed = 0},
    {.name = "GarbledEndOfRegion",
     .faults = {replyFault(147, FaultAction::Corrupt)},
     .protocolRevision = 3,
     .error = 0x80040304,
     .messages = {QStringLiteral("Beginning node data transfer..."),
                  QStringLiteral("Error: Bootloader responded to end of phase with invalid reply.")},
     .logLines = {QStringLiteral("Invalid reply was: 238")},
     .removed = 0},
    {.name = "SilentEndOfRegion",
     .faults = {replyFault(147, FaultAction::Drop, -1)},
     .protocolRevision = 3,
     .error = 0x80040305,
     .messages = {QStringLiteral("Beginning node data transfer..."),
                  QStringLiteral("Waiting for node to finish the current region..."),
                  QStringLiteral("Error: Bootloader did not acknowledge end of phase.")},
     .logLines = {QStringLiteral("No response indicating bootloader is ready to finish the current region.")},
     .removed = 0},
};

class OddReplies : public SimLine, public ::testing::WithParamInterface<OddReplyCase> {};

TEST_P(OddReplies, AreToldAndJudged)
{
    const OddReplyCase &c = GetParam();
    design({mkfile::Region::inPhase(3, 0, 300)});
    Scenario s = scenarioWith({bootloaderNode()});
    // Node and parameters get the same revision, so both sides follow the same dialogue.
    s.nodes[0].protocolRevision = c.protocolRevision;
    // The case's faults replace the scenario's whole list.
    s.faults = c.faults;
    start(s);
    configure();
    DownloadParams p = params();
    p.ProtocolRevision = std::int16_t(c.protocolRevision);

    // Returns the raised error, or one numbered 0 when the download completes, which the
    // completing cases' error of 0 relies on.
    const CommsError e = failure(p);

    EXPECT_EQ(e.number(), c.error);
    QStringList messages = sink.messages;
    // Lines come off the end in order: the warning first, then the time and the finishing line,
    // leaving only the lines the case lists.
    if (c.warning) {
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.takeLast(), QString::fromLatin1(c.warning));
    }
    if (c.error == 0) {
        // A completed transfer ends with the node finishing and the time it took.
        ASSERT_GE(messages.size(), 2);
        EXPECT_TRUE(isTransferTimeLine(messages.takeLast()));
        EXPECT_EQ(messages.takeLast(), QStringLiteral("Waiting for node to finish the current region..."));
    }
    EXPECT_EQ(messages, c.messages);
    for (const QString &line : c.logLines)
        EXPECT_TRUE(sink.log.contains(line)) << line.toStdString() << "\n" << sink.log.join('\n').toStdString();
    EXPECT_EQ(sink.removed, c.removed);
    // Only when the transfer completed or stopped at the end of the region did the whole region
    // reach the node, so only then is the image compared.
    if (c.error == 0 || c.error == 0x80040304 || c.error == 0x80040305) {
        EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, OddReplies, ::testing::ValuesIn(oddReplyCases), CaseName());

TEST_F(DownloadNode, LostDataAcknowledgeAsksWhetherToGoOnWaiting)
{
    design({mkfile::Region::inPhase(3, 0, 300)});
    Scenario s = scenarioWith({bootloaderNode()});
    // The node's acknowledge of the frame's data, the 145 the log names, is dropped.
    s.faults.push_back(replyFault(145, FaultAction::Drop));
    start(s);
    configure();
    // Two answers queued: Retry for the first box, Cancel for the second.
    prompts.answer(PromptAnswer::Retry);
    prompts.answer(PromptAnswer::Cancel);

    const CommsError e = failure();

    EXPECT_EQ(e.number(), 0x80040303u);
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("A response was not heard from the node.  Would you like to "
                                                    "continue waiting for the node to respond?"));
    EXPECT_EQ(prompts.boxes[0].buttons, PromptButtons::RetryCancel);
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("ORBIX Downloader"));
    // Each box follows a data-loss line; after Cancel the loss is declared unrecoverable.
    EXPECT_EQ(sink.messages, (QStringList{
                                 QStringLiteral("Beginning node data transfer..."),
                                 QStringLiteral(">> Data loss detected!"),
                                 QStringLiteral(">> Data loss detected!"),
                                 QStringLiteral(">> Data loss was unrecoverable - the download must be aborted."),
                             }));
    // The missing reply is logged as "Received: -1" once per wait, twice in all, with one line for
    // the Retry between.
    EXPECT_EQ(sink.log.count(QStringLiteral("!Error: (3.1.0) frame not received (no 145 ACK).  Received: -1")), 2);
    EXPECT_EQ(sink.log.count(QStringLiteral("User has chosen to continue to wait for node response.")), 1);
}

TEST_F(DownloadNode, LateDataAcknowledgeIsWorthWaitingFor)
{
    design({mkfile::Region::inPhase(3, 0, 300)});
    Scenario s = scenarioWith({bootloaderNode()});
    FaultSpec late = replyFault(145, FaultAction::Delay);
    // The reply comes six seconds late: late enough to bring up the box once, and after Retry it
    // arrives and the download completes.
    late.seconds = 6.0;
    s.faults.push_back(late);
    start(s);
    configure();
    prompts.answer(PromptAnswer::Retry);

    EXPECT_EQ(download(), TransferOutcome::Completed);

    EXPECT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0));
}

TEST_F(DownloadNode, FirstRegionAtRevision0BeginsWithTheOffsetByte)
{
    design({mkfile::Region::inPhase(3, 0, 300), mkfile::Region::inPhase(3, 1, 20)});
    NodeSpec n = bootloaderNode();
    // Revision 0 on both sides.
    n.protocolRevision = 0;
    start(scenarioWith({n}));
    configure();
    DownloadParams p = params();
    p.ProtocolRevision = 0;

    EXPECT_EQ(download(p), TransferOutcome::Completed);

    const QByteArray first = fileRegion(0), second = fileRegion(1);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), first);
    EXPECT_EQ(simulator->image(QStringLiteral("3.1")), second);
    // No 99 and no frame request before the first frame; the second region starts with a request.
    EXPECT_TRUE(device.written().startsWith(bytesOf({255}) + first.left(256)));
    // After the first region's 135 comes the second's request: 120, then 19 for its 20 bytes less
    // one, the data, the checksum and its closing 135, with no 99 before it.
    const QByteArray secondRegion = bytesOf({135, 120, 19}) + second + bytesOf({checksumOf(second), 135});
    EXPECT_TRUE(device.written().endsWith(secondRegion));
}

TEST_F(DownloadNode, FrameRangeThatStartsPastFrame0IsReadFromItsOwnStart)
{
    design({}, mkfile::Format::Early);
    // Frames 2 to 5 of the image; the region's data begins in the file where frame 2 belongs.
    CDownloadRegion &r = phases.phases[3].regions[0];
    // The image's start in the file, kept before the region is moved.
    const qint64 imageStart = r.fileStartOffset;
    {
        // The generated data repeats every 256 bytes: mark each frame so that one read from
        // the wrong place shows.
        QFile marked(path);
        ASSERT_TRUE(marked.open(QIODevice::ReadWrite));
        // Frame k gets 0xA0 + k as its first byte, for frames 0 to 7, so frame 2 starts with 0xA2
        // and a read from the wrong frame shows.
        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE(marked.seek(imageStart + k * 256) && marked.putChar(char(0xA0 + k)));
    }
    // Moving the start two frames on makes the region's first byte that of frame 2, matching
    // firstFrame.
    r.fileStartOffset += 2 * 256;
    r.firstFrame = 2;
    r.lastFrame = 5;
    // A built-in bootloader scenario without a transceiver, brought up by hand below instead of by
    // configure().
    start(builtinWith("old-bootloader", TransceiverMode::Absent));
    ASSERT_TRUE(mount(99));
    ASSERT_EQ(comms.ExchangeMsg(BuildMsg(909, true, false, 3), NoMsg, -1, 2.0f), BuildMsg(910, true, false, 12345));
    host.advance(0.35); // such a bootloader takes frames 0.3 s after its answer
    comms.SetBaudRate(57600);
    comms.ChangeByteMode(1);
    // Cleared so the wire record holds only the transfer's bytes.
    device.clearWritten();
    DownloadParams p = params();
    p.NodeType = 0;
    p.RegionCompatible = false;
    p.ProtocolRevision = 0;

    EXPECT_EQ(download(p), TransferOutcome::Completed);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly) && f.seek(imageStart));
    // Six frames from the image's start; mid(512) is frames 2 to 5, 1024 bytes.
    const QByteArray image = f.read(6 * 256);
    // The node holds frames 2 to 5 where they belong, and nothing before them.
    EXPECT_EQ(simulator->image(QStringLiteral("frames.1")), QByteArray(2 * 256, char(0xFF)) + image.mid(2 * 256));
    // The wire starts with a 2 and then frame 2's 256 bytes, marked 0xA2 at their head.
    EXPECT_TRUE(device.written().startsWith(bytesOf({2}) + image.mid(2 * 256, 256)));
}

TEST_F(DownloadNode, SourceFileShorterThanItsRegionStopsInsteadOfSendingMadeUpData)
{
    // 600 bytes go as frames of 256, 256 and 88.
    design({mkfile::Region::inPhase(3, 0, 600)});
    start(scenarioWith({bootloaderNode()}));
    configure();
    const qint64 offset = phases.phases[3].regions[0].fileStartOffset;
    // The file now ends 550 bytes into the region: frames 0 and 1 are whole, but frame 2 needs 88
    // bytes from offset + 512 and finds only 38.
    ASSERT_TRUE(QFile::resize(path, offset + 550));

    const CommsError e = failure();

    EXPECT_EQ(e.number(), 0x80040307u);
    // The log gives where the read began, offset + 512, its length, 88, and the file's size,
    // offset + 550.
    EXPECT_TRUE(sink.log.contains(QStringLiteral("!Error: (3.1.2) Reading past end of source file: %1++88 from "
                                                 "file of size %2")
                                      .arg(offset + 512)
                                      .arg(offset + 550)))
        << sink.log.join('\n').toStdString();
    // The node keeps the two whole frames, 512 bytes, and nothing in place of the third.
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0).left(512));
}

// Chunks of one frame follow each other at once, or ModemPacing apart.
class ModemPacing : public SimLine, public ::testing::WithParamInterface<float> {};

TEST_P(ModemPacing, SpacesTheChunksOfAFrame)
{
    design({mkfile::Region::inPhase(3, 0, 256)});
    start(scenarioWith({bootloaderNode()}));
    configure();
    // When each byte from the program reached the node.
    std::vector<double> arrivals;
    // Transcript lines are stamped with the host's steady clock, so arrival times follow the
    // VirtualHost's time.
    simulator->setTranscriptClock([this] { return host.steadySeconds(); });
    // A line the program sent reads "time -> byte byte ...": every byte after the arrow gets that
    // line's time, and lines with any other arrow are skipped.
    simulator->setTranscript([&](const QString &line) {
        const QStringList parts = line.simplified().split(QLatin1Char(' '));
        if (parts.size() > 2 && parts[1] == QStringLiteral("->"))
            for (int i = 2; i < parts.size(); ++i)
                arrivals.push_back(parts[0].toDouble());
    });
    DownloadParams p = params();
    p.BufferSizeCode = 6; // 64 bytes a chunk
    p.ModemPacing = GetParam();

    EXPECT_EQ(download(p), TransferOutcome::Completed);

    // 99, 120, the offset byte, then the 256 data bytes in four chunks.
    ASSERT_GE(arrivals.size(), 3u + 256u);
    const double pause = GetParam();
    for (int chunk = 0; chunk < 4; ++chunk) {
        // Chunk k begins at 3 + 64k, after 99, 120 and the offset byte; chunk 2 begins at 131.
        const std::size_t first = 3 + std::size_t(chunk) * 64;
        // The 64 bytes of a chunk arrive at one time.
        EXPECT_NEAR(arrivals[first + 63] - arrivals[first], 0.0, 1e-9) << chunk;
        if (chunk > 0) {
            // Each chunk follows the last byte of the one before by the pause, within 4 ms.
            EXPECT_NEAR(arrivals[first] - arrivals[first - 1], pause, 0.004) << chunk;
        }
    }
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0));
}

// The cases are named None for 0.0 and Tenth for 0.1.
INSTANTIATE_TEST_SUITE_P(Pauses, ModemPacing, ::testing::Values(0.0f, 0.1f), [](const auto &info) {
    return info.param == 0.0f ? std::string("None") : std::string("Tenth");
});

// Prompts that let the test act while a box is up (the user closing the other program, say).
class PromptsWithAction : public ScriptedPrompts {
public:
    // Runs the test's action first, so it happens while the box is up, then returns the next
    // scripted answer.
    PromptAnswer messageBox(const MessageBoxRequest &request) override
    {
        if (onBox)
            onBox();
        return ScriptedPrompts::messageBox(request);
    }
    std::function<void()> onBox;
};

// A source file that exists but cannot be opened: a socket in its place refuses every open,
// whoever runs the test.
class SourceFileAccessDenied : public SimLine {
protected:
    // Moves the design aside and binds a Unix socket at its path, so the transfer finds a file
    // there that it cannot open.
    void SetUp() override
    {
        design({mkfile::Region::inPhase(3, 0, 300)});
        // Read before the move, for the comparison once the file is back.
        data = fileRegion(0);
        aside = path + QStringLiteral(".aside");
        ASSERT_TRUE(QFile::rename(path, aside));
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The path must be shorter than sun_path, so the zeroed last byte ends it.
        ASSERT_LT(std::size_t(name.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        // bind creates the socket's file at path, which stays there until removed.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        start(scenarioWith({bootloaderNode()}));
        configure();
    }
    // Closes the socket unless the test already has, which leaves fd at -1.
    void TearDown() override
    {
        if (fd >= 0)
            ::close(fd);
    }

    // A transfer using the given prompts in place of the fixture's, so a box can set off the
    // test's action.
    TransferOutcome downloadWith(PromptsWithAction &answers)
    {
        CDownload transfer(phases, sink, answers);
        return transfer.DownloadNode(comms, params());
    }

    // Where the design file waits while the socket holds its path.
    QString aside;
    QByteArray data;
    int fd = -1;
};

TEST_F(SourceFileAccessDenied, CancelStopsTheDownload)
{
    PromptsWithAction answers;
    answers.answer(PromptAnswer::Cancel);

    EXPECT_EQ(downloadWith(answers), TransferOutcome::Cancelled);

    ASSERT_EQ(answers.boxes.size(), 1u);
    const MessageBoxRequest &box = answers.boxes[0];
    EXPECT_EQ(box.title, QStringLiteral("Source File Access Denied"));
    EXPECT_EQ(box.buttons, PromptButtons::OkCancel);
    EXPECT_EQ(box.icon, PromptIcon::Exclamation);
    EXPECT_EQ(box.text, QStringLiteral("The file \"") + path +
                            QStringLiteral("\" is currently open or in use by another program or user.\n\nPlease close "
                                           "the file, then click 'OK' to continue the download.  If the file resides "
                                           "on a network, please verify that you have access to that network "
                                           "location."));
    EXPECT_EQ(sink.messages, (QStringList{QStringLiteral("Beginning node data transfer..."),
                                          QStringLiteral("** Download cancelled by user **")}));
    // As with a missing file, the region's closing 135 is all that is written.
    EXPECT_EQ(device.written(), bytesOf({135}));
}

// The first Ok meets the same socket and brings a second box; during that box the socket is
// closed, its file removed and the design moved back, so the next open succeeds.
TEST_F(SourceFileAccessDenied, OkTriesTheFileAgain)
{
    PromptsWithAction answers;
    answers.answer(PromptAnswer::Ok);
    answers.answer(PromptAnswer::Ok);
    int boxes = 0;
    answers.onBox = [&] {
        // The second time the user has freed the file.
        if (++boxes == 2) {
            ::close(fd);
            // Set to -1 so TearDown does not close it again.
            fd = -1;
            QFile::remove(path);
            QFile::rename(aside, path);
        }
    };

    EXPECT_EQ(downloadWith(answers), TransferOutcome::Completed);

    EXPECT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), data);
}

// The node's own USB port takes whole blocks through the direct-USB controller.
class FakeUSBController : public FakeDirectUSB {
public:
    // Records each call first, so a call that throws still counts; refusals-- <= 0 is false while
    // refusals is above zero: with 2, the first two sends are refused and the third is taken.
    bool SendDownloadRegion(std::uint32_t address, const QByteArray &data) override
    {
        calls.push_back({address, data});
        if (error)
            throw *error;
        return refusals-- <= 0;
    }
    std::vector<std::pair<std::uint32_t, QByteArray>> calls;
    // How many sends are refused before one is taken.
    int refusals = 0;
    // When set, every send throws it.
    std::optional<CommsError> error;
};

// One block-mode row: the buffer code, the sends refused, each block expected, the error number
// and how many resend notes are logged.
struct BlockCase {
    const char *name;
    int bufferSizeCode = 0;
    int refusals = 0;
    std::vector<std::pair<std::uint32_t, int>> blocks = {}; // offset within the region, length
    std::uint32_t error = 0;
    int notes = 0;
};

void PrintTo(const BlockCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const BlockCase blockCases[] = {
    {.name = "BlocksOfTwoFrames", .bufferSizeCode = 1, .refusals = 0, .blocks = {{0, 512}, {512, 512}, {1024, 276}},
     .error = 0, .notes = 0},
    {.name = "AtLeastOneFrame", .bufferSizeCode = 0, .refusals = 0,
     .blocks = {{0, 256}, {256, 256}, {512, 256}, {768, 256}, {1024, 256}, {1280, 20}}, .error = 0, .notes = 0},
    {.name = "BlocksOfFourFrames", .bufferSizeCode = 2, .refusals = 0, .blocks = {{0, 1024}, {1024, 276}}, .error = 0,
     .notes = 0},
    {.name = "OneBlockForTheRegion", .bufferSizeCode = 7, .refusals = 0, .blocks = {{0, 1300}}, .error = 0, .notes = 0},
    {.name = "RefusedTwiceThenTaken", .bufferSizeCode = 7, .refusals = 2, .blocks = {{0, 1300}, {0, 1300}, {0, 1300}},
     .error = 0, .notes = 2},
    {.name = "RefusedThreeTimes", .bufferSizeCode = 7, .refusals = 3, .blocks = {{0, 1300}, {0, 1300}, {0, 1300}},
     .error = 0x80040306, .notes = 3},
};
// clang-format on

class BlockMode : public SimLine, public ::testing::WithParamInterface<BlockCase> {};

// A 1300-byte region is five frames of 256 and 20 bytes: code 0 still sends a whole frame per
// block, code 1 two frames, code 2 four and code 7 all 1300 at once, the last block taking what is
// left, as 1300 - 1024 = 276; three refusals end with the same error number as three refused
// frames.
TEST_P(BlockMode, SendsTheRegionInBlocksWithTheirOffsets)
{
    const BlockCase &c = GetParam();
    design({mkfile::Region::inPhase(3, 0, 1300)});
    start(scenarioWith({bootloaderNode()}));
    configure();
    const QByteArray data = fileRegion(0);
    FakeUSBController usb;
    usb.refusals = c.refusals;
    DownloadParams p = params();
    p.PortType = PortDirectUsb;
    p.BlockMode = true;
    p.BufferSizeCode = std::int16_t(c.bufferSizeCode);
    CDownload transfer(phases, sink, prompts);
    // The controller is handed to the transfer, and PortDirectUsb with BlockMode sends the data
    // through it.
    transfer.SetUSBPortController(&usb);

    std::uint32_t error = 0;
    // A completed transfer leaves error at 0; a raised one records its number.
    try {
        EXPECT_EQ(transfer.DownloadNode(comms, p), TransferOutcome::Completed);
    } catch (const CommsError &e) {
        error = e.number();
    }

    EXPECT_EQ(error, c.error);
    ASSERT_EQ(usb.calls.size(), c.blocks.size());
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        // Each block's address is its offset within the region, starting at 0, and its bytes are
        // the region's bytes from there.
        EXPECT_EQ(usb.calls[i].first, c.blocks[i].first) << i;
        EXPECT_EQ(usb.calls[i].second, data.mid(c.blocks[i].first, c.blocks[i].second)) << i;
    }
    // The refused block starts at frame 0, so each note is tagged (3.1.0).
    EXPECT_EQ(sink.log.count(QStringLiteral("Note: (3.1.0) Node requested the frame be sent again...")), c.notes);
    if (c.error == 0) {
        // Only the region's start and end go through the byte dialogue.
        EXPECT_EQ(device.written(), bytesOf({99, 135}));
        // Progress still counts frames: 1300 bytes round up to 6 of 256.
        EXPECT_EQ(sink.progress.back().totalValue, 6);
        EXPECT_EQ(sink.progress.back().totalMax, 6);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockMode, ::testing::ValuesIn(blockCases), CaseName());

TEST_F(DownloadNode, ErrorFromElsewhereIsLoggedWithItsPlaceAndRaisedAgain)
{
    design({mkfile::Region::inPhase(3, 0, 300)});
    start(scenarioWith({bootloaderNode()}));
    configure();
    FakeUSBController usb;
    // The controller throws an error of its own, with its own number, description and source.
    usb.error = CommsError(0x80040A01, QStringLiteral("the block went astray"), QStringLiteral("Test.USB.Send"));
    DownloadParams p = params();
    p.BlockMode = true;
    CDownload transfer(phases, sink, prompts);
    transfer.SetUSBPortController(&usb);

    try {
        transfer.DownloadNode(comms, p);
        FAIL() << "no error raised";
    } catch (const CommsError &e) {
        EXPECT_EQ(e.number(), 0x80040A01u);
        EXPECT_EQ(e.description(), QStringLiteral("the block went astray"));
        // Number and description pass through unchanged; the transfer's name is put in front of
        // the source, the original kept in brackets.
        EXPECT_TRUE(e.source().endsWith(QStringLiteral(".CDownload.DownloadNode [Test.USB.Send]")))
            << e.source().toStdString();
    }
    // The log names the place as region 3.1.0 and the number in hex; the messages hold only the
    // start line.
    EXPECT_EQ(sink.log.last(), QStringLiteral("!Error: An unhandled error has occured at region 3.1.0: the block "
                                              "went astray (Error #0x80040A01)"));
    EXPECT_EQ(sink.messages, (QStringList{QStringLiteral("Beginning node data transfer...")}));
}

} // namespace
