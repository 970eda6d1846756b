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

// Left in passthrough at 9,600 by a download that stopped before raising the speed, the
// transceiver is silent to the handshake; recycling its power brings it back.
TEST_F(SimFixture, RecycledPowerEndsThePassthrough)
{
    start("live");
    ASSERT_EQ(passthrough(), 2);
    EXPECT_FALSE(comms.TransceiverPing()) << "the ping byte is passed on to the network";
    simulator->recycleTransceiverPower();
    EXPECT_EQ(simulator->transceiverState(), TransceiverState::Command);
    EXPECT_TRUE(comms.TransceiverPing());
    EXPECT_EQ(passthrough(), 2);
    EXPECT_TRUE(ping(1));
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
