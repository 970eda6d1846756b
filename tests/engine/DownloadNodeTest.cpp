// The frame transfer against the simulated bootloader: what arrives in the node's memory, the
// bytes on the wire, and every line the user and the log get.
#include "SimLine.h"

#include "engine/IDirectUSBController.h"
#include "platform/CommsError.h"

#include <QRegularExpression>

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;

namespace {

std::uint8_t sumOf(const QByteArray &bytes)
{
    std::uint8_t sum = 0;
    for (char c : bytes)
        sum = std::uint8_t(sum + std::uint8_t(c));
    return sum;
}

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

bool isTransferTimeLine(const QString &line)
{
    static const QRegularExpression pattern(QStringLiteral("^Data transfer time: \\d+\\.\\d seconds$"));
    return pattern.match(line).hasMatch();
}

FaultSpec fault(int replyByte, FaultAction action, int count = 1, int frame = -1)
{
    FaultSpec f;
    f.replyByte = replyByte;
    f.action = action;
    f.count = count;
    f.frame = frame;
    return f;
}

const QString Banner = QStringLiteral("---------------------------------\nBeginning 'Download Node' routine\n"
                                      "---------------------------------");

using DownloadNode = SimLine;

TEST_F(DownloadNode, TwoRegionsArriveInTheNodeByteForByte)
{
    design({mkfile::Region::inPhase(2, 0, 700), mkfile::Region::inPhase(3, 1, 300)});
    start(scenarioOf(waitingLumen()));
    configure();

    EXPECT_EQ(download(), TransferOutcome::Completed);

    EXPECT_EQ(simulator->image(QStringLiteral("2.0")), fileRegion(0));
    EXPECT_EQ(simulator->image(QStringLiteral("3.1")), fileRegion(1));
    EXPECT_EQ(fileRegion(0).size(), 700);
    host.advance(0.5); // the node restarts a moment after its last word
    EXPECT_EQ(simulator->node(0).downloads, 1);
    EXPECT_TRUE(simulator->naks().empty());
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();

    ASSERT_EQ(sink.messages.size(), 3);
    EXPECT_EQ(sink.messages[0], QStringLiteral("Beginning node data transfer..."));
    EXPECT_EQ(sink.messages[1], QStringLiteral("Waiting for node to finish the current region..."));
    EXPECT_TRUE(isTransferTimeLine(sink.messages[2])) << sink.messages[2].toStdString();

    const QString quotedPath = QLatin1Char('"') + path + QLatin1Char('"');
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
    const auto &first = sink.progress.front();
    EXPECT_EQ((std::vector<int>{first.frameValue, first.frameMax, first.totalValue, first.totalMax}),
              (std::vector<int>{0, 3, 0, 5}));
    const auto &last = sink.progress.back();
    EXPECT_EQ((std::vector<int>{last.frameValue, last.frameMax, last.totalValue, last.totalMax}),
              (std::vector<int>{2, 2, 5, 5}));
    ASSERT_EQ(sink.phases.size(), 5u);
    EXPECT_EQ(sink.phases[2].phase, 2);
    EXPECT_EQ(sink.phases[2].frame, 2);
    EXPECT_EQ(sink.phases[3].phase, 3);
    EXPECT_EQ(sink.phases[3].frame, 0);
}

TEST_F(DownloadNode, RegionOf513BytesGoesAsFramesOf256And256And1)
{
    design({mkfile::Region::inPhase(3, 0, 513)});
    start(scenarioOf(waitingLumen()));
    configure();
    const QByteArray data = fileRegion(0);

    EXPECT_EQ(download(), TransferOutcome::Completed);

    QByteArray expected = bytesOf({99});
    for (int at = 0; at < 513; at += 256) {
        const QByteArray frame = data.mid(at, 256);
        expected += bytesOf({120, int(frame.size()) - 1}) + frame + bytesOf({sumOf(frame)});
    }
    expected += bytesOf({135});
    EXPECT_EQ(device.written(), expected);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), data);
}

TEST_F(DownloadNode, SmallChunksAndTheAddressPlacementCarryTheSameBytes)
{
    design({mkfile::Region::atAddress(0x10020, 300)});
    start(scenarioOf(waitingLumen()));
    configure();
    DownloadParams p = params();
    p.BufferSizeCode = 0; // one byte at a time

    EXPECT_EQ(download(p), TransferOutcome::Completed);

    EXPECT_EQ(simulator->image(QStringLiteral("0x10020")), fileRegion(0));
    EXPECT_TRUE(sink.log.contains(QStringLiteral("Region 4.1 (Address 0x10020--0x1014B, Size 0x12C)")))
        << sink.log.join('\n').toStdString();
}

