// The sub-millisecond timer under QtHost's waits, on the real event loop: it fires once, not
// after a stop, and at once for a time already past.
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

} // namespace
