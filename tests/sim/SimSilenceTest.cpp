// The live nodes fall silent when a download to 99 begins, and speak again once it is over.
#include "SimFixture.h"

#include <functional>

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;

namespace {

TEST_F(SimFixture, JumpFor99SilencesTheLiveNodesUntilTheSessionEnds)
{
    start("demo");
    ASSERT_EQ(passthrough(), 2);
    ASSERT_TRUE(ping(1));

    comms.BuildAndSendMsg(912, false, false, 99);

    EXPECT_FALSE(ping(1));
    EXPECT_FALSE(ping(2));
    EXPECT_TRUE(ping(99));
    EXPECT_TRUE(simulator->networkSilenced());

    // A download session begins at 9,600 baud and is cancelled.
    EXPECT_EQ(comms.ExchangeMsg(BuildMsg(908, true, false, 0), MsgPattern::number(910), 1.0f),
              BuildMsg(910, true, false, 1));
    EXPECT_EQ(command(250, 7, 0), BuildCommandMsg(241, 7, true, 0));
    host.advance(0.1);

    EXPECT_FALSE(simulator->networkSilenced());
    EXPECT_TRUE(ping(1));
}

TEST_F(SimFixture, JumpOfALiveNodeLeavesTheOthersTalking)
{
    start("live");
    ASSERT_EQ(passthrough(), 2);

    comms.BuildAndSendMsg(912, false, false, 1);

    EXPECT_FALSE(simulator->networkSilenced());
    EXPECT_TRUE(ping(2));
}

// A download to 99 that stops without telling the node: the program silenced the live network
// (mount of 99, then the jump for 99) and went no further. By default the live nodes take the
// download as over when the node at 99 is released or nothing reaches it for ten seconds;
// kept strictly, only the end of a bootloader's download session counts.
class SimSilence;
struct SilenceCase {
    const char *name;
    bool strict;
    std::function<void(SimSilence &)> then;
    bool speakAgain;
};
void PrintTo(const SilenceCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimSilence : public SimFixture, public ::testing::WithParamInterface<SilenceCase> {
public:
    using SimFixture::comms;
    using SimFixture::host;
};

TEST_P(SimSilence, LiveNodesSpeakAgainWhenTheDownloadTo99IsOver)
{
    const SilenceCase &c = GetParam();
    Scenario s = builtinWith("demo", TransceiverMode::Absent);
    s.silentUntilDownloadEnds = c.strict;
    start(s);
    ASSERT_TRUE(mount(99));
    comms.BuildAndSendMsg(912, false, false, 99);
    ASSERT_TRUE(simulator->liveNodesQuiet());

    c.then(*this);

    EXPECT_EQ(simulator->liveNodesQuiet(), !c.speakAgain);
    EXPECT_EQ(ping(1), c.speakAgain);
    EXPECT_TRUE(ping(99)) << "the bootloader itself still answers";
}

const auto quietFor = [](double seconds) { return [seconds](SimSilence &f) { f.host.advance(seconds); }; };

// Something for the node at 99 every 6 s for 24 s, then a pause of `pause` seconds.
const auto talkTo99ThenPause = [](double pause) {
    return [pause](SimSilence &f) {
        for (int i = 0; i < 4; ++i) {
            f.host.advance(6.0);
            std::uint8_t major = 0, minor = 0;
            EXPECT_TRUE(f.comms.GetOSVersion(99, major, minor, 1, 1.0f));
        }
        f.host.advance(pause);
    };
};

const auto release = [](SimSilence &f) { f.comms.BuildAndSendMsg(905, false, false, 99); };

// A download session that waits 30 s in the middle (the user thinks over a question).
const auto longQuestionInASession = [](SimSilence &f) {
    EXPECT_EQ(f.comms.ExchangeMsg(BuildMsg(908, true, false, 0), MsgPattern::number(910), 1.0f),
              BuildMsg(910, true, false, 1));
    f.host.advance(30.0);
};

const auto cancelTheSession = [](SimSilence &f) {
    longQuestionInASession(f);
    EXPECT_NE(f.comms.ExchangeMsg(BuildCommandMsg(250, 7, false, 0xFFFF), 0x40000, 0x3FFBFFFF, 1.0f), NoMsg);
    f.host.advance(0.1);
};

INSTANTIATE_TEST_SUITE_P(
    Models, SimSilence,
    ::testing::Values(SilenceCase{"quietTenSeconds", false, quietFor(10.5), true},
                      SilenceCase{"quietNineSeconds", false, quietFor(9.5), false},
                      SilenceCase{"quietTenSecondsKeptStrictly", true, quietFor(10.5), false},
                      SilenceCase{"talkedToThenQuietNineSeconds", false, talkTo99ThenPause(9.5), false},
                      SilenceCase{"talkedToThenQuietTenSeconds", false, talkTo99ThenPause(10.5), true},
                      SilenceCase{"released", false, release, true},
                      SilenceCase{"releasedKeptStrictly", true, release, false},
                      SilenceCase{"longQuestionInASession", false, longQuestionInASession, false},
                      SilenceCase{"sessionCancelled", false, cancelTheSession, true},
                      SilenceCase{"sessionCancelledKeptStrictly", true, cancelTheSession, true},
                      SilenceCase{"longQuestionInASessionKeptStrictly", true, longQuestionInASession, false}),
    CaseName());

} // namespace
