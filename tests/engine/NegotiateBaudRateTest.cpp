// The baud-rate negotiation with the simulated bootloader: which speeds are asked for, what the
// user and the log are told, and the speed both sides run at afterwards.
#include "EngineFixture.h"
#include "PrepareLine.h"

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;

namespace {

struct BaudCase {
    const char *name;
    int selected = 0;    // the session's baud-rate code (-1: fastest available)
    int highestCode = 0; // of the path (-1: not determined)
    // Sets the bootloader node's maxBaudCode. With 1, every faster request is rejected.
    int nodeMaxBaud = 0;
    // When true, the node answers in the old way. The step logs this as data 12345 and then runs
    // at code 2, 57600, whatever was asked.
    bool oldBaudReply = false;
    // Passed to scenarioWith, for example to drop the 908 so that the 9600 request goes
    // unanswered.
    std::vector<FaultSpec> faults = {};
    bool succeeds = false;
    // The expected code after success: 1 is 9600, 2 is 57600, 3 is 115200. It is checked only when
    // succeeds is true.
    int negotiated = 0;
    std::vector<int> requests = {}; // data of every 909 the node heard; 0 stands for the 908
    std::vector<const char *> messages = {};
    std::vector<const char *> log = {};
};

void PrintTo(const BaudCase &c, std::ostream *os)
{
    *os << c.name;
}

class Negotiation : public PrepareLine, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(Negotiation, AsksFromTheFastestPossibleSpeedDown)
{
    const BaudCase &c = GetParam();
    // A bootloader node whose speed limit and reply style come from the row.
    NodeSpec n = bootloaderNode();
    n.maxBaudCode = c.nodeMaxBaud;
    n.oldBaudReply = c.oldBaudReply;
    // No transceiver is present, so only the node takes part in the negotiation.
    startSmallDesign(scenarioWith({n}, TransceiverMode::Absent, c.faults));
    startSession().setSelectedBaudCode(c.selected);

    // The third argument is false here. ThroughTransceiver passes true, with a transceiver in
    // passthrough.
    EXPECT_EQ(NegotiateBaudRate(*session, c.highestCode, false), c.succeeds);

