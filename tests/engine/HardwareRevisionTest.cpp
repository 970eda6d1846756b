#include "engine/CompatibilityChecks.h"

#include "EngineFixture.h"

#include <optional>

using namespace orbix;
using namespace orbix::test;

namespace {

struct RevisionCase {
    const char *name;
    int nodeType;
    std::optional<OrbixMsg> reply; // what the node answers to 919, if anything
    std::uint16_t revision;
    const char *log; // nullptr: nothing logged
    double waited;   // virtual seconds the question took
};

void PrintTo(const RevisionCase &c, std::ostream *os)
{
    *os << c.name;
}

const RevisionCase RevisionCases[] = {
    {"Answer", 16, BuildMsg(950, true, false, 0x0123), 0x0123, "Node hardware revision: 0x123", 0.01},
    {"AnswerWithStateClear", 16, BuildMsg(950, false, false, 0x0200), 0x0200, "Node hardware revision: 0x200", 0.01},
    {"Titan04LowByte", 9, BuildMsg(950, true, false, 0x12A4), 0x00A4, "Node hardware revision: 0xA4", 0.01},
    {"Titan04ByteZero", 9, BuildMsg(950, true, false, 0x1200), 0xFFFE, "Node hardware revision: 0xFFFE", 0.01},
    {"Titan04Byte255", 9, BuildMsg(950, true, false, 0x00FF), 0xFFFE, "Node hardware revision: 0xFFFE", 0.01},
    {"OtherTypeKeepsWholeWord", 7, BuildMsg(950, true, false, 0x1200), 0x1200, "Node hardware revision: 0x1200", 0.01},
    {"Silent", 7, std::nullopt, 0xFFFF, nullptr, 0.75},
    {"SilentTitan04WaitsLonger", 9, std::nullopt, 0xFFFF, nullptr, 3.0},
    {"SilentUnknownTypeWaitsLonger", 254, std::nullopt, 0xFFFF, nullptr, 3.0},
    {"ExtendedReplyIsNotTheAnswer", 7, BuildMsg(950, true, true, 0x0123), 0xFFFF, nullptr, 0.75},
    {"OtherMessageIsNotTheAnswer", 7, BuildMsg(951, true, false, 0x0123), 0xFFFF, nullptr, 0.75},
};

class HardwareRevision : public EngineFixture, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(HardwareRevision, AskedOnceAndStored)
{
    const RevisionCase &c = GetParam();
    status.NodeType = std::uint8_t(c.nodeType);
    peer.onMsg = [&](OrbixMsg m) {
        if (MsgCmd(m) == 919 && c.reply)
            peer.sendMsg(*c.reply, 0.01);
    };
    DownloadSession &s = startSession();

    const double before = host.elapsed();
    EXPECT_EQ(GetHardwareRevision(s, status), c.revision);
    EXPECT_NEAR(host.elapsed() - before, c.waited, 0.02);
    EXPECT_EQ(status.HardwareRevision, c.revision);
    EXPECT_EQ(peer.received, std::vector<OrbixMsg>{BuildMsg(919, true, false, 0)});
    const QStringList log = c.log ? QStringList{QString::fromUtf8(c.log)} : QStringList{};
    EXPECT_EQ(sink.log, log);

    // Once known (or known to be missing) the node is not asked again.
    EXPECT_EQ(GetHardwareRevision(s, status), c.revision);
    EXPECT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(sink.log, log);
}

INSTANTIATE_TEST_SUITE_P(Table, HardwareRevision, ::testing::ValuesIn(RevisionCases), CaseName());

using HardwareRevisionKnown = EngineFixture;

TEST_F(HardwareRevisionKnown, IsReturnedWithoutAsking)
{
    status.NodeType = 16;
    status.HardwareRevision = 0x0300;
    DownloadSession &s = startSession();

    EXPECT_EQ(GetHardwareRevision(s, status), 0x0300);
    EXPECT_TRUE(peer.received.empty());
    EXPECT_TRUE(sink.log.isEmpty());
}

} // namespace
