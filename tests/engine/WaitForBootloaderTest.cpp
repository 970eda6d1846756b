// The wait for the bootloader: prompts, attempts, busy nodes and what the user and the log are
// told, against a node that answers on cue.
#include "ScriptedLine.h"

#include "engine/CDownload.h"
#include "engine/DownloadParams.h"
#include "support/Recorders.h"
#include "support/Tables.h"
#include "transports/PortSelection.h"

#include <map>

using namespace orbix;
using namespace orbix::test;

namespace {

// The node's script: when it has received the n-th copy of a byte (trigger -1: as soon as
// the wait begins) it sends these bytes, each so many seconds later.
struct Rule {
    // The byte value whose arrival fires the rule, or -1 to fire once when play() runs, before the
    // wait starts.
    int trigger;
    // Which copy of the trigger byte fires the rule, counting from 1. The default of 0 never
    // matches a byte rule, because the count is already 1 on the first copy; play() ignores it for
    // trigger -1.
    int occurrence = 0;
    // Pairs of byte to send and delay in seconds. Each delay counts from the moment the rule
    // fires, not from the previous send: busyFor's 0.002, 0.502 and 1.0 show up in the log as 2,
    // 502 and 1000 ms.
    std::vector<std::pair<int, double>> sends = {};
};

// 107 every half second for seconds, then the final byte (none when it is -1).
std::vector<std::pair<int, double>> busyFor(double seconds, int then)
{
    // For example, busyFor(1.0, 130) yields 107 at 0.002 s and 0.502 s, then 130 at 1.0 s.
    // Starting at 0.002 rather than 0 keeps the first busy byte just after the trigger.
    std::vector<std::pair<int, double>> out;
    for (double t = 0.002; t < seconds; t += 0.5)
        out.push_back({107, t});
    // A negative final byte means the node stays busy until the list runs out. The endless-busy
    // tests rely on this.
    if (then >= 0)
        out.push_back({then, seconds});
    return out;
}

// A bootloader on the far end that plays its script while the transfer waits for it, in byte
// mode as the transfer is.
class BootloaderWait : public ScriptedLine {
protected:
    // Call this before waitForReady, so that the handler is in place before the first prompt is
    // written. The rules are stored first because the handler reads m_rules on every byte it
    // receives.
    void play(const std::vector<Rule> &rules)
    {
        m_rules = rules;
        // The line is put into the byte mode the transfer uses before anything is sent or received
        // on it.
        comms.ChangeByteMode(1);
        peer.onByte = [this](std::uint8_t b) {
            // The count is kept per byte value, so a rule for the second 135 fires only on the
            // second 135, whatever other bytes arrived in between.
            const int n = ++m_seen[b];
            for (const Rule &r : m_rules)
                if (r.trigger == b && r.occurrence == n)
                    send(r);
        };
        // Rules with trigger -1 fire here, once, with their delays measured from now. This lets a
        // node report busy without ever being prompted.
        for (const Rule &r : m_rules)
            if (r.trigger == -1)
                send(r);
    }

    // The transfer's wait for the bootloader to be ready, with nothing to download.
    int waitForReady(int prompt, int attempts, bool verbose)
    {
        // An empty phase table, so the transfer has nothing to download and only its wait is
        // exercised.
        const PhaseTable none;
        CDownload transfer(none, sink, prompts);
        // Returns the byte the wait settled on, or -1 when it gave up.
        return transfer.WaitForBootloaderReady(comms, prompt, attempts, verbose);
    }

