// The main window as scripts/run.sh starts it, in real time: the Qt event loop as its host, the
// real serial path on the pseudo-terminal of the real orbix-sim running the demo network. The
// first download of the README goes through; what the node received is read from the
// simulator's summary.
#include "UiFixture.h"

#include "MkFile.h"
#include "platform/QtHost.h"
#include "platform/QtSerialDevice.h"
#include "support/FileBytes.h"
#include "support/FixedComPort.h"
#include "support/PtySim.h"
#include "ui/frmInvalidate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

using namespace orbix;
using namespace orbix::test;

namespace {

#ifdef ORBIX_SIM_EXE

// The sample files, orbix-sim on a pseudo-terminal bound to COM1, and the window's environment
// on the Qt event loop.
class WindowPty : public ::testing::Test {
protected:
    void start(const char *scenario)
    {
        ensureWidgetApp();
        ASSERT_TRUE(dir.isValid());
        designs = dir.filePath("Designs");
        QDir().mkpath(designs);
        QString error;
        ASSERT_TRUE(mkfile::WriteSamples(designs, nullptr, &error)) << error.toStdString();
        summary = dir.filePath("summary.json");

        ASSERT_TRUE(sim.start(QStringLiteral(ORBIX_SIM_EXE), {"--scenario", scenario, "--summary", summary}))
            << sim.error().toStdString();
        const QString device = sim.device();
        ASSERT_TRUE(device.startsWith("/dev/")) << device.toStdString();

        com1 = std::make_unique<FixedComPort>(1, device);
        env.host = &host;
        env.dataFolder = dir.filePath("ORBIX");
        env.profileStoreFile = dir.filePath("Arvent Systems/RemoteServer.conf");
        env.designFolder = designs;
        env.prompts = &prompts;
        env.makeSerialDevice = [this]() -> std::unique_ptr<ISerialDevice> {
            return std::make_unique<QtSerialDevice>(com1.get());
        };
    }

    // Stops the simulator and gives its summary of the node; the network saw nothing a real
    // device would not have understood.
    QJsonObject stopAndSummarize(int number)
    {
        EXPECT_TRUE(sim.stop());
        const std::optional<QJsonObject> written = ReadJsonObject(summary);
        EXPECT_TRUE(written);
        const QJsonObject s = written.value_or(QJsonObject());
        EXPECT_TRUE(s["violations"].toArray().isEmpty())
            << QJsonDocument(s["violations"].toArray()).toJson().toStdString();
        for (const QJsonValue &n : s["nodes"].toArray())
            if (n.toObject()["number"].toInt() == number)
                return n.toObject();
        return {};
    }

    QTemporaryDir dir;
    QString designs, summary;
    PtySim sim;
    QtHost host;
    std::unique_ptr<FixedComPort> com1;
    ScriptedPrompts prompts;
    DownloaderEnvironment env;
};

TEST_F(WindowPty, TheReadmesFirstDownloadOnTheDemoNetwork)
{
    ASSERT_NO_FATAL_FAILURE(start("demo"));
    prompts.answer(PromptAnswer::Yes); // set the Lumen III's clock
    {
        frmDownloader window(env);
        window.Load(true);
        ASSERT_TRUE(window.SelectChosenFile(designs + "/Cab_Node 5.bin", -1));
        EXPECT_EQ(window.target(), 5);
        window.cmdDownload->click();

        ASSERT_TRUE(window.lastDownload());
        EXPECT_EQ(window.lastDownload()->outcome, DownloadOutcome::Done)
            << window.messages().lines().join('\n').toStdString();
        EXPECT_EQ(window.messages().lines().last(), "Done.");
        EXPECT_EQ(window.lblFrame->text(), "Phase 3, Frame 16");
        EXPECT_TRUE(window.cmdDownload->isEnabled());
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, "Would you like to set this node's Date and Time?");
    }
    // The node restarts a moment after its final word; the summary then counts the download.
    host.pause(Deadline::steadyIn(host, 0.8));

    const QJsonObject lumen = stopAndSummarize(5);
    EXPECT_EQ(lumen["downloads"].toInt(), 1);
    EXPECT_EQ(lumen["mode"].toString(), "live");
    const QByteArray region = regionBytes(designs + "/Cab_Node 5.bin", 0);
    const QJsonArray images = lumen["images"].toArray();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].toObject()["region"].toString(), "3.0");
    EXPECT_EQ(images[0].toObject()["length"].toInteger(), region.size());
    EXPECT_EQ(images[0].toObject()["sha256"].toString(), Sha256Hex(region));
}

// The README's fifth step on the live network: node 2 is invalidated from the window, and the
// Design brings the node back from its bootloader, with no power switch in between.
TEST_F(WindowPty, TheReadmesInvalidationOnTheLiveNetwork)
{
    ASSERT_NO_FATAL_FAILURE(start("live"));
    {
        frmDownloader window(env);
        window.Load(true);
        window.SetTarget(2);
        QString question, outcome;
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<frmInvalidate *>(modal);
            ASSERT_NE(dialog, nullptr);
            question = dialog->lblMessage->text();
            dialog->cmdYes->click(); // the whole procedure runs before the click returns
            outcome = dialog->lblMessage->text();
            saveScreenshot(dialog, "invalidate-window-pty");
            dialog->cmdOk->click();
        });
        window.mnuOptionsInvalidate->trigger();
        EXPECT_EQ(question, "Are you sure you want to invalidate Node 2?");
        EXPECT_EQ(outcome, "Node 2 successfully invalidated.");
        EXPECT_TRUE(prompts.boxes.empty());

        ASSERT_TRUE(window.SelectChosenFile(designs + "/Demo_Node 2.bin", -1));
        EXPECT_EQ(window.target(), 2);
        window.cmdDownload->click();
        ASSERT_TRUE(window.lastDownload());
        EXPECT_EQ(window.lastDownload()->outcome, DownloadOutcome::Done)
            << window.messages().lines().join('\n').toStdString();
        EXPECT_TRUE(window.messages().lines().contains("Invalidated node found!"));
        EXPECT_EQ(window.messages().lines().last(), "Done.");
    }
    host.pause(Deadline::steadyIn(host, 1.5)); // the node restarts after its final word

    const QJsonObject compact = stopAndSummarize(2);
    EXPECT_EQ(compact["downloads"].toInt(), 1);
    EXPECT_EQ(compact["mode"].toString(), "live");
}

#endif

} // namespace
