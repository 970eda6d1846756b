// The real orbix-sim on a pseudo-terminal, reached through the program's own serial path:
// QtSerialDevice, CTransCOMPort and ORBXComms under the Qt event loop.
#include "platform/QtHost.h"
#include "support/PtyDownload.h"
#include "support/PtySim.h"
#include "support/QtTestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;

namespace {

#ifdef ORBIX_SIM_EXE

// The test is built only when ORBIX_SIM_EXE names the simulator program; without it the file holds
// no tests.
TEST(SimPty, DemoAnswersTransceiverAndNodePings)
{
    // A Qt application object has to exist before the host, the serial device or the simulator
    // process is created.
    test::ensureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The simulator writes the summary into the temporary directory, and the directory is removed
    // when the test ends; the file is read back only after stop().
    const QString summary = dir.filePath(QStringLiteral("summary.json"));

    test::PtySim sim;
    ASSERT_TRUE(sim.start(QStringLiteral(ORBIX_SIM_EXE),
                          {QStringLiteral("--scenario"), QStringLiteral("demo"), QStringLiteral("--summary"), summary,
                           QStringLiteral("--transcript"), dir.filePath(QStringLiteral("transcript.txt"))}))
        << sim.error().toStdString();
    const QString path = sim.device();
    // A path outside /dev means the pseudo-terminal was not set up, and the message shows what
    // came back instead.
    ASSERT_TRUE(path.startsWith(QLatin1String("/dev/"))) << path.toStdString();

    QtHost host;
    {
        // The inner block destroys the line and its comms after ClosePort, before the simulator is
        // stopped below.
        test::PtyComms line(host, 7, path);
        ORBXComms &comms = line.comms;
        ASSERT_TRUE(comms.PortOpen());

        EXPECT_TRUE(comms.TransceiverPing());
        // In the demo scenario, the passthrough setup answers 2.
        EXPECT_EQ(comms.TransceiverPassthroughInit(), 2);
        std::int32_t data = 0;
        bool single = false;
        // Node 1 of the demo answers the ping and puts 1 into data.
        EXPECT_TRUE(comms.PingNode(1, data, 2, 2.0f, single));
        EXPECT_EQ(data, 1);
        comms.ClosePort();
    }

    ASSERT_TRUE(sim.stop()); // SIGTERM: the simulator writes its summary and ends cleanly
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);
    const std::optional<QJsonObject> written = test::ReadJsonObject(summary);
    ASSERT_TRUE(written);
    const QJsonObject s = *written;
    EXPECT_EQ(s["scenario"].toString(), QStringLiteral("demo"));
    const QJsonArray commands = s["commands"].toArray();
    // The three exchanges above each leave a command in the summary, and the transceiver ping
    // comes first.
    ASSERT_GE(commands.size(), 3);
    EXPECT_EQ(commands[0].toObject()["text"].toString(), QStringLiteral("0x90 ping"));
    EXPECT_TRUE(s["violations"].toArray().isEmpty());
}

#endif

} // namespace
