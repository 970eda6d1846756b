// Whole downloads in-process: the preparation, then the frame transfer to the final 108, against
// the simulated node; what ends up in its memory is compared with the file byte for byte.
#include "PrepareLine.h"

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;

namespace {

class WholeTransfer : public PrepareLine {
protected:
    // Prepares and transfers; the node restarts a moment after its last word.
    void download()
    {
        // ASSERT in a void helper returns from download() only; the caller's own checks then run
        // on a failed transfer. The user messages are attached to show why.
        ASSERT_TRUE(prepare()) << sink.messages.join('\n').toStdString();
        ASSERT_EQ(transfer(), TransferOutcome::Completed) << sink.messages.join('\n').toStdString();
        // Simulated time moves on one second, so that the node's restart after its last word has
        // happened before it is checked.
        host.advance(1.0);
        EXPECT_EQ(simulator->node(0).downloads, 1);
        EXPECT_TRUE(simulator->naks().empty());
        EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    }
};

TEST_F(WholeTransfer, DesignWithTwoRegionsArrivesByteForByte)
{
    // Two regions in phases 3.0 and 2.1. The simulator's images are looked up by the same
    // "phase.index" keys.
    design({mkfile::Region::inPhase(3, 0, 700), mkfile::Region::inPhase(2, 1, 300)});
    start(scenarioWith({bootloaderNode()}));

    download();

    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0));
    EXPECT_EQ(simulator->image(QStringLiteral("2.1")), fileRegion(1));
    EXPECT_EQ(fileRegion(0).size(), 700);
    EXPECT_EQ(fileRegion(1).size(), 300);
    EXPECT_EQ(simulator->node(0).mode, NodeMode::Live);
}

TEST_F(WholeTransfer, AddressPlacementAbove0x10000ArrivesByteForByte)
{
    // An address placement just above 0x10000, with an odd length of 513 bytes.
    design({mkfile::Region::atAddress(0x10020, 513)});
    start(scenarioWith({bootloaderNode()}));

    download();

    EXPECT_EQ(simulator->image(QStringLiteral("0x10020")), fileRegion(0));
    // The first 243 command the node received is checked as text, word for word.
    EXPECT_EQ(commandsOf({243}).front(), "243/3 1");
}

TEST_F(WholeTransfer, BootloaderFileToALumenIIIInSafeModeAfterTheUsersYes)
{
    selectBootloader({mkfile::Region::inPhase(0, 0, 1000)}, 3, 2);
    NodeSpec n = bootloaderNode();
    // A quillon version of 0x0107 with safe mode on is the node the user must confirm for. The Yes
    // is queued before the download, because the prompt appears during it.
    n.quillonVersion = 0x0107;
    n.safeMode = 3;
    start(scenarioWith({n}));
    prompts.answer(PromptAnswer::Yes);

    download();

    EXPECT_EQ(simulator->image(QStringLiteral("0.0")), fileRegion(0));
    EXPECT_TRUE(simulator->node(0).safeModeDisabled);
    // Exactly one box: the user is asked once, and nothing else prompts.
    EXPECT_EQ(prompts.boxes.size(), 1u);
}

TEST_F(WholeTransfer, DesignAndNodeOSThroughASerialTransceiverAt57600)
{
    design({mkfile::Region::inPhase(3, 0, 600)});
    const QString os =
        storeNodeOS(7, QStringLiteral("ox7231.bin"), mkfile::Format::Current, {mkfile::Region::inPhase(1, 0, 1500)});
    QString message;
    // The Node OS file is added to the same phases as the design, so that one download carries
    // both.
    ASSERT_TRUE(AddFileToPhases(phases, {os, 7, true, 0x0403}, sink, &message));
    start(scenarioWith({bootloaderNode()}, TransceiverMode::Present));
    ASSERT_TRUE(comms.TransceiverPing());
    // The baud code the transceiver's passthrough reports is stored as the fastest rate the
    // download may use; it is expected to come out at 57600.
    status.MaxBaudCode = std::int16_t(comms.TransceiverPassthroughInit());
    status.TransceiverFound = true;

    download();

    EXPECT_EQ(comms.BaudRate(), 57600);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), fileRegion(0));
    EXPECT_EQ(simulator->image(QStringLiteral("1.0")), fileRegion(0, os));
    EXPECT_EQ(simulator->node(0).presenceNotice, 3);
}

} // namespace