TEST_F(DownloadNode, FrameRefusedOnceIsSentAgain)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    Scenario s = scenarioOf(waitingLumen());
    s.faults.push_back(fault(150, FaultAction::Nak, 1, 1));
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
    Scenario s = scenarioOf(waitingLumen());
    s.faults.push_back(fault(150, FaultAction::Nak, 3, 1));
    start(s);
    configure();

    const CommsError e = failure();
    EXPECT_EQ(e.number(), 0x80040306u);
    EXPECT_TRUE(e.source().endsWith(QStringLiteral(".CDownload.DownloadNode"))) << e.source().toStdString();
    EXPECT_EQ(sink.log.count(QStringLiteral("Note: (3.1.1) Node requested the frame be sent again...")), 3);
    EXPECT_EQ(simulator->naks().size(), 3u);
    // The node got frame 0 only.
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0).left(256));
}

TEST_F(DownloadNode, BusyNodeAtTheEndOfARegionShowsOneWaitingLine)
{
    design({mkfile::Region::inPhase(3, 0, 100)});
    NodeSpec n = waitingLumen();
    n.regionBusySeconds = 2.0;
    start(scenarioOf(n));
    configure();

    EXPECT_EQ(download(), TransferOutcome::Completed);

    ASSERT_EQ(sink.messages.size(), 4);
    EXPECT_EQ(sink.messages[0], QStringLiteral("Beginning node data transfer..."));
    EXPECT_EQ(sink.messages[1], QStringLiteral("Waiting for node to program memory...OK"));
    EXPECT_EQ(sink.messages[2], QStringLiteral("Waiting for node to finish the current region..."));
    EXPECT_TRUE(isTransferTimeLine(sink.messages[3])) << sink.messages[3].toStdString();
    EXPECT_EQ(sink.removed, 1);
    EXPECT_TRUE(sink.log.contains(QStringLiteral("Bootloader has acknowledged end of region 3.1.  Received: 147")));
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0));
}

TEST_F(DownloadNode, NodeThatNeverStopsBeingBusyIsTreatedAsSilent)
{
    design({mkfile::Region::inPhase(3, 0, 100)});
    NodeSpec n = waitingLumen();
    n.regionBusySeconds = 300.0; // longer than any wait
    start(scenarioOf(n));
    configure();
    const double before = host.elapsed();

    const CommsError e = failure();

    EXPECT_EQ(e.number(), 0x80040305u);
    const double waited = host.elapsed() - before;
    EXPECT_GT(waited, 60.0);
    EXPECT_LT(waited, 65.0);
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
    Scenario s = scenarioOf(waitingLumen());
    FaultSpec silent = fault(130, FaultAction::Drop, -1);
    silent.skip = 1; // frame 0 is requested normally
    s.faults.push_back(silent);
    start(s);
    configure();

    const CommsError e = failure();

    EXPECT_EQ(e.number(), 0x80040302u);
    EXPECT_EQ(sink.messages.last(), QStringLiteral("Error: Bootloader did not respond to frame request."));
    // Frame 0, then one request for frame 1 that nobody answers: it is not asked again.
    const QByteArray frame0 = fileRegion(0).left(256);
    EXPECT_EQ(device.written(), bytesOf({99, 120, 255}) + frame0 + bytesOf({sumOf(frame0), 120}));
}

TEST_F(DownloadNode, MissingSourceFileStopsBeforeAnyFrame)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    start(scenarioOf(waitingLumen()));
    configure();
    ASSERT_TRUE(QFile::remove(path));
    prompts.answer(PromptAnswer::Ok);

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
    EXPECT_EQ(device.written(), bytesOf({135}));
}

TEST_F(DownloadNode, NothingSelectedSendsNothing)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    phases.phases[3].selected = false;
    start(scenarioOf(waitingLumen()));
    configure();

    EXPECT_EQ(download(), TransferOutcome::NoData);

    EXPECT_EQ(sink.log, (QStringList{Banner, QStringLiteral("No data to download. ('Find Next Frame' routine "
                                                            "returned 0.)")}));
    EXPECT_TRUE(sink.messages.isEmpty());
    EXPECT_TRUE(device.written().isEmpty());
}

TEST_F(DownloadNode, RegionsWithoutDataSendNothing)
{
    design({mkfile::Region::inPhase(3, 0, 0)});
    start(scenarioOf(waitingLumen()));

    EXPECT_EQ(download(), TransferOutcome::NoData);

    EXPECT_EQ(sink.log.last(), QStringLiteral("No data to download. ('Find Next Frame' routine returned 0.)"));
    EXPECT_TRUE(device.written().isEmpty());
}

TEST_F(DownloadNode, LostPortIsToldAndRaisedAgainWithTheTransfersSource)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    start(scenarioOf(waitingLumen()));
    configure();
    comms.LocalPortTransceiver()->SetPortOpen(false);

    const CommsError e = failure();

    EXPECT_EQ(e.number(), 0x80040103u);
    EXPECT_TRUE(e.source().contains(QStringLiteral(".CDownload.DownloadNode [")));
    EXPECT_EQ(sink.messages.last(), QStringLiteral("COM Port access has been lost!  Download aborted."));
}

} // namespace
