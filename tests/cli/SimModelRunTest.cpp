// Whole downloads through DownloadRun, one after another on one simulated network: what a
// download leaves behind (a transceiver in passthrough, a silenced network, a bootloader asked
// about its clock) decides whether the next one works. Each stricter model of the hardware is a
// scenario option; the program's failure against it is pinned here too.
#include "engine/DownloadRun.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "support/RunBench.h"
#include "support/Tables.h"

#include <gtest/gtest.h>

using namespace orbix;
using namespace orbix::test;

namespace {

// The sample files and one simulated network; downloads follow each other as the user starts
// them, each with its own DownloadRun, as the window and orbix-cli do.
class SimModelRun : public ::testing::Test, protected RunBench {
protected:
    SimModelRun() { prompts.strict = false; } // a failure's explanation box is answered with OK

    // A download of one of the sample files to that node, as Download pressed in the window.
    DownloadResult download(const char *file, int target)
    {
        select(file);
        const DownloadResult result = RunBench::download(target);
        host.advance(2.0); // a node that took the download finishes programming and restarts
        return result;
    }

    // The message list of the last download, from its "Begin Download..." on.
    QStringList lastLines() const
    {
        const QStringList &all = list.lines();
        return all.mid(all.lastIndexOf(QStringLiteral("Begin Download...")));
    }
    std::string shown() const { return lastLines().join(QLatin1Char('\n')).toStdString(); }
};

// The README's warning: on `demo`, Demo_Node 1 first is refused after the transceiver's handshake
// (node 5 still waits at 99). The transceiver stays in passthrough at 9,600; the next download
// finds it silent to its ping, goes on as if it passes any speed and raises the speed with the
// bootloader alone.
struct AfterRefusalCase {
    const char *name;
    bool keepsSpeed;
    DownloadOutcome cab; // Cab_Node 5 next
    const char *cabLine; // a line it shows
    bool demoAfterwards; // Demo_Node 1 is then downloaded
};
void PrintTo(const AfterRefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimModelAfterRefusal : public SimModelRun, public ::testing::WithParamInterface<AfterRefusalCase> {};

TEST_P(SimModelAfterRefusal, TheNextDownloadsFindTheTransceiverInPassthrough)
{
    const AfterRefusalCase &c = GetParam();
    sim::Scenario s = *sim::builtinScenario(QStringLiteral("demo"));
    s.transceiver.keepsSpeedUntilRecycled = c.keepsSpeed;
    simulate(s);

    const DownloadResult refused = download("Demo_Node 1.bin", 1);
    ASSERT_EQ(refused.outcome, DownloadOutcome::Failed) << shown();
    EXPECT_EQ(refused.status.ErrorCode, 13);
    EXPECT_TRUE(lastLines().contains(
        QStringLiteral("Network communication has been established and the Serial Transceiver has been initialized.")));

    const DownloadResult cab = download("Cab_Node 5.bin", 5);
    EXPECT_EQ(cab.outcome, c.cab) << shown();
    EXPECT_TRUE(lastLines().contains(
        QStringLiteral("The download will try to continue assuming the Transceiver's power has not been recycled.")))
        << shown();
    EXPECT_TRUE(lastLines().contains(QString::fromLatin1(c.cabLine))) << shown();
    if (!c.demoAfterwards)
        return;
    EXPECT_EQ(simulator->nodeByNumber(5)->mode, sim::NodeMode::Live);
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));

    EXPECT_EQ(download("Demo_Node 1.bin", 1).outcome, DownloadOutcome::Done) << shown();
    EXPECT_EQ(simulator->nodeByNumber(1)->downloads, 1);
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, SimModelAfterRefusal,
                         ::testing::Values(AfterRefusalCase{"passesAnySpeed", false, DownloadOutcome::Done, "Done.",
                                                            true},
                                           AfterRefusalCase{"keepsItsSpeedUntilRecycled", true, DownloadOutcome::Failed,
                                                            "Communication with bootloader has been lost.", false}),
                         CaseName());

