// A whole download through DownloadRun against the in-process simulator on a virtual clock,
// with the serial adapter pulled at some moment of it: the download ends at that moment with
// the port error, whichever step was running, and the transfer says the port was lost.
#include "MkFile.h"
#include "engine/DownloadRun.h"
#include "files/FileSelection.h"
#include "files/NodeOSStore.h"
#include "nodemaint/NodeSettingsOperations.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/CommsError.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "settings/DownloadSettings.h"
#include "support/QtTestMain.h"
#include "support/Recorders.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

class PortLostDownload : public ::testing::Test {
protected:
    PortLostDownload() : device(host)
    {
        test::ensureQtApp();
        QString error;
        EXPECT_TRUE(mkfile::WriteSamples(designs.path(), nullptr, &error)) << error.toStdString();
        NodeOSStoreConfig config{data.path(), designs.path(), designs.path(), false, {}};
        store = std::make_unique<NodeOSStore>(prompts, config);
        store->load();
        selection = std::make_unique<FileSelection>(*store, prompts, sink);
        settings.nodeDefaultOptions = {DownloadSettings::OptionYes, 0, 0, 0};
        sink.pull = [this] {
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
        const QString path = QDir(designs.path()).filePath(QString::fromLatin1(file));
        EXPECT_TRUE(selection->selectFile(path, KindNone));
        simulator = std::make_unique<sim::Simulator>(host, *sim::builtinScenario(QString::fromLatin1(scenario)));
        simulator->attach(device);
        DownloadRunEnvironment env;
        env.host = &host;
        env.prompts = &prompts;
        env.sink = &sink;
        env.logPath = QDir(data.path()).filePath(QStringLiteral("DLog.wri"));
        env.installNodeSettings =
            NodeSettingsInstaller(QDir(data.path()).filePath(QStringLiteral("Node Default Settings.res")));
        run = std::make_unique<DownloadRun>(env);
        DownloadRequest r;
        r.selection = selection.get();
        r.selectedModified = QFileInfo(path).lastModified();
        r.store = store.get();
        r.settings = &settings;
        r.portType = 0;
        r.comPort = 1;
        r.targetNode = target;
        r.serialControl = &device;
        const DownloadResult result = run->run(r);
        endedAt = host.elapsed();
        return result;
    }

    QTemporaryDir data, designs;
    PullingSink sink;
    ScriptedPrompts prompts;
    std::unique_ptr<NodeOSStore> store;
    std::unique_ptr<FileSelection> selection;
    DownloadSettings settings;
    VirtualHost host;
    VirtualSerialDevice device;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<DownloadRun> run;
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pullPosted = false;
        pulledAt = -1.0;
        sink.messages.clear();
        sink.log.clear();
        device.setPresent(true);
        sink.pullAtProgress = c.progress;
        sink.pullAtMessage = QString::fromLatin1(c.message);
        pullDelay = c.delay;
        const DownloadResult r = download(c.scenario);
        ASSERT_GE(pulledAt, 0.0) << "the transfer never got that far\n" << sink.messages.join('\n').toStdString();
        EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
        EXPECT_EQ(r.errorNumber, err::PortNotOpen);
        EXPECT_LT(endedAt - pulledAt, 0.01) << "the download went on after the port had gone";
        EXPECT_TRUE(sink.messages.contains(QStringLiteral("COM Port access has been lost!  Download aborted.")))
            << sink.messages.join('\n').toStdString();
        EXPECT_FALSE(sink.messages.contains(QStringLiteral(">> Data loss detected!")));
        EXPECT_EQ(sink.log.filter(QStringLiteral("has been lost")),
                  QStringList{"!Error: COM Port 1 has been lost: Input/output error"});
        EXPECT_EQ(sink.messages.last(), QStringLiteral("Done."));
        EXPECT_FALSE(sink.messages.contains(QStringLiteral("Closing port connection..."))) << "nothing left to close";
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
        sink.messages.clear();
        sink.log.clear();
        device.setPresent(true);
        sink.pullAtMessage = QString::fromLatin1(c.message);
        pullDelay = c.delay;
        const DownloadResult r = download(c.scenario, c.file, c.target);
        ASSERT_GE(pulledAt, 0.0) << "never shown: " << c.message << "\n" << sink.messages.join('\n').toStdString();
        EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
        EXPECT_LT(endedAt - pulledAt, 0.01) << "the download went on after the port had gone";
        EXPECT_EQ(sink.log.filter(QStringLiteral("has been lost")),
                  QStringList{"!Error: COM Port 1 has been lost: Input/output error"});
        EXPECT_EQ(sink.log.filter(QStringLiteral("0x80040103")).size(), 1) << "the step ended with the port error";
        EXPECT_EQ(sink.messages.last(), QStringLiteral("Done."));
        // Whichever step met it, the user hears of the lost port, not of what the step made of it.
        EXPECT_EQ(sink.messages.count(QStringLiteral("COM Port access has been lost!  Download aborted.")), 1)
            << sink.messages.join('\n').toStdString();
        EXPECT_EQ(r.errorNumber, err::PortNotOpen);
        EXPECT_TRUE(r.explanation.startsWith(
            QStringLiteral("Data could not be received because the communication Port is not open.")))
            << r.explanation.toStdString();
    }
}
