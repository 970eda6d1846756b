// The frame dialogue of the simulated bootloader, driven byte by byte as the transfer does it.
#include "SimFixture.h"

#include <QCryptographicHash>
#include <QJsonArray>

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + seed) & 0xFF);
    return data;
}

class SimDialogue : public SimFixture {
protected:
    // Sends one byte in byte mode and returns the first byte that comes back (busy bytes are
    // counted and skipped), -1 when none comes in time.
    int send(std::uint8_t b, float timeout = 2.0f)
    {
        int reply = comms.ExchangeMsg(b, NoMsg, -1, timeout);
        while (reply == 107) {
            ++busy;
            reply = comms.ListenForMsg(NoMsg, -1, 1.5f);
        }
        return reply;
    }
    int listen(float timeout = 1.5f)
    {
        int reply = comms.ListenForMsg(NoMsg, -1, timeout);
        while (reply == 107) {
            ++busy;
            reply = comms.ListenForMsg(NoMsg, -1, timeout);
        }
        return reply;
    }

    void configure(const std::vector<std::pair<int, int>> &regions) // (phase << 8 | region, size)
    {
        ASSERT_EQ(command(241, 7, 17828), BuildCommandMsg(241, 7, true, 17828));
        for (const auto &[location, size] : regions) {
            ASSERT_NE(command(243, 1, location), NoMsg);
            ASSERT_NE(command(247, 0, size & 0xFFFF), NoMsg);
            ASSERT_NE(command(247, 1, size >> 16), NoMsg);
            ASSERT_NE(command(252, 0, 0), NoMsg);
        }
        ASSERT_EQ(command(255, 0, 12345), BuildCommandMsg(241, 0, true, 12345));
        comms.ChangeByteMode(1);
    }

    // One frame: request, length, data, checksum. Returns the verdict byte.
    int frame(const QByteArray &data, bool request = true, int offsetByte = -1)
    {
        if (request) {
            EXPECT_EQ(send(120), 130);
        }
        EXPECT_EQ(send(std::uint8_t(offsetByte >= 0 ? offsetByte : data.size() - 1)), 140);
        comms.SendByteStream(data);
        EXPECT_EQ(listen(5.0f), 145);
        return send(checksumOf(data));
    }

    // Every frame of one region, resending what the node asks for again.
    void region(const QByteArray &data, bool announce = true, bool firstRequest = true)
    {
        if (announce) {
            EXPECT_EQ(send(99), 115);
        }
        for (int at = 0; at < data.size(); at += 256) {
            const QByteArray part = data.mid(at, 256);
            int verdict = frame(part, firstRequest || at > 0);
            for (int tries = 1; verdict == 201 && tries < 3; ++tries)
                verdict = frame(part);
            EXPECT_EQ(verdict, 150);
        }
        EXPECT_EQ(send(135), 147);
    }

    int busy = 0;
};

TEST_F(SimDialogue, RegionsArriveAsMemoryImagesAndTheNodeRestarts)
{
    start(scenarioWith({bootloaderNode()}));
    const QByteArray os = pattern(513, 1), design = pattern(256, 83);
    configure({{0x0100, 513}, {0x0300, 0}, {0x0300 | 1, 256}});
    region(os);
    region(design);
    EXPECT_EQ(listen(), 108);
    host.advance(0.5);
    EXPECT_EQ(simulator->image(QStringLiteral("1.0")), os);
    EXPECT_EQ(simulator->image(QStringLiteral("3.1")), design);
    EXPECT_EQ(simulator->node(0).mode, NodeMode::Live);
    EXPECT_EQ(simulator->node(0).downloads, 1);
    EXPECT_TRUE(simulator->naks().empty());
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();

    const QJsonObject summary = simulator->summary();
    const QJsonArray images = summary["nodes"].toArray()[0].toObject()["images"].toArray();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].toObject()["length"].toInt(), 513);
    EXPECT_EQ(images[0].toObject()["sha256"].toString(),
              QString::fromLatin1(QCryptographicHash::hash(os, QCryptographicHash::Sha256).toHex()));
}

TEST_F(SimDialogue, NakAndBusyFaultsActOnCue)
{
    Scenario s = scenarioWith({bootloaderNode()});
    s.nodes[0].regionBusySeconds = 2.0;
    FaultSpec nak;
    nak.replyByte = 150;
    nak.frame = 1;
    nak.action = FaultAction::Nak;
    nak.count = 2;
    s.faults.push_back(nak);
    start(s);
    const QByteArray data = pattern(600, 3);
    configure({{0x0300, 600}});
    region(data);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), data);
    ASSERT_EQ(simulator->naks().size(), 2u);
    EXPECT_EQ(simulator->naks()[0].frameInRegion, 1);
    EXPECT_FALSE(simulator->naks()[0].checksumWrong);
    EXPECT_GE(busy, 3); // 107 at once and every half second for 2 s
}

TEST_F(SimDialogue, WrongChecksumIsRefused)
{
    start(scenarioWith({bootloaderNode()}));
    configure({{0x0300, 10}});
    EXPECT_EQ(send(99), 115);
    EXPECT_EQ(send(120), 130);
    EXPECT_EQ(send(9), 140);
    comms.SendByteStream(pattern(10, 0));
    EXPECT_EQ(listen(), 145);
    EXPECT_EQ(send(std::uint8_t(checksumOf(pattern(10, 0)) + 1)), 201);
    ASSERT_EQ(simulator->naks().size(), 1u);
    EXPECT_TRUE(simulator->naks()[0].checksumWrong);
}

