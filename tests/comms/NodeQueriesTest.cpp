/*
 * Drives the node queries of the message layer against a simulated peer on a virtual clock. Each
 * test sets how the peer answers, through answer(match, reply) or its onMsg hook, then calls one
 * query. It then checks the return value, the out parameters, how many requests the peer received
 * and the lines written to the log sink. In BuildMsg the first flag is the State bit and the
 * second the Extended bit, as the tests' own messages show. Looped cases share one fixture, so
 * each loop clears the peer's record and moves the clock on between cases.
 */
#include "CommsFixture.h"

#include "comms/NodeQueries.h"

using namespace orbix;
using namespace orbix::test;

class NodeQueries : public CommsFixture {};

// Node 5 is accepted when the reply carries 5 or AnyNodeReply. A wrong number or silence uses all
// 3 tries, and nodes 0 and 128 are refused before anything is sent.
TEST_F(NodeQueries, PingAcceptsOwnNumberOrAnyNode)
{
    struct Case {
        int node;
        int replyData; // -1: no reply
        bool ok;
        // Requests the peer received; 3 means every try was used.
        int sent;
    };
    const Case cases[] = {
        {5, 5, true, 1},   {5, AnyNodeReply, true, 1}, {5, 6, false, 3},
        {5, -1, false, 3}, {0, 0, false, 0},           {128, 128, false, 0},
    };
    for (const auto &c : cases) {
        peer.received.clear();
        answer([&](OrbixMsg m) { return MsgCmd(m) == 901 && c.replyData >= 0; },
               [&](OrbixMsg) { return BuildMsg(902, true, false, c.replyData); });
        // -7 is never a reply data here, so the later check shows the call wrote data; it is
        // checked only on success.
        std::int32_t data = -7;
        bool single = false;
        // The arguments after data are the number of tries (3) and a time-out of 0.5 s.
        EXPECT_EQ(comms.PingNode(c.node, data, 3, 0.5f, single), c.ok) << c.node << " " << c.replyData;
        EXPECT_EQ(int(peer.received.size()), c.sent);
        if (c.ok) {
            EXPECT_EQ(data, c.replyData);
            EXPECT_TRUE(single);
        }
        // Moves the virtual clock on so a late reply from this case is not heard by the next.
        host.advance(1.0);
    }
}

// Two replies from node 7, 0.01 s and 0.05 s after each ping, stand for two nodes set to one
// number.
TEST_F(NodeQueries, TwoNodesAtOneNumber)
{
    answer([](OrbixMsg m) { return MsgCmd(m) == 901; }, [](OrbixMsg) { return BuildMsg(902, true, false, 7); });
    peer.onMsg = [this](OrbixMsg m) {
        if (MsgCmd(m) != 901)
            return;
        peer.sendMsg(BuildMsg(902, true, false, 7), 0.01);
        peer.sendMsg(BuildMsg(902, true, false, 7), 0.05);
    };
    std::int32_t data = 0;
    bool single = true;
    // With single true on entry, the ping looks for a second answer; hearing one, it fails and
    // clears single.
    EXPECT_FALSE(comms.PingNode(7, data, 1, 0.5f, single));
    EXPECT_FALSE(single);
    host.advance(1.0);
    single = false; // not asked for: the first answer is enough
    EXPECT_TRUE(comms.PingNode(7, data, 1, 0.5f, single));
    // single comes back true even though two answers were sent, because none was looked for.
    EXPECT_TRUE(single);
}

// Mount sends 905 with State set to the node. A 903 reply with State clear is refused, while one
// with State set returns the node number in data.
TEST_F(NodeQueries, MountNeedsStateBitInReply)
{
    std::int32_t data = 0;
    bool single = false;
    answer([](OrbixMsg m) { return m == BuildMsg(905, true, false, 9); },
           [](OrbixMsg) { return BuildMsg(903, false, false, 9); });
    EXPECT_FALSE(comms.MountNode(9, data, 2, 0.5f, single));
    answer([](OrbixMsg m) { return m == BuildMsg(905, true, false, 9); },
           [](OrbixMsg) { return BuildMsg(903, true, true, 9); });
    EXPECT_TRUE(comms.MountNode(9, data, 2, 0.5f, single));
    EXPECT_EQ(data, 9);
}