    // Collects the user messages and log lines that each case compares word for word.
    RecordingSink sink;
    ScriptedPrompts prompts;

private:
    // Each byte is scheduled on its own with its own delay, so the bytes of one rule can
    // interleave with those of another.
    void send(const Rule &r)
    {
        for (const auto &[byte, delay] : r.sends)
            peer.sendBytes(QByteArray(1, char(byte)), delay);
    }
    std::vector<Rule> m_rules;
    // Copies of each byte value received from the transfer, keyed by value.
    std::map<int, int> m_seen;
};

struct WaitCase {
    const char *name;
    // A prompt of -1 means the wait sends nothing and only listens, as the case with no expected
    // sent bytes shows.
    int prompt = 0, attempts = 0;
    bool verbose = false;
    std::vector<Rule> node = {};
    int result = 0;
    // The exact bytes the transfer must have written, in order; a repeated prompt appears once per
    // attempt.
    std::vector<int> sent = {};
    QStringList messages = {};
    // Stays empty in the non-verbose cases, because their wait writes no log lines.
    QStringList log = {};
};

// Lets gtest show a failing case by its name instead of a dump of its bytes.
void PrintTo(const WaitCase &c, std::ostream *os)
{
    *os << c.name;
}

// Reading the expectations: a silent node logs its attempts at 750, 3000 and 5250 ms, 2250 ms
// apart. Busy 107s do not use up an attempt. A 108 while a prompt is owed leads to a second
// prompt. Prompt 231 changes the wording to "step", and prompt -1 to "finish the current region".
const WaitCase waitCases[] = {
    {.name = "ReadyAtTheFirstPrompt",
     .prompt = 99,
     .attempts = 3,
     .verbose = true,
     .node = {{.trigger = 99, .occurrence = 1, .sends = {{115, 0.002}}}},
     .result = 115,
     .sent = {99},
     .log = {QStringLiteral(
         "Waiting to prepare for the next region.  Reply from bootloader: 115; Elapsed time: 2 ms")}},
    {.name = "SilentNodeUsesEveryAttempt",
     .prompt = 99,
     .attempts = 3,
     .verbose = true,
     .result = -1,
     .sent = {99, 99, 99},
     .messages = {QStringLiteral("Waiting for node to prepare for the next region...")},
     .log =
         {QStringLiteral("Waiting to prepare for the next region.  Reply from bootloader: -1; Elapsed time: 750 ms"),
          QStringLiteral("Waiting to prepare for the next region.  Reply from bootloader: -1; Elapsed time: 3000 ms"),
          QStringLiteral("Waiting to prepare for the next region.  Reply from bootloader: -1; Elapsed time: 5250 ms"),
          QStringLiteral("No response indicating bootloader is ready to prepare for the next region.")}},
    {.name = "QuietFrameRequestHasOneAttempt",
     .prompt = 120,
     .attempts = 1,
     .verbose = false,
     .result = -1,
     .sent = {120}},
    {.name = "AnyOtherByteEndsTheWait",
     .prompt = 99,
     .attempts = 3,
     .verbose = false,
     .node = {{.trigger = 99, .occurrence = 1, .sends = {{130, 0.002}}}},
     .result = 130,
     .sent = {99}},
    {.name = "BusyDoesNotUseUpTheAttempt",
     .prompt = 120,
     .attempts = 1,
     .verbose = false,
     .node = {{.trigger = 120, .occurrence = 1, .sends = busyFor(1.0, 130)}},
     .result = 130,
     .sent = {120}},
    {.name = "BusyThenFinishedWithoutPrompt",
     .prompt = -1,
     .attempts = 3,
     .verbose = true,
     .node = {{.trigger = -1, .occurrence = 1, .sends = busyFor(1.0, 108)}},
     .result = 108,
     .messages = {QStringLiteral("Waiting for node to finish the current region..."),
                  QStringLiteral("Waiting for node to program memory...OK")},
     .log = {QStringLiteral("Waiting to finish the current region.  Reply from bootloader: -1; Elapsed time: 0 ms"),
             QStringLiteral("Waiting to finish the current region.  Reply from bootloader: 107; Elapsed time: 2 ms"),
             QStringLiteral("Waiting to finish the current region.  Reply from bootloader: 107; Elapsed time: 502 ms"),
             QStringLiteral(
                 "Waiting to finish the current region.  Reply from bootloader: 108; Elapsed time: 1000 ms")}},
    {.name = "FinishedWhileAPromptIsOwedKeepsWaiting",
     .prompt = 135,
     .attempts = 5,
     .verbose = false,
     .node = {{.trigger = 135, .occurrence = 1, .sends = {{108, 0.002}}},
              {.trigger = 135, .occurrence = 2, .sends = {{147, 0.002}}}},
     .result = 147,
     .sent = {135, 135}},
    {.name = "StepWordsForOtherPrompts",
     .prompt = 231,
     .attempts = 1,
     .verbose = true,
     .node = {{.trigger = 231, .occurrence = 1, .sends = {{1, 0.002}}}},
     .result = 1,
     .sent = {231},
     .log = {QStringLiteral("Waiting to prepare for the next step.  Reply from bootloader: 1; Elapsed time: 2 ms")}},
};

class WaitForBootloaderReady : public BootloaderWait, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForBootloaderReady, PromptsListensAndReports)
{
    const WaitCase &c = GetParam();
    // The node script must be playing before the wait, so that trigger -1 sends are already
    // scheduled.
    play(c.node);