// Cab_Node 5 on `demo` silences the live network (node 5 waits at 99, nodes 1-3 are live), and the
// user cancels with Esc before the bootloader takes the download. A while later Demo_Node 1 is
// tried: by default the live nodes speak again and the program explains the refusal as it should
// (an invalidated node beside a live system); kept silent until a download ends, the network
// seems dead and the program blames the node type. Either way Cab_Node 5, then Demo_Node 1 work.
struct AfterSilenceCase {
    const char *name;
    bool silentUntilDownloadEnds;
    int errorCode;
    const char *heard;   // what the network search says
    const char *refusal; // the refusal's line
};
void PrintTo(const AfterSilenceCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimModelAfterSilence : public SimModelRun, public ::testing::WithParamInterface<AfterSilenceCase> {};

TEST_P(SimModelAfterSilence, TheNextDownloadHearsTheLiveSystemAgain)
{
    const AfterSilenceCase &c = GetParam();
    sim::Scenario s = *sim::builtinScenario(QStringLiteral("demo"));
    s.silentUntilDownloadEnds = c.silentUntilDownloadEnds;
    simulate(s);
    sink.onMessage = [this](const QString &text) {
        if (text == QLatin1String("Invalidated node verifies with selected design file. (Lumen III)")) {
            sink.onMessage = nullptr;
            run->Escape();
            run->Escape();
        }
    };
    const DownloadResult cancelled = download("Cab_Node 5.bin", 5);
    ASSERT_EQ(cancelled.outcome, DownloadOutcome::Cancelled) << shown();
    ASSERT_TRUE(simulator->networkSilenced());
    EXPECT_EQ(simulator->nodeByNumber(5)->downloads, 0);

    host.advance(10.0);
    const DownloadResult refused = download("Demo_Node 1.bin", 1);
    EXPECT_EQ(refused.outcome, DownloadOutcome::Failed);
    EXPECT_EQ(refused.status.ErrorCode, c.errorCode);
    EXPECT_TRUE(lastLines().contains(QString::fromLatin1(c.heard))) << shown();
    EXPECT_TRUE(lastLines().contains(QString::fromLatin1(c.refusal))) << shown();

    EXPECT_EQ(download("Cab_Node 5.bin", 5).outcome, DownloadOutcome::Done) << shown();
    EXPECT_EQ(download("Demo_Node 1.bin", 1).outcome, DownloadOutcome::Done) << shown();
    EXPECT_EQ(simulator->nodeByNumber(5)->downloads, 1);
    EXPECT_EQ(simulator->nodeByNumber(1)->downloads, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SimModelAfterSilence,
    ::testing::Values(AfterSilenceCase{"speaksAgain", false, 13, "Live ORBIX 2000 System detected.",
                                       "Error: Invalidated Lumen III node detected in a live system."},
                      AfterSilenceCase{"silentUntilADownloadEnds", true, 5,
                                       "No live ORBIX 2000 System detected.  Checking for invalidated node...",
                                       "Error: Invalidated node type is: Lumen III"}),
    CaseName());

// The clock question is asked of the bootloader (224/0) before the user is; No is an ordinary
// answer. The node then holds the download, restarts live, and a second download of the same
// file, answered Yes, reaches it again and sets its clock.
TEST_F(SimModelRun, ClockQuestionAnsweredNoThenYes)
{
    simulate(*sim::builtinScenario(QStringLiteral("demo")));
    settings.nodeDefaultOptions = {DownloadSettings::OptionPrompt, 0, 0, 0};

    prompts.answer(PromptAnswer::No);
    EXPECT_EQ(download("Cab_Node 5.bin", 5).outcome, DownloadOutcome::Done) << shown();
    EXPECT_EQ(simulator->nodeByNumber(5)->clock[0], -1) << "no clock field was written";

    prompts.answer(PromptAnswer::Yes);
    EXPECT_EQ(download("Cab_Node 5.bin", 5).outcome, DownloadOutcome::Done) << shown();
    EXPECT_TRUE(lastLines().contains(QStringLiteral("Live target node identifies as: Node 5 (Lumen III)")));
    EXPECT_EQ(lastLines().filter(QStringLiteral("Node's Date and Time have been set: ")).size(), 1) << shown();

    ASSERT_EQ(prompts.boxes.size(), 2u);
    for (const MessageBoxRequest &box : prompts.boxes)
        EXPECT_EQ(box.title, QStringLiteral("Set Node Date/Time"));
    const sim::NodeState &node5 = *simulator->nodeByNumber(5);
    EXPECT_EQ(node5.downloads, 2);
    EXPECT_EQ(node5.clock, (std::array<int, 7>{7, 3, 14, 6, 15, 3, 24})) << "14:03:07 on Friday 15 March 2024";
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

} // namespace
