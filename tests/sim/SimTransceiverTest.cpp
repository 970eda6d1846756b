// The simulated Serial Transceiver, driven by the program's own handshake code.
#include "SimFixture.h"

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;

namespace {

struct HandshakeCase {
    const char *name;
    TransceiverMode mode;
    int maxBaudCode;
    bool pingAnswered;
    int passthroughCode;
    bool nodeReachable; // a node ping passes after the handshake
};
void PrintTo(const HandshakeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimHandshake : public SimFixture, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(SimHandshake, AnswersAsTheVariantDoes)
{
    const HandshakeCase &c = GetParam();
    Scenario s = builtinWith("live", c.mode);
    s.transceiver.maxBaudCode = c.maxBaudCode;
    start(s);
    EXPECT_EQ(comms.TransceiverPing(), c.pingAnswered);
    std::uint8_t major = 0, minor = 0;
    QDate date;
    EXPECT_EQ(comms.TransceiverGetVersionInfo(major, minor, date), c.pingAnswered);
    if (c.pingAnswered) {
        EXPECT_EQ(major, 2);
        EXPECT_EQ(minor, 1);
        EXPECT_EQ(date, QDate(2004, 6, 15));
    }
    EXPECT_EQ(comms.TransceiverPassthroughInit(), c.passthroughCode);
    EXPECT_EQ(ping(1), c.nodeReachable);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, SimHandshake,
    ::testing::Values(HandshakeCase{"present", TransceiverMode::Present, 2, true, 2, true},
                      HandshakeCase{"slow", TransceiverMode::Present, 1, true, 1, true},
                      HandshakeCase{"refuses", TransceiverMode::RefusesPassthrough, 2, true, 0, false},
                      HandshakeCase{"already", TransceiverMode::AlreadyPassthrough, 2, false, 0, true},
                      HandshakeCase{"absent", TransceiverMode::Absent, 2, false, 0, true}),
    CaseName());

struct ConfirmCase {
    const char *name;
    bool confirmAtNewSpeed;
    bool dropSecondA7;
    int stage;
};
void PrintTo(const ConfirmCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimConfirm : public SimFixture, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(SimConfirm, RaisesTheSpeedAfterTheSecondRequest)
{
    const ConfirmCase &c = GetParam();
    Scenario s = builtin("live");
    s.transceiver.confirmAtNewSpeed = c.confirmAtNewSpeed;
    if (c.dropSecondA7) {
        FaultSpec f;
        f.handshake = 0xA5;
        f.skip = 1;
        f.count = -1;
        s.faults.push_back(f);
    }
    start(s);
    ASSERT_EQ(passthrough(), 2);
    ASSERT_TRUE(ping(2)); // frames pass at 9,600 before the speed is raised
    EXPECT_EQ(comms.TransceiverPassthroughConfirm(2), c.stage);
    if (c.stage == 0) {
        EXPECT_EQ(simulator->transceiverBaud(), 9600);
        return;
    }
    EXPECT_EQ(simulator->transceiverBaud(), 57600);
    EXPECT_EQ(comms.BaudRate(), 57600);
    EXPECT_TRUE(ping(3));
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stages, SimConfirm,
                         ::testing::Values(ConfirmCase{"confirmed", true, false, 2},
                                           ConfirmCase{"noConfirmation", false, false, 1},
                                           ConfirmCase{"noSecondAnswer", true, true, 0}),
                         CaseName());

TEST_F(SimFixture, BytesAtTheWrongSpeedAreLost)
{
    start("live");
    ASSERT_EQ(passthrough(), 2);
    // The transceiver raises its speed; a program that stays at 9,600 is no longer understood.
    QByteArray reply;
    ASSERT_TRUE(comms.TransceiverExchangeByte(0xA5, reply, 1, 0.75f));
    EXPECT_FALSE(ping(1));
    EXPECT_FALSE(simulator->violations().isEmpty());
}

// A download that stopped after the handshake, before the speed was raised, leaves the
// transceiver in passthrough at 9,600. The next download finds it silent to its ping and, as it
// then assumes, goes on at the speed the bootloader accepts. By default the transceiver passes
// that speed on; kept strictly it stays at 9,600 and the node is lost, until its power is
// recycled.
struct LeftCase {
    const char *name;
    bool keepsSpeed;
    bool recycle;   // the power is recycled before the next download
    bool nodeHeard; // the bootloader answers at the raised speed
};
void PrintTo(const LeftCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimLeftInPassthrough : public SimFixture, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(SimLeftInPassthrough, PassesTheNextDownloadsSpeedUnlessKeptStrictly)
{
    const LeftCase &c = GetParam();
    Scenario s = builtin("invalidated");
    s.transceiver.keepsSpeedUntilRecycled = c.keepsSpeed;
    start(s);
    ASSERT_EQ(passthrough(), 2);
    ASSERT_TRUE(ping(99)); // the download stops here
    if (c.recycle)
        simulator->recycleTransceiverPower();

    // The next download.
    const bool answered = comms.TransceiverPing();
    EXPECT_EQ(answered, c.recycle);
    if (answered) {
        ASSERT_EQ(comms.TransceiverPassthroughInit(), 2);
    }
    ASSERT_TRUE(ping(99)) << "frames pass at 9,600 in every case";
    EXPECT_EQ(comms.ExchangeMsg(BuildMsg(909, true, false, 2), NoMsg, -1, 2.0f), BuildMsg(910, true, false, 2));
    if (answered) {
        EXPECT_EQ(comms.TransceiverPassthroughConfirm(2), 2);
    } else {
        host.advance(0.05);
        comms.SetBaudRate(57600); // no transceiver answered: the program follows the node alone
    }
    EXPECT_EQ(comms.BaudRate(), 57600);
    EXPECT_EQ(ping(99), c.nodeHeard);
    EXPECT_EQ(simulator->violations().isEmpty(), c.nodeHeard) << simulator->violations().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, SimLeftInPassthrough,
                         ::testing::Values(LeftCase{"followsTheProgram", false, false, true},
                                           LeftCase{"keepsItsSpeed", true, false, false},
                                           LeftCase{"keepsItsSpeedUntilRecycled", true, true, true},
                                           LeftCase{"recycledAnyway", false, true, true}),
                         CaseName());

// Only a ping between frames, with no bootloader in a download session, is the start of another
// download: the transceiver's own download goes on at its own speed.
TEST_F(SimFixture, APingInsideADownloadSessionLeavesTheSpeedAlone)
{
    start("invalidated");
    ASSERT_EQ(passthrough(), 2);
    ASSERT_EQ(comms.ExchangeMsg(BuildMsg(909, true, false, 2), NoMsg, -1, 2.0f), BuildMsg(910, true, false, 2));
    EXPECT_FALSE(comms.TransceiverPing());
    EXPECT_EQ(simulator->transceiverState(), TransceiverState::Pending);
}

TEST_F(SimFixture, HandshakeBytesAreRecordedInOrder)
{
    start("live");
    passthrough();
    EXPECT_EQ(simulator->handshakeBytes(), QByteArray::fromHex("90a5"));
}

TEST_F(SimFixture, LineRateLimitsAFrameRoundTrip)
{
    start("live");
    device.setLineRateEmulation(true);
    ASSERT_EQ(passthrough(), 2);
    const double before = host.elapsed();
    ASSERT_TRUE(ping(1));
    // Six bytes out and six back at 9,600 baud take at least 12.5 ms.
    EXPECT_GE(host.elapsed() - before, 12 * 10.0 / 9600.0);
}

} // namespace
