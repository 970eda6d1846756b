// The bootloader command exchange: one command out, the first reply with the Extended flag
// within a second judged against what the caller expects.
#include "ScriptedLine.h"
#include "support/Tables.h"

#include "engine/BootloaderCmd.h"
#include "platform/CommsError.h"

#include <optional>

using namespace orbix;
using namespace orbix::test;

namespace {

struct ExchangeCase {
    const char *name;
    // What the node sends back, in order, each after its delay (seconds after the command).
    std::vector<std::pair<OrbixMsg, double>> replies;
    int replyCommand, replySubField;
    std::int32_t dataIn;
    BootloaderStatus status;
    std::int32_t dataOut;
    // A reply that is no answer stays in the inbox for later searches.
    std::optional<OrbixMsg> leftInInbox;
};

void PrintTo(const ExchangeCase &c, std::ostream *os)
{
    *os << c.name;
}

OrbixMsg ack(int sub, int data)
{
    return BuildCommandMsg(241, sub, true, data);
}

const ExchangeCase exchangeCases[] = {
    {"AcknowledgedAsExpected", {{ack(1, 0x0305), 0.002}}, 241, 1, 0x0305, 0, 0x0305, {}},
    {"AnyDataIsAcceptedAndReturned", {{ack(1, 0x1234), 0.002}}, 241, 1, -1, 0, 0x1234, {}},
    {"RefusalCarriesItsReason", {{BuildCommandMsg(240, 1, true, 7), 0.002}}, 241, 1, -1, 0x10007, 7, {}},
    {"RefusalOfAnySubField", {{BuildCommandMsg(240, 5, true, 0x6000), 0.002}}, 241, 1, 4, 0x16000, 0x6000, {}},
    {"AcknowledgedWithAnotherSubField", {{ack(2, 5), 0.002}}, 241, 1, 5, 0x30005, 5, {}},
    {"AcknowledgedWithOtherData", {{ack(1, 9), 0.002}}, 241, 1, 8, 0x50009, 9, {}},
    {"AnotherCommand", {{BuildCommandMsg(243, 1, true, 4), 0.002}}, 241, 1, -1, 0x50004, 4, {}},
    {"ExpectedReplyOtherThanAcknowledge", {{ack(0, 12345), 0.002}}, 241, 0, 12345, 0, 12345, {}},
    {"NoAnswer", {}, 241, 1, 3, 0x20000, 3, {}},
    {"WithoutExtendedIsNoAnswer",
     {{BuildCommandMsg(241, 1, false, 3), 0.002}},
     241,
     1,
     3,
     0x20000,
     3,
     BuildCommandMsg(241, 1, false, 3)},
    {"AnswerAfterANetworkMessage",
     {{BuildMsg(902, true, false, 4), 0.002}, {ack(1, 3), 0.004}},
     241,
     1,
     3,
     0,
     3,
     BuildMsg(902, true, false, 4)},
    {"AnswerJustInTime", {{ack(1, 3), 0.99}}, 241, 1, 3, 0, 3, {}},
    {"AnswerTooLate", {{ack(1, 3), 1.02}}, 241, 1, 3, 0x20000, 3, {}},
};

class ExchangeBootloaderCmdTest : public ScriptedLine, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeBootloaderCmdTest, JudgesTheFirstExtendedReply)
{
    const ExchangeCase &c = GetParam();
    const OrbixMsg command = BuildCommandMsg(247, 1, false, 3);
    peer.onMsg = [&](OrbixMsg m) {
        if (m == command)
            for (const auto &[reply, delay] : c.replies)
                peer.sendMsg(reply, delay);
    };
    std::int32_t data = c.dataIn;
    const double before = host.elapsed();
    EXPECT_EQ(ExchangeBootloaderCmd(comms, command, c.replyCommand, c.replySubField, data), c.status);
    EXPECT_EQ(data, c.dataOut);
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0], command);
    if (c.status == bootstatus::NoReply) {
        EXPECT_NEAR(host.elapsed() - before, 1.0, 0.01);
    }
    if (c.leftInInbox) {
        EXPECT_EQ(comms.GetMsg(*c.leftInInbox, 0), *c.leftInInbox);
    } else {
        EXPECT_EQ(comms.GetMsg(NoMsg, -1), NoMsg);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ExchangeBootloaderCmdTest, ::testing::ValuesIn(exchangeCases), CaseName());

TEST(BootloaderStatusWord, SplitsIntoClassAndData)
{
    EXPECT_EQ(bootstatus::ClassOf(0x10007), bootstatus::Refused);
    EXPECT_EQ(bootstatus::DataOf(0x10007), 7);
    EXPECT_EQ(bootstatus::ClassOf(0x5FFFF), bootstatus::Unexpected);
    EXPECT_EQ(bootstatus::DataOf(0x5FFFF), 0xFFFF);
}

TEST_F(ScriptedLine, BootloaderCommandWithoutTransportRaises)
{
    comms.SetTargetPort(TransportNone);
    std::int32_t data = -1;
    try {
        ExchangeBootloaderCmd(comms, BuildCommandMsg(241, 7, false, 17828), 241, 7, data);
        FAIL() << "no error raised";
    } catch (const CommsError &e) {
        EXPECT_EQ(e.number(), err::NoTransceiver);
        EXPECT_EQ(e.description(), QStringLiteral("ORBIX Message could not be sent"));
    }
}

} // namespace