    std::vector<int> requests;
    // Rebuilds the requests from what the simulator heard: a BaudRequest adds its code, and a
    // BeginAt9600 adds 0. With nodeMaxBaud 1 this gives {3, 2, 0}.
    for (sim::Message m : simulator->messagesReceived()) {
        const MessageView v = messageView(m);
        if (v.number == net::BaudRequest)
            requests.push_back(v.data);
        if (v.number == net::BeginAt9600)
            requests.push_back(0);
    }
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(sink.messages, linesOf(c.messages));
    EXPECT_EQ(sink.log, linesOf(c.log));
    if (c.succeeds) {
        EXPECT_EQ(session->selectedBaudCode(), c.negotiated);
        EXPECT_EQ(comms.BaudRate(), baudRateOfOption(c.negotiated));
        // Both ends agree: the node answers at the new speed.
        EXPECT_TRUE(ping(99)) << "no answer at " << comms.BaudRate();
    } else {
        // On failure, the session keeps the code it started with.
        EXPECT_EQ(session->selectedBaudCode(), c.selected);
    }
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

// This line is logged once for each code the node rejects, so two rejections log it twice.
const char *const Rejected = "Baud Rate rejection response: 0x3B680001";

// Row examples. With selected -1 and highestCode -1, the first request is code 3 even though the
// node allows 5. A requested 5 over a path limited to 3 drops to 3 and logs a note. A highestCode
// of 0 skips every 909 and logs a change "to 0".
INSTANTIATE_TEST_SUITE_P(
    Baud, Negotiation,
    ::testing::Values(
        BaudCase{.name = "FastestAvailableAsksFor115200",
                 .selected = -1,
                 .highestCode = -1,
                 .nodeMaxBaud = 5,
                 .oldBaudReply = false,
                 .succeeds = true,
                 .negotiated = 3,
                 .requests = {3},
                 .messages = {"Attempting to switch baud rate to 115200..."}},
        BaudCase{.name = "Requested921600ThroughA115200Path",
                 .selected = 5,
                 .highestCode = 3,
                 .nodeMaxBaud = 5,
                 .oldBaudReply = false,
                 .succeeds = true,
                 .negotiated = 3,
                 .requests = {3},
                 .messages = {"Attempting to switch baud rate to 115200..."},
                 .log = {"Note: Changing initial baud rate attempt from 921600 to 115200 based on hardware limitations "
                         "(probably transceiver support)."}},
        BaudCase{.name = "OldHandshakeRunsAt57600WhateverWasAsked",
                 .selected = 3,
                 .highestCode = -1,
                 .nodeMaxBaud = 5,
                 .oldBaudReply = true,
                 .succeeds = true,
                 .negotiated = 2,
                 .requests = {3},
                 .messages = {"Attempting to switch baud rate to 115200...",
                              "Bootloader only supports baud rates up to 57600."},
                 .log = {"Note: Baud rate accepted using old handshake (data = 12345)."}},
        BaudCase{.name = "OldHandshakeTo57600SaysNoMore",
                 .selected = 2,
                 .highestCode = -1,
                 .nodeMaxBaud = 5,
                 .oldBaudReply = true,
                 .succeeds = true,
                 .negotiated = 2,
                 .requests = {2},
                 .messages = {"Attempting to switch baud rate to 57600..."},
                 .log = {"Note: Baud rate accepted using old handshake (data = 12345)."}},
        BaudCase{.name = "EveryCodeRejectedThe9600RequestAnswered",
                 .selected = -1,
                 .highestCode = -1,
                 .nodeMaxBaud = 1,
                 .oldBaudReply = false,
                 .succeeds = true,
                 .negotiated = 1,
                 .requests = {3, 2, 0},
                 .messages = {"Attempting to switch baud rate to 115200...",
                              "Baud rate 115200 was rejected by the bootloader.",
                              "Attempting to switch baud rate to 57600...",
                              "Baud rate 57600 was rejected by the bootloader.",
                              "Attempting to begin download at 9600 baud rate..."},
                 .log = {Rejected, Rejected}},
        BaudCase{.name = "EveryCodeRejectedThe9600RequestUnanswered",
                 .selected = -1,
                 .highestCode = -1,
                 .nodeMaxBaud = 1,
                 .oldBaudReply = false,
                 .faults = {messageFault(908, FaultAction::Drop)},
                 .succeeds = false,
                 .negotiated = 0,
                 .requests = {3, 2, 0},
                 .messages = {"Attempting to switch baud rate to 115200...",
                              "Baud rate 115200 was rejected by the bootloader.",
                              "Attempting to switch baud rate to 57600...",
                              "Baud rate 57600 was rejected by the bootloader.",
                              "Attempting to begin download at 9600 baud rate...", "No ACK for 9600 baud rate."},
                 .log = {Rejected, Rejected}},
        BaudCase{.name = "Chosen9600GoesStraightToItsRequest",
                 .selected = 1,
                 .highestCode = -1,
                 .nodeMaxBaud = 5,
                 .oldBaudReply = false,
                 .succeeds = true,
                 .negotiated = 1,
                 .requests = {0},
                 .messages = {"Attempting to begin download at 9600 baud rate..."}},
        BaudCase{
            .name = "FailedPassthroughLimitGoesStraightTo9600",
            .selected = -1,
            .highestCode = 0,
            .nodeMaxBaud = 5,
            .oldBaudReply = false,
            .succeeds = true,
            .negotiated = 1,
            .requests = {0},
            .messages = {"Attempting to begin download at 9600 baud rate..."},
            .log = {"Note: Changing initial baud rate attempt from 115200 to 0 based on hardware limitations (probably "
                    "transceiver support)."}}),
    CaseName());

// ---------------------------------------------------------------- through a Serial Transceiver

struct TransceiverCase {
    const char *name;
    // Copied into the transceiver's settings, so it decides whether the '128' confirmation reply
    // comes.
    bool confirmAtNewSpeed = false;
    std::vector<FaultSpec> faults = {};
    bool succeeds = false;
    // The expected second log line, after the note about lowering from 115200 to 57600.
    const char *lastLog = nullptr;
};

void PrintTo(const TransceiverCase &c, std::ostream *os)
{
    *os << c.name;
}

// Skips the first matching handshake and drops every later one. The Refused row therefore gets no
// reply to the second exchange.
FaultSpec secondHandshakeDropped()
{
    FaultSpec f;
    f.handshake = 0xA5;
    f.action = FaultAction::Drop;
    f.skip = 1; // the first 0xA5 put the transceiver into passthrough
    f.count = -1;
    return f;
}

class ThroughTransceiver : public PrepareLine, public ::testing::WithParamInterface<TransceiverCase> {};

TEST_P(ThroughTransceiver, RaisesItsSpeedWithTheNode)
{
    const TransceiverCase &c = GetParam();
    Scenario s = scenarioWith({bootloaderNode()}, TransceiverMode::Present, c.faults);
    s.transceiver.confirmAtNewSpeed = c.confirmAtNewSpeed;
    startSmallDesign(s);
    // The transceiver has to answer and report 2 from passthrough init. The negotiation is then
    // capped at 2, which produces the note line.
    ASSERT_TRUE(comms.TransceiverPing());
    ASSERT_EQ(comms.TransceiverPassthroughInit(), 2);
    startSession();

    EXPECT_EQ(NegotiateBaudRate(*session, 2, true), c.succeeds);

    EXPECT_EQ(sink.log,
              (QStringList{QStringLiteral("Note: Changing initial baud rate attempt from 115200 to 57600 based on "
                                          "hardware limitations (probably transceiver support)."),
                           QString::fromUtf8(c.lastLog)}));
    // Only success is checked further; the Refused row is judged by its return value and its log.
    if (c.succeeds) {
        EXPECT_EQ(session->selectedBaudCode(), 2);
        EXPECT_EQ(comms.BaudRate(), 57600);
        EXPECT_TRUE(ping(99));
        EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Baud, ThroughTransceiver,
    ::testing::Values(
        TransceiverCase{.name = "Confirmed",
                        .confirmAtNewSpeed = true,
                        .succeeds = true,
                        .lastLog = "Serial Transceiver passthrough mode confirmed.  (128 confirmation)"},
        TransceiverCase{.name = "Unconfirmed",
                        .confirmAtNewSpeed = false,
                        .succeeds = true,
                        .lastLog = "!Warning: No '128' reply from Serial Transceiver.  Continuing anyway..."},
        TransceiverCase{.name = "Refused",
                        .confirmAtNewSpeed = true,
                        .faults = {secondHandshakeDropped()},
                        .succeeds = false,
                        .lastLog = "!Error: No '167' reply from Serial Transceiver.  (second 165->167 exchange)"}),
    CaseName());

// ---------------------------------------------------------------- odd acknowledgements

class OddAcknowledgement : public EngineFixture {};

TEST_F(OddAcknowledgement, SilenceToEveryRequestFallsBackTo9600)
{
    std::vector<int> requests;
    // A scripted peer stands in for the simulator. It records the code of each 909 and 0 for any
    // other message. It answers only the 908, with a 910 of state true and data 1.
    peer.onMsg = [&](OrbixMsg m) {
        requests.push_back(MsgCmd(m) == 909 ? MsgData(m) : 0);
        if (MsgCmd(m) == 908)
            peer.sendMsg(BuildMsg(910, true, false, 1));
    };
    startSession().setSelectedBaudCode(-1);

    ASSERT_TRUE(NegotiateBaudRate(*session, -1, false));

    // The three entries show that only two 909s and one other message were sent before the step
    // settled on 9600.
    EXPECT_EQ(requests, (std::vector<int>{3, 2, 0}));
    EXPECT_EQ(sink.messages, (QStringList{QStringLiteral("Attempting to switch baud rate to 115200..."),
                                          QStringLiteral("No ACK for 115200 baud rate."),
                                          QStringLiteral("Attempting to switch baud rate to 57600..."),
                                          QStringLiteral("No ACK for 57600 baud rate."),
                                          QStringLiteral("Attempting to begin download at 9600 baud rate...")}));
    EXPECT_EQ(session->selectedBaudCode(), 1);
    EXPECT_EQ(comms.BaudRate(), 9600);
}

TEST_F(OddAcknowledgement, AnotherKnownCodeIsTakenAnUnknownOneIsNoAcknowledgement)
{
    peer.onMsg = [&](OrbixMsg m) {
        // The peer answers a request for 3 with 7, and any other request with 4. The 7 counts as
        // no ACK. The 4 is taken even though 57600 was asked for.
        if (MsgCmd(m) == 909)
            peer.sendMsg(BuildMsg(910, true, false, MsgData(m) == 3 ? 7 : 4));
    };
    startSession().setSelectedBaudCode(-1);

    ASSERT_TRUE(NegotiateBaudRate(*session, -1, false));

    EXPECT_EQ(sink.messages, (QStringList{QStringLiteral("Attempting to switch baud rate to 115200..."),
                                          QStringLiteral("No ACK for 115200 baud rate."),
                                          QStringLiteral("Attempting to switch baud rate to 57600...")}));
    // The mismatch goes to the log only, while the user sees just the attempt messages.
    EXPECT_EQ(sink.log, QStringList{QStringLiteral(
                            "Note: Baud rate 57600 was requested, but baud rate 460800 was acknowledged.")});
    // Code 4 is adopted, and the program's port runs at 460800.
    EXPECT_EQ(session->selectedBaudCode(), 4);
    EXPECT_EQ(comms.BaudRate(), 460800);
}

} // namespace