TEST_F(SimDialogue, DroppedReplyLeavesTheProgramWaiting)
{
    Scenario s = scenarioWith({bootloaderNode()});
    FaultSpec drop;
    drop.replyByte = 145;
    s.faults.push_back(drop);
    start(s);
    configure({{0x0300, 4}});
    EXPECT_EQ(send(99), 115);
    EXPECT_EQ(send(120), 130);
    EXPECT_EQ(send(3), 140);
    comms.SendByteStream(pattern(4, 0));
    EXPECT_EQ(listen(5.0f), -1);
}

TEST_F(SimDialogue, RevisionZeroStartsWithTheOffsetByte)
{
    NodeSpec n = bootloaderNode();
    n.protocolRevision = 0;
    start(scenarioWith({n}));
    const QByteArray first = pattern(300, 5), second = pattern(20, 9);
    configure({{0x0300, 300}, {0x0301, 20}});
    region(first, false, false);
    region(second, false, true); // later regions begin with a frame request
    EXPECT_EQ(listen(), 108);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), first);
    EXPECT_EQ(simulator->image(QStringLiteral("3.1")), second);
}

class OldBootloader : public SimDialogue {
protected:
    // The download's start with a first-generation bootloader: any speed asked for is 57,600,
    // answered the old way, and byte mode follows at once.
    void switchToByteMode()
    {
        comms.SetBaudRate(9600);
        comms.ChangeByteMode(5);
        start(builtinWith("old-bootloader", TransceiverMode::Absent));
        std::int32_t data = 0;
        ASSERT_TRUE(mount(99, &data));
        EXPECT_EQ(data, 12345);
        EXPECT_EQ(comms.ExchangeMsg(BuildMsg(909, true, false, 3), NoMsg, -1, 2.0f), BuildMsg(910, true, false, 12345));
        host.advance(0.05);
        comms.SetBaudRate(57600);
        comms.ChangeByteMode(1);
    }
};

TEST_F(OldBootloader, TakesFramesByNumber)
{
    switchToByteMode();
    host.advance(0.3); // the program's pause before frame 0
    const QByteArray f0 = pattern(256, 1), f1 = pattern(256, 2);
    EXPECT_EQ(frame(f0, false, 0), 150);
    EXPECT_EQ(frame(f1, true, 1), 150);
    EXPECT_EQ(send(135), 147);
    EXPECT_EQ(listen(3.0f), 108); // no new region within the quiet time: done
    EXPECT_EQ(simulator->image(QStringLiteral("frames.1")), f0 + f1);
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

// The first byte of a download to a first-generation bootloader is the number of frame 0. The
// bootloader takes whatever comes there as a frame number: it does not know the region prompt
// 99 of later bootloaders, and it is not ready for frame 0 until a moment after it answered the
// baud-rate request.
TEST_F(OldBootloader, FirstByteIsAFrameNumber)
{
    struct Row {
        const char *name;
        double pause; // after the speed change
        int firstByte;
        int reply;   // -1: none
        int frameAt; // where the frame's data lands in the image
    };
    const Row rows[] = {
        {"frame 0 after the pause", 0.3, 0, 140, 0},
        {"frame 0 at once", 0.0, 0, -1, -1},
        {"the region prompt of later bootloaders", 0.3, 99, 140, 99},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        switchToByteMode();
        host.advance(r.pause);
        EXPECT_EQ(send(std::uint8_t(r.firstByte), 0.5f), r.reply);
        EXPECT_EQ(simulator->violations().isEmpty(), r.reply >= 0) << simulator->violations().join('\n').toStdString();
        if (r.reply < 0)
            continue;
        const QByteArray data = pattern(256, 3);
        comms.SendByteStream(data);
        EXPECT_EQ(listen(), 145);
        EXPECT_EQ(send(checksumOf(data)), 150);
        EXPECT_EQ(simulator->image(QStringLiteral("frames.1")).mid(r.frameAt * 256), data);
    }
}

// What the node is after its download: live with a valid OS (at its number, or the new one),
// or still waiting at 99 when it had none and the OS phase was not sent.
TEST_F(SimDialogue, AfterTheDownloadTheNodeRestarts)
{
    struct Row {
        const char *name;
        bool osValid;
        int numberAfterDownload;
        std::vector<std::pair<int, int>> regions;
        NodeMode mode;
        int answersAt;
    };
    const Row rows[] = {
        {"OS sent", false, -1, {{0x0100, 16}, {0x0300, 16}}, NodeMode::Live, 5},
        {"Design only, no valid OS", false, -1, {{0x0300, 16}}, NodeMode::Bootloader, 99},
        {"Design only, OS valid", true, -1, {{0x0300, 16}}, NodeMode::Live, 5},
        {"renumbered", true, 9, {{0x0300, 16}}, NodeMode::Live, 9},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        NodeSpec n = bootloaderNode();
        n.osValid = r.osValid;
        n.numberAfterDownload = r.numberAfterDownload;
        start(scenarioWith({n}));
        configure(r.regions);
        for (std::size_t i = 0; i < r.regions.size(); ++i)
            region(pattern(r.regions[i].second, int(i)));
        EXPECT_EQ(listen(), 108);
        host.advance(0.5);
        comms.ChangeByteMode(5);
        EXPECT_EQ(simulator->node(0).mode, r.mode);
        EXPECT_EQ(simulator->node(0).downloads, 1);
        EXPECT_TRUE(ping(r.answersAt));
    }
}

} // namespace