    EXPECT_EQ(waitForReady(c.prompt, c.attempts, c.verbose), c.result);

    // The expected bytes are built from ints with char(), so values above 127 compare equal to
    // what the device recorded.
    QByteArray sent;
    for (int b : c.sent)
        sent.append(char(b));
    EXPECT_EQ(device.written(), sent);
    EXPECT_EQ(sink.messages, c.messages);
    EXPECT_EQ(sink.log, c.log);
}

INSTANTIATE_TEST_SUITE_P(Nodes, WaitForBootloaderReady, ::testing::ValuesIn(waitCases), CaseName());

// A node that never stops reporting busy would hold the download for ever once the user can no
// longer cancel: after a minute of it the wait ends as if the node were silent.
struct EndlessBusyCase {
    const char *name;
    int prompt = 0, attempts = 0;
    bool verbose = false;
    QStringList messages = {};
    QString lastLog = {};
};

void PrintTo(const EndlessBusyCase &c, std::ostream *os)
{
    *os << c.name;
}

const EndlessBusyCase endlessBusyCases[] = {
    {.name = "QuietFrameRequest",
     .prompt = 120,
     .attempts = 1,
     .verbose = false,
     .lastLog =
         QStringLiteral("!Warning: Node has reported busy for more than 60 seconds; treating it as not responding.")},
    {.name = "EndOfRegion",
     .prompt = 135,
     .attempts = 5,
     .verbose = true,
     .messages = {QStringLiteral("Waiting for node to program memory...")},
     .lastLog = QStringLiteral("No response indicating bootloader is ready to finish the current region.")},
};

class EndlessBusyTable : public BootloaderWait, public ::testing::WithParamInterface<EndlessBusyCase> {};

TEST_P(EndlessBusyTable, EndsAfterAMinuteAsSilence)
{
    const EndlessBusyCase &c = GetParam();
    // Busy for 300 s from the first prompt on, with no final byte, so only the one-minute limit
    // can end the wait.
    play({{c.prompt, 1, busyFor(300.0, -1)}}); // busy from the first prompt on, for longer than anyone waits

    EXPECT_EQ(waitForReady(c.prompt, c.attempts, c.verbose), -1);

    // A window of 60 to 62 seconds shows that the wait ends through the busy limit, not through
    // the attempts or the 300 s script.
    EXPECT_GT(host.elapsed(), 60.0);
    EXPECT_LT(host.elapsed(), 62.0);
    // Only one prompt is sent, even with five attempts: continuous busy never counts as a failed
    // attempt that would prompt again.
    EXPECT_EQ(device.written(), QByteArray(1, char(c.prompt)));
    EXPECT_EQ(sink.messages, c.messages);
    // Asserting first stops the test before last() is called on an empty list.
    ASSERT_FALSE(sink.log.isEmpty());
    EXPECT_EQ(sink.log.last(), c.lastLog);
}

INSTANTIATE_TEST_SUITE_P(Waits, EndlessBusyTable, ::testing::ValuesIn(endlessBusyCases), CaseName());

// Block mode holds only for PortDirectUsb. Within that port, type 7 needs quillon 0x302 or above:
// 0x301 is refused while 0x302 and 0x400 pass. Type 12 passes even at 0x100.
TEST(BlockModeFor, OnlyTheNodesOwnUsbPortAndNoEarlyLumenIII)
{
    struct Case {
        int port = 0, type = 0, quillon = 0;
        bool block = false;
    };
    // clang-format off
    const Case cases[] = {
        {.port = PortDirectUsb,         .type = 7,  .quillon = 0x302, .block = true},
        {.port = PortDirectUsb,         .type = 7,  .quillon = 0x301, .block = false},
        {.port = PortDirectUsb,         .type = 7,  .quillon = 0x400, .block = true},
        {.port = PortDirectUsb,         .type = 12, .quillon = 0x100, .block = true},
        {.port = PortSerialTransceiver, .type = 12, .quillon = 0x302, .block = false},
        {.port = PortUsbTransceiver,    .type = 7,  .quillon = 0x302, .block = false},
        {.port = PortModem,             .type = 0,  .quillon = 0x302, .block = false},
        {.port = PortRemote,            .type = 7,  .quillon = 0x302, .block = false},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(BlockModeFor(c.port, c.type, c.quillon), c.block) << c.port << " " << c.type << " " << c.quillon;
}

} // namespace