TEST_F(NodeQueries, OsVersionReplies)
{
    struct Case {
        OrbixMsg reply; // NoMsg: silence
        bool ok;
        int major, minor, queries;
    };
    // 0x0409 splits into major 4 (high byte) and minor 9 (low byte). A 903 with State set counts
    // as version 0.0, and a 902 or silence uses all 3 queries.
    const Case cases[] = {
        {BuildMsg(950, true, false, 0x0409), true, 4, 9, 1}, {BuildMsg(903, true, false, 3), true, 0, 0, 1},
        {BuildMsg(903, false, false, 3), false, -1, -1, 1}, // refused: no further tries
        {BuildMsg(902, true, false, 3), false, -1, -1, 3},   {NoMsg, false, -1, -1, 3},
    };
    for (const auto &c : cases) {
        peer.received.clear();
        answer([&](OrbixMsg m) { return MsgCmd(m) == 937 && c.reply != NoMsg; }, [&](OrbixMsg) { return c.reply; });
        std::uint8_t major = 0xFF, minor = 0xFF;
        EXPECT_EQ(comms.GetOSVersion(3, major, minor, 3, 0.5f), c.ok) << std::hex << c.reply;
        EXPECT_EQ(int(peer.received.size()), c.queries);
        if (c.ok) {
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
        }
        host.advance(1.0);
    }
    std::uint8_t a = 0, b = 0;
    // Node 128 is refused.
    EXPECT_FALSE(comms.GetOSVersion(128, a, b, 3, 0.5f));
}

TEST_F(NodeQueries, BetaVersion)
{
    // The beta query is 937 to node 4 with State clear and Extended set. The beta number is the
    // low byte of the 950 reply, so 0x0207 gives 7.
    answer([](OrbixMsg m) { return m == BuildMsg(937, false, true, 4); },
           [](OrbixMsg) { return BuildMsg(950, false, true, 0x0207); });
    std::uint8_t beta = 0;
    EXPECT_TRUE(comms.GetOSBetaVersion(4, beta, 2, 0.5f));
    EXPECT_EQ(beta, 7);
    answer([](OrbixMsg) { return true; }, [](OrbixMsg) { return BuildMsg(950, false, false, 0x0207); });
    EXPECT_TRUE(comms.GetOSBetaVersion(4, beta, 2, 0.5f));
    EXPECT_EQ(beta, 0) << "no Extended bit: not a beta";
    answer([](OrbixMsg) { return true; }, [](OrbixMsg) { return BuildMsg(950, true, true, 0x0207); });
    EXPECT_FALSE(comms.GetOSBetaVersion(4, beta, 2, 0.5f)) << "the reply must have State clear";
}

// The reply's two data bytes come back swapped: 0x0203 gives 0x0302 with stage true. A reply
// numbered 0 whose data is 914 plus 0x0201 gives 0x0102 with stage false.
TEST_F(NodeQueries, QuillonVersionBytesSwapped)
{
    struct Case {
        OrbixMsg reply;
        bool ok, stage;
        int version;
    };
    const Case cases[] = {
        {BuildMsg(914, true, false, 0x0203), true, true, 0x0302},
        {BuildMsg(0, true, false, 914 + 0x0201), true, false, 0x0102},
        {BuildMsg(914, true, false, 0x0090), true, true, 0x7F00}, // would be 0x9000
        {BuildMsg(914, false, false, 0x0203), false, false, -1},  // State clear: not a reply
        {BuildMsg(915, true, false, 0x0203), false, false, -1},
    };
    for (const auto &c : cases) {
        answer([](OrbixMsg m) { return m == BuildMsg(914, false, false, 0); }, [&](OrbixMsg) { return c.reply; });
        std::int32_t version = 0;
        // stage starts at the opposite of the expected value, so the check proves the call wrote
        // it.
        bool stage = !c.stage;
        EXPECT_EQ(comms.GetQuillonVersion(version, stage, 2, 0.3f), c.ok) << std::hex << c.reply;
        // Failed cases expect version -1 and stage false, so the outputs are set even on failure.
        EXPECT_EQ(version, c.version) << std::hex << c.reply;
        EXPECT_EQ(stage, c.stage);
        host.advance(1.0);
    }
    std::int32_t v = 0;
    bool s = true;
    // With no tries the call fails and still sets version to -1 and stage false.
    EXPECT_FALSE(comms.GetQuillonVersion(v, s, 0, 0.3f));
    EXPECT_EQ(v, -1);
    EXPECT_FALSE(s);
}

