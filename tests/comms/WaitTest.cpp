// The one wait of the program: Host::waitUntil with its Deadline, on the virtual clock.
#include "platform/Host.h"
#include "platform/VirtualHost.h"

#include <gtest/gtest.h>

using namespace orbix;

TEST(Wait, EndsByConditionDeadlineOrCancelWhicheverComesFirst)
{
    struct Case {
        const char *name;
        double conditionAt; // a posted event makes the condition true; < 0: never
        double cancelAt;    // < 0: never
        double seconds;
        WaitResult result;
        double took;
    };
    // Each case gets a fresh VirtualHost, so its clock starts at 0 and took is the final
    // host.elapsed(); e.g. a cancel at 0.2 before the condition at 0.8 gives Cancelled after 0.2
    // s, and an event at exactly the deadline still counts as Met.
    const Case cases[] = {
        {"an event meets the condition", 0.3, -1, 1.0, WaitResult::Met, 0.3},
        {"the deadline comes first", 2.0, -1, 1.0, WaitResult::TimedOut, 1.0},
        {"nothing happens", -1, -1, 0.5, WaitResult::TimedOut, 0.5},
        {"the cancel comes first", 0.8, 0.2, 1.0, WaitResult::Cancelled, 0.2},
        {"the condition comes first", 0.2, 0.8, 1.0, WaitResult::Met, 0.2},
        {"a condition met at the deadline counts", 1.0, -1, 1.0, WaitResult::Met, 1.0},
    };
    for (const auto &c : cases) {
        VirtualHost host;
        bool met = false, cancel = false;
        if (c.conditionAt >= 0)
            host.post(c.conditionAt, [&] { met = true; });
        if (c.cancelAt >= 0)
            host.post(c.cancelAt, [&] { cancel = true; });
        // The third argument points at the cancel flag the wait watches alongside the condition
        // and the deadline.
        const WaitResult r = host.waitUntil(
            Deadline::in(host, c.seconds), [&] { return met; }, &cancel);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_NEAR(host.elapsed(), c.took, 1e-3) << c.name;
    }
}

TEST(Wait, ALookWithoutWaitingAndACancelThatWinsOverEverything)
{
    VirtualHost host;
    bool arrived = false;
    host.post(0.0, [&] { arrived = true; }); // pending now: the look pumps it
    // A deadline of zero seconds has passed at once, yet the wait still runs the pending events
    // once and reads the condition a single time, so the clock never moves.
    const Deadline past = Deadline::in(host, 0.0);
    EXPECT_EQ(host.waitUntil(past, [&] { return arrived; }), WaitResult::Met);
    EXPECT_EQ(host.waitUntil(past, [] { return false; }), WaitResult::TimedOut);
    EXPECT_EQ(host.elapsed(), 0.0);

    // The flag is already set before this wait begins.
    bool cancel = true;
    int looked = 0;
    bool pumped = false;
    host.post(0.0, [&] { pumped = true; });
    EXPECT_EQ(host.waitUntil(
                  Deadline::in(host, 5.0), [&] { return ++looked > 0; }, &cancel),
              WaitResult::Cancelled);
    EXPECT_EQ(looked, 0) << "a set flag ends the wait before the condition is read";
    EXPECT_FALSE(pumped) << "nor are events run";
    // pause honours the cancel flag just as waitUntil does, and also returns at once.
    EXPECT_EQ(host.pause(Deadline::in(host, 5.0), &cancel), WaitResult::Cancelled);
    EXPECT_EQ(host.elapsed(), 0.0);

    // Without a flag the pause runs the event posted earlier and lasts the full 0.75 s.
    EXPECT_EQ(host.pause(Deadline::in(host, 0.75)), WaitResult::TimedOut);
    EXPECT_NEAR(host.elapsed(), 0.75, 1e-3);
    EXPECT_TRUE(pumped);
}

TEST(Wait, RecheckSeesConditionsThatChangeWithoutAnEvent)
{
    // A driver's output queue drains without telling anyone: only a recheck sees it.
    for (double recheck : {0.0, 0.1}) {
        VirtualHost host;
        // The fifth argument is the recheck interval: with 0 the condition is read only after
        // events, of which there are none, so the wait reaches the deadline at 1.0; with 0.1 it is
        // read every 0.1 s and is first true at 0.4.
        const WaitResult r = host.waitUntil(
            Deadline::in(host, 1.0), [&] { return host.elapsed() >= 0.35; }, nullptr, recheck);
        EXPECT_EQ(r, WaitResult::Met);
        EXPECT_NEAR(host.elapsed(), recheck > 0 ? 0.4 : 1.0, 1e-3) << recheck;
    }
}

TEST(Wait, DeadlinesOnBothClocksAcrossMidnight)
{
    for (auto clock : {Deadline::Clock::Program, Deadline::Clock::Steady}) {
        const bool program = clock == Deadline::Clock::Program;
        // The clock starts half a second before midnight (86,400 s in a day), so the program's
        // clock wraps to 0 during the second.
        VirtualHost host(86399.5);
        const Deadline d = program ? Deadline::in(host, 1.0) : Deadline::steadyIn(host, 1.0);
        host.advance(0.25);
        EXPECT_FALSE(d.passed(host));
        EXPECT_NEAR(d.remaining(host), 0.75, 1e-2);
        host.advance(0.5); // past midnight: the program's clock reads 0.25
        ASSERT_LT(host.now(), 1.0f);
        // Both deadlines count the second from their start, not from the wrapped clock reading.
        EXPECT_FALSE(d.passed(host)) << (program ? "program" : "steady");
        EXPECT_NEAR(d.remaining(host), 0.25, 1e-2);
        EXPECT_NEAR(d.elapsed(host), 0.75, 1e-2);
        EXPECT_EQ(host.pause(d), WaitResult::TimedOut);
        EXPECT_NEAR(host.elapsed(), 1.0, 1e-2);
        EXPECT_TRUE(d.passed(host));
        EXPECT_EQ(d.remaining(host), 0.0);
    }
}

TEST(Wait, SchedulesCountFromOneStart)
{
    VirtualHost host;
    // A zero-second deadline from now; withSeconds(n) gives a deadline n seconds after the same
    // start, so the 0.3 s of work before each pause does not shift the ticks off 1, 2 and 3.
    const Deadline start = Deadline::since(host.now(), 0.0);
    EXPECT_TRUE(start.passed(host)) << "a period of nothing has passed at once";
    std::vector<double> rang;
    for (int second = 1; second <= 3; ++second) {
        host.advance(0.3); // work between the ticks does not push them back
        EXPECT_EQ(host.pause(start.withSeconds(second)), WaitResult::TimedOut);
        rang.push_back(host.elapsed());
    }
    // The program's clock is a float: at 10 o'clock it moves in steps of 1/256 s.
    ASSERT_EQ(rang.size(), 3u);
    // The 0.004 tolerance is just above one clock step of 1/256 s (about 0.0039 s).
    EXPECT_NEAR(rang[0], 1.0, 0.004);
    EXPECT_NEAR(rang[1], 2.0, 0.004);
    EXPECT_NEAR(rang[2], 3.0, 0.004);
}
