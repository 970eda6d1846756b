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

#include <csignal>

using namespace orbix;
using namespace orbix::test;

namespace {

#ifdef ORBIX_SIM_EXE

TEST(WindowPty, TheReadmesFirstDownloadOnTheDemoNetwork)
{
    ensureWidgetApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString designs = dir.filePath("Designs");
    QDir().mkpath(designs);
    QString error;
    ASSERT_TRUE(mkfile::WriteSamples(designs, nullptr, &error)) << error.toStdString();
    const QString summary = dir.filePath("summary.json");

    PtySim sim;
    ASSERT_TRUE(sim.start(QStringLiteral(ORBIX_SIM_EXE), {"--scenario", "demo", "--summary", summary}))
        << sim.error().toStdString();
    const QString device = sim.device();
    ASSERT_TRUE(device.startsWith("/dev/")) << device.toStdString();

    QtHost host;
    FixedComPort com1(1, device);
    ScriptedPrompts prompts;
    prompts.answer(PromptAnswer::Yes); // set the Lumen III's clock
    DownloaderEnvironment env;
    env.host = &host;
    env.dataFolder = dir.filePath("ORBIX");
    env.designFolder = designs;
    env.prompts = &prompts;
    env.makeSerialDevice = [&com1]() -> std::unique_ptr<ISerialDevice> {
        return std::make_unique<QtSerialDevice>(&com1);
    };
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

    ASSERT_TRUE(sim.stop());
    const std::optional<QJsonObject> written = ReadJsonObject(summary);
    ASSERT_TRUE(written);
    const QJsonObject s = *written;
    EXPECT_TRUE(s["violations"].toArray().isEmpty()) << QJsonDocument(s["violations"].toArray()).toJson().toStdString();
    QJsonObject lumen;
    for (const QJsonValue &n : s["nodes"].toArray())
        if (n.toObject()["number"].toInt() == 5)
            lumen = n.toObject();
    EXPECT_EQ(lumen["downloads"].toInt(), 1);
    EXPECT_EQ(lumen["mode"].toString(), "live");
    QFile design(designs + "/Cab_Node 5.bin");
    ASSERT_TRUE(design.open(QIODevice::ReadOnly));
    const QByteArray region = FileRegion(design.readAll(), 0);
    const QJsonArray images = lumen["images"].toArray();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].toObject()["region"].toString(), "3.0");
    EXPECT_EQ(images[0].toObject()["length"].toInteger(), region.size());
    EXPECT_EQ(images[0].toObject()["sha256"].toString(), Sha256Hex(region));
}

// The README's fifth step on the live network: node 2 is invalidated from the window, the
// transceiver's power is recycled, and the Design brings the node back from its bootloader.
TEST(WindowPty, TheReadmesInvalidationOnTheLiveNetwork)
{
    ensureWidgetApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString designs = dir.filePath("Designs");
    QDir().mkpath(designs);
    QString error;
    ASSERT_TRUE(mkfile::WriteSamples(designs, nullptr, &error)) << error.toStdString();
    const QString summary = dir.filePath("summary.json");

    PtySim sim;
    ASSERT_TRUE(sim.start(QStringLiteral(ORBIX_SIM_EXE), {"--scenario", "live", "--summary", summary}))
        << sim.error().toStdString();
    const QString device = sim.device();
    ASSERT_TRUE(device.startsWith("/dev/")) << device.toStdString();

    QtHost host;
    FixedComPort com1(1, device);
    ScriptedPrompts prompts;
    DownloaderEnvironment env;
    env.host = &host;
    env.dataFolder = dir.filePath("ORBIX");
    env.designFolder = designs;
    env.prompts = &prompts;
    env.makeSerialDevice = [&com1]() -> std::unique_ptr<ISerialDevice> {
        return std::make_unique<QtSerialDevice>(&com1);
    };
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

        ASSERT_EQ(::kill(pid_t(sim.process().processId()), SIGUSR2), 0);
        host.pause(Deadline::steadyIn(host, 0.3));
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

    ASSERT_TRUE(sim.stop());
    const std::optional<QJsonObject> written = ReadJsonObject(summary);
    ASSERT_TRUE(written);
    const QJsonObject s = *written;
    EXPECT_TRUE(s["violations"].toArray().isEmpty()) << QJsonDocument(s["violations"].toArray()).toJson().toStdString();
    QJsonObject compact;
    for (const QJsonValue &n : s["nodes"].toArray())
        if (n.toObject()["number"].toInt() == 2)
            compact = n.toObject();
    EXPECT_EQ(compact["downloads"].toInt(), 1);
    EXPECT_EQ(compact["mode"].toString(), "live");
}

#endif

} // namespace
