// The live nodes fall silent when a download to an invalidated node begins, and speak again
// once the bootloader's download session is over.
#include "SimFixture.h"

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

} // namespace
