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

// Each row gives the replies the scripted node sends to the command, the reply command and
// sub-field ExchangeBootloaderCmd is told to wait for, the data it is handed, and the status and
// data it must give back.
struct ExchangeCase {
    const char *name;
    // What the node sends back, in order, each after its delay (seconds after the command).
    std::vector<std::pair<OrbixMsg, double>> replies = {};
    // Every row waits for BootloaderAcknowledge. Sub-field 1 is used in all rows except
    // ExpectedReplyOtherThanAcknowledge, which uses 0.
    int replyCommand = 0, replySubField = 0;
    // This is the data the caller expects. Where the row accepts any data it is -1, and the
    // reply's data comes back in its place.
    std::int32_t dataIn = 0;
    // The status is a bootstatus class, ORed with the reply's data when a reply was judged; for
    // example, RefusalCarriesItsReason gives Refused | 7.
    BootloaderStatus status = 0;
    std::int32_t dataOut = 0;
    // A reply that is no answer stays in the inbox for later searches.
    std::optional<OrbixMsg> leftInInbox = {};
};

void PrintTo(const ExchangeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Every ack is Extended and uses command 241. The rows send 240 as a refusal, and 243 is treated
// as some other command.
OrbixMsg ack(int sub, int data)
{
    return BuildCommandMsg(241, sub, true, data);
}

// clang-format off
const ExchangeCase exchangeCases[] = {
    {.name = "AcknowledgedAsExpected", .replies = {{ack(1, 0x0305), 0.002}}, .replyCommand = BootloaderAcknowledge,
     .replySubField = 1, .dataIn = 0x0305, .status = bootstatus::Ok, .dataOut = 0x0305},
    {.name = "AnyDataIsAcceptedAndReturned", .replies = {{ack(1, 0x1234), 0.002}},
     .replyCommand = BootloaderAcknowledge, .replySubField = 1, .dataIn = -1, .status = bootstatus::Ok,
     .dataOut = 0x1234},
    {.name = "RefusalCarriesItsReason", .replies = {{BuildCommandMsg(240, 1, true, 7), 0.002}},
     .replyCommand = BootloaderAcknowledge, .replySubField = 1, .dataIn = -1, .status = bootstatus::Refused | 7,
     .dataOut = 7},
    {.name = "RefusalOfAnySubField", .replies = {{BuildCommandMsg(240, 5, true, 0x6000), 0.002}},
     .replyCommand = BootloaderAcknowledge, .replySubField = 1, .dataIn = 4, .status = bootstatus::Refused | 0x6000,
     .dataOut = 0x6000},
    {.name = "AcknowledgedWithAnotherSubField", .replies = {{ack(2, 5), 0.002}}, .replyCommand = BootloaderAcknowledge,
     .replySubField = 1, .dataIn = 5, .status = bootstatus::WrongSubField | 5, .dataOut = 5},
    {.name = "AcknowledgedWithOtherData", .replies = {{ack(1, 9), 0.002}}, .replyCommand = BootloaderAcknowledge,
     .replySubField = 1, .dataIn = 8, .status = bootstatus::Unexpected | 9, .dataOut = 9},
    {.name = "AnotherCommand", .replies = {{BuildCommandMsg(243, 1, true, 4), 0.002}},
     .replyCommand = BootloaderAcknowledge, .replySubField = 1, .dataIn = -1, .status = bootstatus::Unexpected | 4,
     .dataOut = 4},
    {.name = "ExpectedReplyOtherThanAcknowledge", .replies = {{ack(0, 12345), 0.002}},
     .replyCommand = BootloaderAcknowledge, .replySubField = 0, .dataIn = 12345, .status = bootstatus::Ok,
     .dataOut = 12345},
    {.name = "NoAnswer", .replyCommand = BootloaderAcknowledge, .replySubField = 1, .dataIn = 3,
     .status = bootstatus::NoReply, .dataOut = 3},
    {.name = "WithoutExtendedIsNoAnswer", .replies = {{BuildCommandMsg(241, 1, false, 3), 0.002}},
     .replyCommand = BootloaderAcknowledge, .replySubField = 1, .dataIn = 3, .status = bootstatus::NoReply,
     .dataOut = 3, .leftInInbox = BuildCommandMsg(241, 1, false, 3)},
    {.name = "AnswerAfterANetworkMessage", .replies = {{BuildMsg(902, true, false, 4), 0.002}, {ack(1, 3), 0.004}},
     .replyCommand = BootloaderAcknowledge, .replySubField = 1, .dataIn = 3, .status = bootstatus::Ok, .dataOut = 3,
     .leftInInbox = BuildMsg(902, true, false, 4)},
    {.name = "AnswerJustInTime", .replies = {{ack(1, 3), 0.99}}, .replyCommand = BootloaderAcknowledge,
     .replySubField = 1, .dataIn = 3, .status = bootstatus::Ok, .dataOut = 3},
    {.name = "AnswerTooLate", .replies = {{ack(1, 3), 1.02}}, .replyCommand = BootloaderAcknowledge,
     .replySubField = 1, .dataIn = 3, .status = bootstatus::NoReply, .dataOut = 3},
};
// clang-format on

class ExchangeBootloaderCmdTest : public ScriptedLine, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeBootloaderCmdTest, JudgesTheFirstExtendedReply)
{
    const ExchangeCase &c = GetParam();
    // The peer answers only a message equal to this command. Anything else sent during the
    // exchange gets no replies, and the size check at 638 would catch it.
    const OrbixMsg command = BuildCommandMsg(247, 1, false, 3);
    // All replies are queued at once, each with its own delay from the moment the command arrives.
    peer.onMsg = [&](OrbixMsg m) {
        if (m == command)
            for (const auto &[reply, delay] : c.replies)
                peer.sendMsg(reply, delay);
    };
    std::int32_t data = c.dataIn;
    const double before = host.elapsed();
    // For AcknowledgedWithOtherData, the caller expects 8 and ack(1, 9) arrives, so the status is
    // Unexpected | 9 and data becomes 9.
    EXPECT_EQ(ExchangeBootloaderCmd(comms, command, c.replyCommand, c.replySubField, data), c.status);
    EXPECT_EQ(data, c.dataOut);
    // Exactly one message goes out, so no case retries the command.
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0], command);
    if (c.status == bootstatus::NoReply) {
        // NoReply comes after one second of waiting: a reply at 0.99 s still counts, while one at
        // 1.02 s does not.
        EXPECT_NEAR(host.elapsed() - before, 1.0, 0.01);
    }
    // A reply that was not taken as the answer, such as one without Extended or network message
    // 902, must still be found in the inbox at once.
    if (c.leftInInbox) {
        EXPECT_EQ(comms.GetMsg(*c.leftInInbox, 0), *c.leftInInbox);
    } else {
        // In every other case, the exchange must leave the inbox with nothing in it.
        EXPECT_EQ(comms.GetMsg(NoMsg, -1), NoMsg);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ExchangeBootloaderCmdTest, ::testing::ValuesIn(exchangeCases), CaseName());

// The status word keeps the class above the low 16 bits and the data in them: 0x10007 splits into
// Refused and 7, and 0x5FFFF into Unexpected and 0xFFFF.
TEST(BootloaderStatusWord, SplitsIntoClassAndData)
{
    EXPECT_EQ(bootstatus::ClassOf(0x10007), bootstatus::Refused);
    EXPECT_EQ(bootstatus::DataOf(0x10007), 7);
    EXPECT_EQ(bootstatus::ClassOf(0x5FFFF), bootstatus::Unexpected);
    EXPECT_EQ(bootstatus::DataOf(0x5FFFF), 0xFFFF);
}

TEST_F(ScriptedLine, BootloaderCommandWithoutTransportRaises)
{
    // With no transport, the exchange throws instead of returning a status. Both the error number
    // and its text are checked.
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