TEST_F(NodeQueries, LiveSystemPingsOnceASecond)
{
    // Silence: nodes 1, 2, 3 ... at 0, 1, 2 s; with MinNodePing 5 listening goes on until node 6 was pinged.
    const double t0 = host.elapsed();
    // With no answer the search returns NoMsg after 5 s of listening.
    EXPECT_EQ(comms.IsLiveSystem(99, 5), NoMsg);
    std::vector<int> pinged;
    // The data of each ping is the node it addresses.
    for (OrbixMsg m : peer.received)
        pinged.push_back(MsgData(m));
    EXPECT_EQ(pinged, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_NEAR(host.elapsed() - t0, 5.0, 0.05);

    // A target above 1 is pinged at once and skipped in the sweep.
    peer.received.clear();
    // Target 2 with MinNodePing 1 gives pings to 2, then to 1, 3 and 4.
    EXPECT_EQ(comms.IsLiveSystem(2, 1), NoMsg);
    pinged.clear();
    for (OrbixMsg m : peer.received)
        pinged.push_back(MsgData(m));
    EXPECT_EQ(pinged, (std::vector<int>{2, 1, 3, 4}));

    // The first message heard, of any kind, is the answer.
    peer.received.clear();
    // The peer answers only the ping of node 3, and does so with an unrelated 600 message.
    answer([](OrbixMsg m) { return MsgData(m) == 3; }, [](OrbixMsg) { return BuildMsg(600, false, false, 42); });
    const double t1 = host.elapsed();
    EXPECT_EQ(comms.IsLiveSystem(1, 1), BuildMsg(600, false, false, 42));
    // Node 3 is pinged 2 s into the sweep, so the search ends there.
    EXPECT_NEAR(host.elapsed() - t1, 2.0, 0.05);
}

// GetNodeType returns the type taken from an accepted reply. When no query is answered or
// accepted, it returns the expected value passed in. With logging on, each try adds one line, and
// the silent cases show four tries.
TEST_F(NodeQueries, NodeTypeQueries)
{
    struct Case {
        const char *name;
        int node, expected;
        std::function<OrbixMsg(OrbixMsg)> reply; // NoMsg: no reply
        int type;
        QStringList log;
    };
    const OrbixMsg a3 = BuildMsg(979, false, false, 3), b3 = BuildMsg(977, false, false, 3);
    const Case cases[] = {
        {"standard 979 with type",
         3,
         254,
         [](OrbixMsg m) { return MsgCmd(m) == 979 ? BuildMsg(979, true, false, 17) : NoMsg; },
         17,
         {"Get Node Type Query: 0x3D300003 Received: 0x3D38"
          "0011"}},
        {"standard 978",
         3,
         1,
         [](OrbixMsg m) { return MsgCmd(m) == 979 ? BuildMsg(978, true, false, 3) : NoMsg; },
         1,
         {"Get Node Type Query: 0x3D300003 Received: 0x3D2"}},
        {"old Titan answers only 977",
         3,
         0,
         [](OrbixMsg m) { return MsgCmd(m) == 977 ? BuildMsg(976, true, false, 3) : NoMsg; },
         0,
         {"No reply to Get Node Type Query (0x3D300003) from Node 3",
          "No reply to Get Node Type Query (0x3D300003) from Node 3"}},
        {"silence",
         3,
         254,
         [](OrbixMsg) { return NoMsg; },
         254,
         {"No reply to Get Node Type Query (0x3D300003) from Node 3",
          "No reply to Get Node Type Query (0x3D100003) from Node 3",
          "No reply to Get Node Type Query (0x3D300003) from Node 3",
          "No reply to Get Node Type Query (0x3D100003) from Node 3"}},
        {"bootloader number 0",
         99,
         254,
         [](OrbixMsg m) { return MsgCmd(m) == 979 ? BuildMsg(0, true, false, 980) : NoMsg; },
         5,
         {"Get Node Type Query: 0x3D300063 Received: 0x803D4"}},
        {"bootloader wrong reply",
         99,
         254,
         [](OrbixMsg) { return BuildMsg(978, true, false, 99); },
         254,
         {"!Error: Invalid bootloader node type reply: 0x3D280063",
          "!Error: Invalid bootloader node type reply: 0x3D280063",
          "!Error: Invalid bootloader node type reply: 0x3D280063",
          "!Error: Invalid bootloader node type reply: 0x3D280063"}},
        {"replies outside the mask are not heard",
         3,
         254,
         [](OrbixMsg) { return BuildMsg(902, true, false, 3); },
         254,
         {"No reply to Get Node Type Query (0x3D300003) from Node 3",
          "No reply to Get Node Type Query (0x3D100003) from Node 3",
          "No reply to Get Node Type Query (0x3D300003) from Node 3",
          "No reply to Get Node Type Query (0x3D100003) from Node 3"}},
    };
    (void)a3;
    (void)b3;
    for (const auto &c : cases) {
        sink.log.clear();
        // Each query the peer hears is answered 0.01 s later with whatever the case's reply
        // function returns for it.
        peer.onMsg = [&](OrbixMsg m) {
            const OrbixMsg r = c.reply(m);
            if (r != NoMsg)
                peer.sendMsg(r, 0.01);
        };
        // The arguments are the log flag, the node, the expected type and the time-out.
        EXPECT_EQ(GetNodeType(comms, true, c.node, c.expected, 0.5f), c.type) << c.name;
        EXPECT_EQ(sink.log, c.log) << c.name;
        // Two seconds between cases keep one case's replies out of the next.
        host.advance(2.0);
    }
    // Without the log flag nothing is written.
    sink.log.clear();
    peer.onMsg = nullptr;
    // Without logging, a silent node 4 still returns the expected 254.
    EXPECT_EQ(GetNodeType(comms, false, 4, 254, 0.2f), 254);
    EXPECT_TRUE(sink.log.isEmpty());
}

// Bare reply codes 974 to 981 map to fixed types, while 979 and 900 give 254. Smaller values in
// these cases come back unchanged, and a whole 979 message yields its data, 17.
TEST(NodeTypeReply, CodesMapToTypes)
{
    const std::pair<std::int32_t, int> cases[] = {
        {0, 0},   {6, 6},   {974, 2}, {975, 3},   {976, 0},   {977, 4},   {978, 1},
        {980, 5}, {981, 6}, {17, 17}, {899, 899}, {900, 254}, {979, 254}, {BuildMsg(979, true, false, 17), 17}};
    for (auto [reply, type] : cases)
        EXPECT_EQ(NodeTypeFromReply(reply), type) << reply;
}

class CheckedExchangeTest : public CommsFixture {
protected:
    // The peer answers the n-th request with replies[n] (NoMsg: silence).
    void replyInTurn(std::vector<OrbixMsg> replies)
    {
        peer.onMsg = [this, replies](OrbixMsg) {
            // received already holds the request being answered, so n is that request's zero-based
            // index.
            const std::size_t n = peer.received.size() - 1;
            if (n < replies.size() && replies[n] != NoMsg)
                peer.sendMsg(replies[n], 0.05);
        };
    }
    const OrbixMsg request = BuildMsg(930, false, false, 5);
};

TEST_F(CheckedExchangeTest, TriesUntilTheJudgeAcceptsAndLogsUnderTheOperationsName)
{
    const OrbixMsg odd = BuildMsg(931, true, false, 1), good = BuildMsg(931, true, false, 2);
    // The first try gets a reply the judge rejects, the second gets silence and the third gets the
    // accepted reply.
    replyInTurn({odd, NoMsg, good});
    const ExchangeResult r = comms.CheckedExchange(
        {.operation = "Test Query", .request = request, .tries = 5, .timeout = 0.5f, .node = 5, .log = true},
        [&](OrbixMsg m) { return m == good ? Verdict::accept(0x77) : Verdict::tryAgain("Odd test reply"); });
    EXPECT_TRUE(r);
    EXPECT_EQ(r.reply, good);
    EXPECT_EQ(r.value, 0x77);
    EXPECT_EQ(r.tries, 3);
    EXPECT_EQ(peer.received.size(), 3u);
    // There is one log line per try: the judge's reason with the reply, then the missing reply,
    // then the operation name with the accepted value.
    EXPECT_EQ(sink.log,
              (QStringList{"!Error: Odd test reply: 0x3A380001", "No reply to Test Query (0x3A200005) from Node 5",
                           "Test Query: 0x3A200005 Received: 0x77"}));
}

TEST_F(CheckedExchangeTest, EndsOnFailureCancelOrLastTry)
{
    struct Case {
        const char *name;
        std::vector<OrbixMsg> replies;
        Verdict::Kind verdict; // for every reply
        double cancelAt;       // < 0: no cancel
        bool accepted, cancelled;
        int tries;
        double took;
    };
    const OrbixMsg reply = BuildMsg(931, true, false, 1);
    // Expected times follow the peer's 0.05 s reply delay and the 0.5 s time-out: three silent
    // tries take 1.5 s, and three rejected replies take 0.15 s.
    const Case cases[] = {
        {"a failure is final", {reply, reply}, Verdict::Fail, -1, false, false, 1, 0.05},
        {"silence uses every try", {}, Verdict::Accept, -1, false, false, 3, 1.5},
        {"wrong answers use every try", {reply, reply, reply}, Verdict::TryAgain, -1, false, false, 3, 0.15},
        // Last: a cancel lasts for the life of the layer.
        {"cancel ends it at once", {}, Verdict::Accept, 0.2, false, true, 1, 0.2},
    };
    for (const auto &c : cases) {
        peer.received.clear();
        replyInTurn(c.replies);
        if (c.cancelAt >= 0)
            host.post(c.cancelAt, [&] { comms.UserCancel(); });
        const double t0 = host.elapsed();
        const ExchangeResult r = comms.CheckedExchange(
            {.operation = "Test Query", .request = request, .tries = 3, .timeout = 0.5f}, [&](OrbixMsg) {
                // Every reply gets the case's verdict, with no message and no reason.
                return Verdict{c.verdict, NoMsg, {}};
            });
        EXPECT_EQ(r.accepted, c.accepted) << c.name;
        EXPECT_EQ(r.cancelled, c.cancelled) << c.name;
        EXPECT_EQ(r.tries, c.tries) << c.name;
        EXPECT_EQ(int(peer.received.size()), c.tries) << c.name;
        EXPECT_NEAR(host.elapsed() - t0, c.took, 0.02) << c.name;
        host.advance(1.0);
    }
    EXPECT_TRUE(sink.log.isEmpty()) << "logging is off unless asked for";
}

TEST_F(CheckedExchangeTest, FlushFirstForgetsAnAnswerAlreadyOnItsWay)
{
    // A reply to an earlier request is in the receive queue when the exchange starts.
    for (bool flush : {false, true}) {
        peer.onMsg = nullptr;
        // Queued with no delay and with no peer handler, this reply is already waiting when the
        // exchange begins. Without flushFirst it is taken as the answer; with it, the one try
        // hears nothing.
        peer.sendMsg(BuildMsg(931, true, false, 1), 0.0);
        const ExchangeResult r = comms.CheckedExchange(
            {.operation = "Test Query", .request = request, .tries = 1, .timeout = 0.3f, .flushFirst = flush});
        EXPECT_EQ(r.accepted, !flush) << (flush ? "flushed" : "not flushed");
        host.advance(1.0);
    }
}
