// Replies of the frame dialogue that the simulated bootloader never gives, played by a
// scripted node: a frame count error, an end of region answered with 210, a byte that comes
// before the checksum was sent, a node that never stops saying it is ready.
#include "SimLine.h"

#include "platform/Host.h"
#include "support/ScriptedPeer.h"

#include <memory>

using namespace orbix;
using namespace orbix::test;

namespace {

// A bootloader that answers the frame dialogue of one region, with the replies a case chooses.
struct ScriptedBootloader {
    int frameRequestReply = 130;
    int endReply = 147;
    QByteArray afterData; // sent together with the 145
    double readyFor = 0;  // after a 99, says 115 every 50 ms this long, until it hears something else

    ~ScriptedBootloader() { *alive = false; }

    void attach(ScriptedPeer &p, Host &h)
    {
        peer = &p;
        host = &h;
        p.onByte = [this](std::uint8_t b) { onByte(b); };
    }

    void onByte(std::uint8_t b)
    {
        readyUntil = -1;
        switch (state) {
        case Idle:
            if (b == 99) {
                reply(QByteArray(1, char(115)));
                if (readyFor > 0) {
                    readyUntil = host->steadySeconds() + readyFor;
                    sayReadyAgain();
                }
            } else if (b == 120) {
                state = Offset;
                reply(QByteArray(1, char(frameRequestReply)));
            } else if (b == 135) {
                reply(QByteArray(1, char(endReply)));
                reply(QByteArray(1, char(108)), 0.01);
            }
            return;
        case Offset:
            length = b + 1;
            received = 0;
            state = Data;
            reply(QByteArray(1, char(140)));
            return;
        case Data:
            if (++received == length) {
                state = Checksum;
                reply(QByteArray(1, char(145)) + afterData);
            }
            return;
        case Checksum:
            state = Idle;
            reply(QByteArray(1, char(150)));
            return;
        }
    }

    void reply(const QByteArray &bytes, double delay = 0.002) { peer->sendBytes(bytes, delay); }

    void sayReadyAgain()
    {
        host->post(0.05, [this, alive = alive] {
            if (!*alive || readyUntil < 0 || host->steadySeconds() > readyUntil)
                return;
            reply(QByteArray(1, char(115)), 0);
            sayReadyAgain();
        });
    }

    enum { Idle, Offset, Data, Checksum } state = Idle;
    int length = 0, received = 0;
    double readyUntil = -1;
    ScriptedPeer *peer = nullptr;
    Host *host = nullptr;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

struct ScriptedCase {
    const char *name;
    int frameRequestReply = 0, endReply = 0;
    QByteArray afterData = {};
    std::uint32_t error = 0;
    QStringList logLines = {}; // each appears in the log
    bool endAcknowledgedLine = false;
    double readyFor = 0;        // seconds the node keeps saying it is ready at the region's start
    double longestTransfer = 5; // virtual seconds the whole transfer may take
};

void PrintTo(const ScriptedCase &c, std::ostream *os)
{
    *os << c.name;
}

const ScriptedCase scriptedCases[] = {
    {.name = "FrameCountErrorOnRequestGoesOn",
     .frameRequestReply = 210,
     .endReply = 147,
     .error = 0,
     .logLines = {QStringLiteral("Note: (3.1.0) Frame Count Error.")},
     .endAcknowledgedLine = true},
    {.name = "EndOfRegionAnsweredWith210IsAccepted",
     .frameRequestReply = 130,
     .endReply = 210,
     .error = 0,
     .endAcknowledgedLine = false},
    {.name = "ByteBeforeTheChecksum",
     .frameRequestReply = 130,
     .endReply = 147,
     .afterData = QByteArray(1, char(77)),
     .error = 0x80040306,
     .logLines = {QStringLiteral("!Error: (3.1.0) A reply was pending before checksum byte was sent.  Received: 77")},
     .endAcknowledgedLine = false},
    {.name = "ResendRequestBeforeTheChecksumGoesOn",
     .frameRequestReply = 130,
     .endReply = 147,
     .afterData = QByteArray(1, char(201)),
     .error = 0,
     .endAcknowledgedLine = true},
    // Ready for five minutes on end: the drain gives up after a minute and the frames follow.
    {.name = "EndlessReadyIsDrainedForAMinuteOnly",
     .frameRequestReply = 130,
     .endReply = 147,
     .error = 0,
     .endAcknowledgedLine = true,
     .readyFor = 300,
     .longestTransfer = 62},
};

class ScriptedTransfer : public SimLine, public ::testing::WithParamInterface<ScriptedCase> {};

TEST_P(ScriptedTransfer, RepliesTheSimulatorDoesNotGive)
{
    const ScriptedCase &c = GetParam();
    design({mkfile::Region::inPhase(3, 0, 100)});
    ScriptedPeer peer(host, device);
    ScriptedBootloader node;
    node.frameRequestReply = c.frameRequestReply;
    node.endReply = c.endReply;
    node.afterData = c.afterData;
    node.readyFor = c.readyFor;
    node.attach(peer, host);
    openPort();
    comms.ChangeByteMode(1);

    const CommsError e = failure();

    EXPECT_EQ(e.number(), c.error);
    EXPECT_LT(host.elapsed(), c.longestTransfer);
    EXPECT_GT(host.elapsed(), c.readyFor > 0 ? 60.0 : 0.0);
    for (const QString &line : c.logLines)
        EXPECT_TRUE(sink.log.contains(line)) << line.toStdString() << "\n" << sink.log.join('\n').toStdString();
    EXPECT_EQ(sink.log.contains(QStringLiteral("Bootloader has acknowledged end of region 3.1.  Received: 147")),
              c.endAcknowledgedLine);
    if (c.error == 0) {
        // The whole frame went out, and its checksum after it.
        const QByteArray data = fileRegion(0);
        EXPECT_TRUE(peer.receivedBytes.contains(QByteArray(1, char(99)) + char(120) + char(99) + data +
                                                char(checksumOf(data))));
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ScriptedTransfer, ::testing::ValuesIn(scriptedCases), CaseName());

} // namespace
