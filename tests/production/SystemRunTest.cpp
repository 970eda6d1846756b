// Whole systems programmed in this process, as the window's Download System and orbix-cli
// download-system run them: one look at the network, the plan's order, one whole download per
// node, and what each node ends with. The simulated network runs on a virtual clock.
#include "SystemBench.h"
#include "orbixsim/Wire.h"
#include "support/FileBytes.h"
#include "support/Tables.h"

#include <gtest/gtest.h>

#include <set>

using namespace orbix;
using namespace orbix::test;

namespace {

using Results = std::map<int, NodeResult>;

class SystemRunTest : public ::testing::Test, protected SystemBench {
protected:
    std::string shown() const { return list.lines().join('\n').toStdString(); }
};

TEST_F(SystemRunTest, TheNodeAt99GoesFirstThenTheLiveNodesAndEachHoldsItsFile)
{
    simulate("demo");
    const QString folder = demoFolder();
    RecordingListener heard;
    const SystemRunRecord r = runSystem({folder}, false, false, &heard);

    ASSERT_EQ(r.survey.outcome, SystemSurvey::Looked) << r.survey.reason.toStdString();
    EXPECT_EQ(r.order(), (std::vector<int>{5, 1, 2, 3}));
    EXPECT_EQ(r.plan[0].before(), QStringLiteral("waiting at 99"));
    EXPECT_EQ(r.plan[0].will(), QStringLiteral("download first: waits at 99"));
    EXPECT_EQ(r.plan[1].before(), QStringLiteral("live, OS 6.02"));
    EXPECT_EQ(r.plan[3].before(), QStringLiteral("live, OS 1.15"));
    EXPECT_EQ(r.results(),
              (Results{{1, NodeResult::Done}, {2, NodeResult::Done}, {3, NodeResult::Done}, {5, NodeResult::Done}}))
        << shown();
    EXPECT_EQ(heard.begun, (std::vector<int>{5, 1, 2, 3}));
    EXPECT_EQ(heard.ended, (std::vector<int>{5, 1, 2, 3}));
    ASSERT_FALSE(heard.progress.empty());
    EXPECT_EQ(heard.progress.back(), (std::pair<int, int>{3, 100}));
    for (const NodeRunOutcome &o : r.outcomes) {
        EXPECT_EQ(o.after, QStringLiteral("live, Design 6.2.14"));
        EXPECT_GT(o.seconds, 0.0);
        const int n = o.step.node();
        EXPECT_EQ(simulator->nodeByNumber(n)->downloads, 1) << "node " << n;
        EXPECT_EQ(imageOf(n), regionBytes(o.step.design.file.path, 0)) << "node " << n;
    }
    EXPECT_EQ(simulator->nodeByNumber(5)->mode, sim::NodeMode::Live);
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    // Each node's download is a whole download with its own entry in the log.
    EXPECT_EQ(logLines().count(QStringLiteral("*** ARVENT ORBIX DOWNLOADER v6 LOGFILE ***")), 4);
    EXPECT_EQ(logLines().count(QStringLiteral("*** System plan: Demo, nodes 1, 2, 3, 5 ***")), 1);
}

// The sample vehicle on its scenario: a dozen nodes of six types behind a USB Transceiver at
// 115,200 baud, the Lumen III at node 9 waiting at 99. Nothing asks (the prompts are strict).
TEST_F(SystemRunTest, TheSampleVehicleIsProgrammedWhole)
{
    simulate("vehicle");
    settings.baudRateOption = 3;
    SystemRunRecord r;
    r.designs = CollectSystemDesigns({design("Vehicle")}, QString(), &store->types(), *runSink);
    SystemRunSetup s = setup();
    s.portType = -1; // a USB Transceiver
    system = std::make_unique<SystemRun>(s);
    r.survey = system->look(r.designs);
    r.plan = OrderSystemPlan(r.designs, r.survey);
    r.outcomes = system->run(r.plan);
    EXPECT_EQ(r.order(), (std::vector<int>{9, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12}));
    ASSERT_EQ(r.outcomes.size(), 12u);
    for (const NodeRunOutcome &o : r.outcomes) {
        EXPECT_EQ(o.result, NodeResult::Done) << "node " << o.step.node() << "\n" << shown();
        EXPECT_EQ(imageOf(o.step.node()), regionBytes(o.step.design.file.path, 0)) << "node " << o.step.node();
        ASSERT_TRUE(o.download);
        EXPECT_EQ(o.download->baudCode, 3) << "node " << o.step.node();
    }
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

// The bootloader protocol has no way to ask a node what Design it holds, so a second run
// programs every node again; node 5 is live by now and takes its place in node order.
TEST_F(SystemRunTest, ASecondRunProgramsEveryNodeAgainInNodeOrder)
{
    simulate("demo");
    const QString folder = demoFolder();
    runSystem({folder});
    const SystemRunRecord again = runSystem({folder});
    EXPECT_EQ(again.order(), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(again.plan[3].before(), QStringLiteral("live, OS 4.03"));
    for (const NodeRunOutcome &o : again.outcomes) {
        EXPECT_EQ(o.result, NodeResult::Done) << shown();
        EXPECT_EQ(simulator->nodeByNumber(o.step.node())->downloads, 2);
    }
}

// A Design with nothing to send is what the node calls "already updated with this file".
TEST_F(SystemRunTest, ADesignWithNothingToSendIsAlreadyUpToDate)
{
    simulate("live");
    mkfile::Spec empty = sample("Demo_Node 2.bin");
    empty.regions = {mkfile::Region::inPhase(3, 0, 0)};
    const QString folder =
        writeFolder(QStringLiteral("Demo"), {{QStringLiteral("Demo_Node 1.bin"), sample("Demo_Node 1.bin")},
                                             {QStringLiteral("Demo_Node 2.bin"), empty}});
    const SystemRunRecord r = runSystem({folder});
    EXPECT_EQ(r.results(), (Results{{1, NodeResult::Done}, {2, NodeResult::AlreadyUpToDate}})) << shown();
    EXPECT_EQ(r.of(2).after, QStringLiteral("live, Design 6.2.14"));
    EXPECT_EQ(simulator->nodeByNumber(2)->downloads, 0);
}

// Node 3 of four live nodes does not let itself be mounted.
struct RefusalCase {
    const char *name;
    bool keepGoing;
    Results results;
    int node4Downloads;
};
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SystemRunRefusal : public SystemRunTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SystemRunRefusal, AFailedNodeStopsTheRunUnlessToldToGoOn)
{
    const RefusalCase &c = GetParam();
    sim::Scenario s = *sim::builtinScenario(QStringLiteral("live"));
    sim::NodeSpec four = s.nodes[1]; // a second Compact 16
    four.number = 4;
    s.nodes.push_back(four);
    for (sim::NodeSpec &n : s.nodes)
        if (n.number == 3)
            n.refusesMount = true;
    simulate(s);
    const QString folder =
        writeFolder(QStringLiteral("Demo"), {{QStringLiteral("Demo_Node 1.bin"), sample("Demo_Node 1.bin")},
                                             {QStringLiteral("Demo_Node 2.bin"), sample("Demo_Node 2.bin")},
                                             {QStringLiteral("Demo_Node 3.bin"), sample("Demo_Node 3.bin")},
                                             {QStringLiteral("Demo_Node 4.bin"), renumbered("Demo_Node 2.bin", 4)}});
    prompts.strict = false; // node 3's failure is explained in a box
    const SystemRunRecord r = runSystem({folder}, c.keepGoing);

    EXPECT_EQ(r.order(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(r.results(), c.results) << shown();
    const NodeRunOutcome &three = r.of(3);
    ASSERT_TRUE(three.download);
    EXPECT_NE(three.download->status.ErrorCode, 0);
    EXPECT_FALSE(three.reason.isEmpty());
    EXPECT_FALSE(three.reason.contains(QLatin1Char('\n')));
    EXPECT_EQ(three.after, QStringLiteral("live, OS 1.15")) << "refused before the node took the download";
    EXPECT_EQ(simulator->nodeByNumber(4)->downloads, c.node4Downloads);
    if (!c.keepGoing) {
        EXPECT_EQ(r.of(4).reason, QStringLiteral("the run stopped when node 3 failed"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SystemRunRefusal,
    ::testing::Values(
        RefusalCase{"Stops",
                    false,
                    {{1, NodeResult::Done}, {2, NodeResult::Done}, {3, NodeResult::Failed}, {4, NodeResult::Skipped}},
                    0},
        RefusalCase{"KeepsGoing",
                    true,
                    {{1, NodeResult::Done}, {2, NodeResult::Done}, {3, NodeResult::Failed}, {4, NodeResult::Done}},
                    1}),
    CaseName());

TEST_F(SystemRunTest, ANodeThatIsNeitherLiveNorWaitingIsNotFound)
{
    simulate("demo");
    demoFolder();
    const QString folder =
        writeFolder(QStringLiteral("Demo"), {{QStringLiteral("Demo_Node 7.bin"), renumbered("Demo_Node 3.bin", 7)}});
    const SystemRunRecord r = runSystem({folder});
    EXPECT_EQ(r.order(), (std::vector<int>{5, 1, 2, 3, 7}));
    EXPECT_EQ(r.plan.back().will(), QStringLiteral("skip: not found"));
    EXPECT_EQ(r.results(), (Results{{1, NodeResult::Done},
                                    {2, NodeResult::Done},
                                    {3, NodeResult::Done},
                                    {5, NodeResult::Done},
                                    {7, NodeResult::NotFound}}))
        << shown();
    EXPECT_EQ(r.of(7).step.before(), QStringLiteral("absent"));
}

// The look pings, asks versions and types, and nothing else: no node is jumped, mounted or
// spoken to by a bootloader command.
TEST_F(SystemRunTest, TheLookOnlyPingsAndAsks)
{
    simulate("demo");
    demoFolder();
    const QString folder =
        writeFolder(QStringLiteral("Demo"), {{QStringLiteral("Demo_Node 7.bin"), renumbered("Demo_Node 3.bin", 7)}});
    const SystemRunRecord r = runSystem({folder}, false, true);
    ASSERT_EQ(r.survey.outcome, SystemSurvey::Looked);
    EXPECT_EQ(r.survey.typeAt99, 7);
    EXPECT_EQ(r.survey.waitingNode, 5);

    const std::set<int> asked{sim::net::Ping, sim::net::OsVersion, sim::net::TypeQuery, sim::net::OldTypeQuery};
    std::set<int> heard;
    for (const sim::Message m : simulator->messagesReceived())
        heard.insert(sim::messageView(m).number);
    for (int number : heard)
        EXPECT_TRUE(asked.count(number)) << "the look sent message " << number;
    EXPECT_TRUE(heard.count(sim::net::Ping));
    for (int i = 0; i < simulator->nodeCount(); ++i) {
        const sim::NodeState &n = simulator->node(i);
        EXPECT_EQ(n.downloads, 0);
        EXPECT_FALSE(n.mounted);
        EXPECT_EQ(n.mode, n.number == 5 ? sim::NodeMode::Bootloader : sim::NodeMode::Live) << "node " << n.number;
    }
}

// Esc twice while node 1 (the second of four) is searched for: that download is cancelled as
// the window cancels one, and the nodes after it are not begun.
TEST_F(SystemRunTest, EscTwiceCancelsTheRunningNodeAndSkipsTheRest)
{
    simulate("demo");
    const QString folder = demoFolder();
    RecordingListener heard;
    int current = -1;
    heard.onBegin = [&current](int index, const PlanStep &) { current = index; };
    sink.onMessage = [this, &current](const QString &text) {
        if (current == 1 && text == QLatin1String("Listening for a live ORBIX 2000 System...")) {
            system->Escape();
            system->Escape();
        }
    };
    const SystemRunRecord r = runSystem({folder}, true, false, &heard);
    EXPECT_EQ(
        r.results(),
        (Results{
            {5, NodeResult::Done}, {1, NodeResult::Cancelled}, {2, NodeResult::Skipped}, {3, NodeResult::Skipped}}))
        << shown();
    EXPECT_EQ(r.of(1).reason, QStringLiteral("cancelled by the user"));
    EXPECT_EQ(r.of(2).reason, QStringLiteral("the run was cancelled at node 1"));
    EXPECT_EQ(heard.begun, (std::vector<int>{5, 1}));
    EXPECT_TRUE(list.lines().contains(QStringLiteral("** Download cancelled by user **")));
    EXPECT_EQ(simulator->nodeByNumber(1)->downloads, 0);
}

// While the node at 99 still waits, no live node can be downloaded: with --keep-going too, the
// live nodes are skipped rather than refused one by one.
TEST_F(SystemRunTest, ANodeStillWaitingAt99HoldsBackTheLiveNodes)
{
    sim::Scenario s = *sim::builtinScenario(QStringLiteral("demo"));
    for (sim::NodeSpec &n : s.nodes)
        if (n.number == 5)
            n.refusedRegions = {QStringLiteral("3.0")};
    simulate(s);
    prompts.strict = false;
    const SystemRunRecord r = runSystem({demoFolder()}, true);
    EXPECT_EQ(
        r.results(),
        (Results{
            {5, NodeResult::Failed}, {1, NodeResult::Skipped}, {2, NodeResult::Skipped}, {3, NodeResult::Skipped}}))
        << shown();
    EXPECT_EQ(r.of(1).reason,
              QStringLiteral("node 5 still waits at 99: no live node can be downloaded while it waits"));
    for (int n : {1, 2, 3})
        EXPECT_EQ(simulator->nodeByNumber(n)->downloads, 0);
}

// Two nodes of the plan that are not live could be the one at 99: nothing is downloaded.
TEST_F(SystemRunTest, ANodeAt99ThePlanCannotPlaceBlocksTheRun)
{
    simulate("demo");
    demoFolder();
    const QString folder =
        writeFolder(QStringLiteral("Demo"), {{QStringLiteral("Demo_Node 6.bin"), renumbered("Cab_Node 5.bin", 6)}});
    const SystemRunRecord r = runSystem({folder});
    EXPECT_EQ(r.survey.waitingNode, 0);
    EXPECT_EQ(r.survey.blocked,
              QStringLiteral("A node of type Lumen III waits at 99 and the plan cannot tell which of nodes 5, 6 it is; "
                             "download it on its own first"));
    for (const NodeRunOutcome &o : r.outcomes) {
        EXPECT_EQ(o.result, NodeResult::Skipped);
        EXPECT_EQ(o.reason, r.survey.blocked);
    }
    for (int i = 0; i < simulator->nodeCount(); ++i)
        EXPECT_EQ(simulator->node(i).downloads, 0);
}

} // namespace
