/*
 * Tests that GetHardwareRevision sends the node one 919 question, takes only a non-extended 950
 * reply as the answer, and stores the result in the status so later calls return it without asking
 * again. A table of cases drives one parameterized test. Each case gives the node type, the
 * scripted reply, the expected revision, the log line and the virtual wait. For node type 9 only
 * the low byte is kept, and a low byte of 0 or 255 becomes HardwareRevisionUnusable. Other types
 * keep the whole word. Silence costs 0.75 seconds, or 3 seconds for types 9 and 254.
 */
#include "engine/CompatibilityChecks.h"

#include "EngineFixture.h"

#include <optional>

using namespace orbix;
using namespace orbix::test;

namespace {

struct RevisionCase {
    const char *name;
    int nodeType = 0;
    std::optional<OrbixMsg> reply = {}; // what the node answers to 919, if anything
    std::uint16_t revision = 0;
    const char *log = nullptr; // nullptr: nothing logged
    double waited = 0;         // virtual seconds the question took
};

// Lets gtest print a case by its name alone in failure messages.
void PrintTo(const RevisionCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const RevisionCase RevisionCases[] = {
    {.name = "Answer", .nodeType = 16, .reply = BuildMsg(950, true, false, 0x0123), .revision = 0x0123,
     .log = "Node hardware revision: 0x123", .waited = 0.01},
    {.name = "AnswerWithStateClear", .nodeType = 16, .reply = BuildMsg(950, false, false, 0x0200), .revision = 0x0200,
     .log = "Node hardware revision: 0x200", .waited = 0.01},
    {.name = "Titan04LowByte", .nodeType = 9, .reply = BuildMsg(950, true, false, 0x12A4), .revision = 0x00A4,
     .log = "Node hardware revision: 0xA4", .waited = 0.01},
    {.name = "Titan04ByteZero", .nodeType = 9, .reply = BuildMsg(950, true, false, 0x1200),
     .revision = HardwareRevisionUnusable, .log = "Node hardware revision: 0xFFFE", .waited = 0.01},
    {.name = "Titan04Byte255", .nodeType = 9, .reply = BuildMsg(950, true, false, 0x00FF),
     .revision = HardwareRevisionUnusable, .log = "Node hardware revision: 0xFFFE", .waited = 0.01},
    {.name = "OtherTypeKeepsWholeWord", .nodeType = 7, .reply = BuildMsg(950, true, false, 0x1200), .revision = 0x1200,
     .log = "Node hardware revision: 0x1200", .waited = 0.01},
    {.name = "Silent", .nodeType = 7, .revision = HardwareRevisionNoAnswer, .waited = 0.75},
    {.name = "SilentTitan04WaitsLonger", .nodeType = 9, .revision = HardwareRevisionNoAnswer, .waited = 3.0},
    {.name = "SilentUnknownTypeWaitsLonger", .nodeType = 254, .revision = HardwareRevisionNoAnswer, .waited = 3.0},
    {.name = "ExtendedReplyIsNotTheAnswer", .nodeType = 7, .reply = BuildMsg(950, true, true, 0x0123),
     .revision = HardwareRevisionNoAnswer, .waited = 0.75},
    {.name = "OtherMessageIsNotTheAnswer", .nodeType = 7, .reply = BuildMsg(951, true, false, 0x0123),
     .revision = HardwareRevisionNoAnswer, .waited = 0.75},
};
// clang-format on

class HardwareRevision : public EngineFixture, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(HardwareRevision, AskedOnceAndStored)
{
    const RevisionCase &c = GetParam();
    status.NodeType = std::uint8_t(c.nodeType);
    // The peer answers only a 919, and only when the case has a reply, 0.01 virtual seconds later.
    // This is the 0.01 wait the answering cases expect.
    peer.onMsg = [&](OrbixMsg m) {
        if (MsgCmd(m) == 919 && c.reply)
            peer.sendMsg(*c.reply, 0.01);
    };
    DownloadSession &s = startSession();

    // Elapsed time is read from the virtual clock, so a 3-second silent case costs no real time.
    const double before = host.elapsed();
    EXPECT_EQ(GetHardwareRevision(s, status), c.revision);
    EXPECT_NEAR(host.elapsed() - before, c.waited, 0.02);
    EXPECT_EQ(status.HardwareRevision, c.revision);
    // Exactly one question is sent even when the reply is extended or is message 951, so the query
    // is never retried.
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

    // Because the status already holds 0x0300, the value is returned as is, with no message sent
    // and no log line.
    EXPECT_EQ(GetHardwareRevision(s, status), 0x0300);
    EXPECT_TRUE(peer.received.empty());
    EXPECT_TRUE(sink.log.isEmpty());
}

} // namespace
