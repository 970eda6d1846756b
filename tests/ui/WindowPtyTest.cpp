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

#endif

} // namespace
