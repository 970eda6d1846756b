// A whole download through DownloadRun against the in-process simulator on a virtual clock,
// with the serial adapter pulled at some moment of it: the download ends at that moment with
// the port error, whichever step was running, and the transfer says the port was lost.
#include "engine/DownloadRun.h"
#include "platform/CommsError.h"
#include "support/Recorders.h"
#include "support/RunBench.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orbix;
using namespace orbix::test;

namespace {

// Records, and pulls the adapter a while after a message or the progress says so.
class PullingSink : public RecordingSink {
public:
    void addMessage(const QString &text) override
    {
        RecordingSink::addMessage(text);
        if (pullAtMessage == text)
            pull();
    }
    void updateProgress(int fv, int fm, int tv, int tm) override
    {
        RecordingSink::updateProgress(fv, fm, tv, tm);
        if (pullAtProgress > 0 && tv >= pullAtProgress)
            pull();
    }

    QString pullAtMessage;
    int pullAtProgress = 0;
    std::function<void()> pull;
};

class PortLostDownload : public ::testing::Test, protected RunBench {
protected:
    PortLostDownload()
    {
        runSink = &pulling;
        pulling.pull = [this] {
            if (pullPosted)
                return;
            pullPosted = true;
            host.post(pullDelay, [this] {
                pulledAt = host.elapsed();
                device.unplug(QStringLiteral("Input/output error"));
            });
        };
        prompts.strict = false;
    }

    DownloadResult download(const char *scenario, const char *file = "Cab_Node 5.bin", int target = 5)
    {
        select(file);
        simulate(scenario);
        const DownloadResult result = RunBench::download(target);
        endedAt = host.elapsed();
        return result;
    }

    PullingSink pulling; // what the downloads report, kept
    double pullDelay = 0.0;
    bool pullPosted = false;
    double pulledAt = -1.0;
    double endedAt = -1.0;
};

} // namespace

TEST_F(PortLostDownload, PulledDuringTheTransfer)
{
    struct Case {
        const char *what;
        const char *scenario;
        int progress;        // pulled when this many frames are done, or
        const char *message; // when this message is shown
        double delay;        // and this many seconds later
    };
    const Case cases[] = {
        {"between frames", "invalidated", 3, "", 0.0},
        // The node says it is busy at the end of the region: the transfer listens for it.
        {"while the node is busy", "flaky", 0, "Waiting for node to program memory...", 0.2},
        // After the last region the node programs what it took; the program waits for its word.
        {"while the node programs after the last frame", "invalidated", 0, "Waiting for node to program memory...",
         0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pullPosted = false;
        pulledAt = -1.0;
        pulling.messages.clear();
        pulling.log.clear();
        device.setPresent(true);
        pulling.pullAtProgress = c.progress;
        pulling.pullAtMessage = QString::fromLatin1(c.message);
        pullDelay = c.delay;
        const DownloadResult r = download(c.scenario);
        ASSERT_GE(pulledAt, 0.0) << "the transfer never got that far\n" << pulling.messages.join('\n').toStdString();
        EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
        EXPECT_EQ(r.errorNumber, err::PortNotOpen);
        EXPECT_LT(endedAt - pulledAt, 0.01) << "the download went on after the port had gone";
        EXPECT_TRUE(pulling.messages.contains(QStringLiteral("COM Port access has been lost!  Download aborted.")))
            << pulling.messages.join('\n').toStdString();
        EXPECT_FALSE(pulling.messages.contains(QStringLiteral(">> Data loss detected!")));
        EXPECT_EQ(pulling.log.filter(QStringLiteral("has been lost")),
                  QStringList{"!Error: COM Port 1 has been lost: Input/output error"});
        EXPECT_EQ(pulling.messages.last(), QStringLiteral("Done."));
        EXPECT_FALSE(pulling.messages.contains(QStringLiteral("Closing port connection...")))
            << "nothing left to close";
    }
}

TEST_F(PortLostDownload, PulledBeforeTheTransfer)
{
    struct Case {
        const char *what;
        const char *scenario;
        const char *file;
        int target;
        const char *message; // the adapter is pulled when this message is shown
        double delay;        // and this many seconds later
    };
    const Case cases[] = {
        {"the Serial Transceiver's handshake", "invalidated", "Cab_Node 5.bin", 5,
         "Attempting to establish network communication...", 0.0},
        {"the search of an empty network", "empty", "Cab_Node 5.bin", 5, "Listening for a live ORBIX 2000 System...",
         0.5},
        {"the target's status", "demo", "Demo_Node 3.bin", 3, "Live ORBIX 2000 System detected.", 0.0},
        {"the jump to the bootloader", "live", "Demo_Node 3.bin", 3, "Jumping to node bootloader...", 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pullPosted = false;
        pulledAt = -1.0;
        pulling.messages.clear();
        pulling.log.clear();
        device.setPresent(true);
        pulling.pullAtMessage = QString::fromLatin1(c.message);
        pullDelay = c.delay;
        const DownloadResult r = download(c.scenario, c.file, c.target);
        ASSERT_GE(pulledAt, 0.0) << "never shown: " << c.message << "\n" << pulling.messages.join('\n').toStdString();
        EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
        EXPECT_LT(endedAt - pulledAt, 0.01) << "the download went on after the port had gone";
        EXPECT_EQ(pulling.log.filter(QStringLiteral("has been lost")),
                  QStringList{"!Error: COM Port 1 has been lost: Input/output error"});
        EXPECT_EQ(pulling.log.filter(QStringLiteral("0x80040103")).size(), 1) << "the step ended with the port error";
        EXPECT_EQ(pulling.messages.last(), QStringLiteral("Done."));
        // Whichever step met it, the user hears of the lost port, not of what the step made of it.
        EXPECT_EQ(pulling.messages.count(QStringLiteral("COM Port access has been lost!  Download aborted.")), 1)
            << pulling.messages.join('\n').toStdString();
        EXPECT_EQ(r.errorNumber, err::PortNotOpen);
        EXPECT_TRUE(r.explanation.startsWith(
            QStringLiteral("Data could not be received because the communication Port is not open.")))
            << r.explanation.toStdString();
    }
}
