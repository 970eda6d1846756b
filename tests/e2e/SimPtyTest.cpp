// The real orbix-sim on a pseudo-terminal, reached through the program's own serial path:
// QtSerialDevice, CTransCOMPort and ORBXComms under the Qt event loop.
#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "platform/QtHost.h"
#include "platform/QtSerialDevice.h"
#include "support/FixedComPort.h"
#include "support/QtTestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;

namespace {

#ifdef ORBIX_SIM_EXE

TEST(SimPty, DemoAnswersTransceiverAndNodePings)
{
    test::ensureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString summary = dir.filePath(QStringLiteral("summary.json"));

    QProcess sim;
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.start(QStringLiteral(ORBIX_SIM_EXE),
              {QStringLiteral("--scenario"), QStringLiteral("demo"), QStringLiteral("--summary"), summary,
               QStringLiteral("--transcript"), dir.filePath(QStringLiteral("transcript.txt"))});
    ASSERT_TRUE(sim.waitForStarted(10000));
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    ASSERT_TRUE(path.startsWith(QLatin1String("/dev/"))) << path.toStdString();

    QtHost host;
    test::FixedComPort resolver(7, path);
    {
        QtSerialDevice device(&resolver);
        ORBXComms comms(host, &device);
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->Connect(7);
        ASSERT_TRUE(comms.PortOpen());

        EXPECT_TRUE(comms.TransceiverPing());
        EXPECT_EQ(comms.TransceiverPassthroughInit(), 2);
        std::int32_t data = 0;
        bool single = false;
        EXPECT_TRUE(comms.PingNode(1, data, 2, 2.0f, single));
        EXPECT_EQ(data, 1);
        comms.ClosePort();
    }

    sim.terminate(); // SIGTERM: the simulator writes its summary and ends cleanly
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    QFile file(summary);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject s = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(s["scenario"].toString(), QStringLiteral("demo"));
    const QJsonArray commands = s["commands"].toArray();
    ASSERT_GE(commands.size(), 3);
    EXPECT_EQ(commands[0].toObject()["text"].toString(), QStringLiteral("0x90 ping"));
    EXPECT_TRUE(s["violations"].toArray().isEmpty());
}

#endif

} // namespace
