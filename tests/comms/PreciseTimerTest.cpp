// The sub-millisecond timer under QtHost's waits, on the real event loop: it fires once, not
// after a stop, and at once for a time already past; and what QtHost::post hands out dies with it.
#include "platform/PreciseTimer.h"
#include "platform/QtHost.h"
#include "support/QtTestMain.h"

#include <gtest/gtest.h>

using namespace orbix;

namespace {

TEST(PreciseTimer, FiresOnceNotAfterAStopAndAtOnceForATimePast)
{
    test::ensureQtApp();
    QtHost host;
    int fired = 0;
    PreciseTimer timer([&] { ++fired; });

    timer.startIn(0.002);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(host.waitUntil(Deadline::steadyIn(host, 2.0), [&] { return fired > 0; }), WaitResult::Met);
    host.pause(Deadline::steadyIn(host, 0.02));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());

    timer.startIn(0.005);
    timer.stop();
    host.pause(Deadline::steadyIn(host, 0.03));
    EXPECT_EQ(fired, 1);

    timer.startAt(PreciseTimer::now() - 1.0);
    EXPECT_EQ(host.waitUntil(Deadline::steadyIn(host, 2.0), [&] { return fired > 1; }), WaitResult::Met);
    EXPECT_EQ(fired, 2);
}

// A posted callback runs on the host's loop; one still waiting when its host goes away never
// runs (it would reach objects that died with the host).
TEST(QtHostPost, RunsOnTheLoopAndNeverAfterTheHost)
{
    test::ensureQtApp();
    int ran = 0;
    {
        QtHost host;
        host.post(0.0, [&] { ++ran; });
        host.post(0.05, [&] { ran += 10; });
        EXPECT_EQ(host.waitUntil(Deadline::steadyIn(host, 2.0), [&] { return ran > 0; }), WaitResult::Met);
        EXPECT_EQ(ran, 1);
    }
    QtHost later;
    later.pause(Deadline::steadyIn(later, 0.15));
    EXPECT_EQ(ran, 1);
}

} // namespace
