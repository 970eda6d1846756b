// A whole small download in real time: the program's own serial path (QtSerialDevice,
// CTransCOMPort, ORBXComms under the Qt event loop) against the real orbix-sim on a
// pseudo-terminal, through its Serial Transceiver at 57,600 baud with the line rate emulated.
// What the node received is checked from the simulator's summary.
#include "MkFile.h"
#include "engine/DownloadSteps.h"
#include "files/ParseFile.h"
#include "files/PhasePlacement.h"
#include "platform/QtHost.h"
#include "support/FileBytes.h"
#include "support/PtyDownload.h"
#include "support/PtySim.h"
#include "support/QtTestMain.h"
#include "support/Recorders.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace orbix;

namespace {

#ifdef ORBIX_SIM_EXE

const char *const Scenario = R"({
  "name": "e2e-download",
  "transceiver": {"mode": "present"},
  "nodes": [{"number": 5, "type": 7, "live": false, "quillonVersion": "3.2", "protocolRevision": 3,
             "finalBusySeconds": 0.2}]
})";

TEST(SimPtyDownload, WholeDownloadReachesTheNodesMemoryIntact)
{
    test::ensureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString summary = dir.filePath(QStringLiteral("summary.json"));
    const QString scenario = dir.filePath(QStringLiteral("scenario.json"));
    ASSERT_NO_FATAL_FAILURE(test::writeAll(scenario, Scenario));

    // The Design: a region by number and one by address above 64 KiB, neither a whole number
    // of frames.
    mkfile::Spec spec;
    spec.kind = mkfile::Kind::Design;
    spec.nodeNumber = 5;
    spec.nodeType = 7;
    spec.regions = {mkfile::Region::inPhase(3, 0, 1300), mkfile::Region::atAddress(0x10020, 517)};
    const QString path = dir.filePath(QStringLiteral("Cab_Node 5.bin"));
    QString error;
    ASSERT_TRUE(mkfile::Write(path, spec, &error)) << error.toStdString();

    test::RecordingSink sink;
    test::ScriptedPrompts prompts;
    const ParseResult parsed = ParseFile(path, sink);
    ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
    PhaseTable phases;
    ASSERT_TRUE(AddFileToPhases(phases, {path, 7, false, 0}, sink, nullptr));

    test::PtySim sim;
    ASSERT_TRUE(sim.start(QStringLiteral(ORBIX_SIM_EXE),
                          {QStringLiteral("--scenario"), scenario, QStringLiteral("--summary"), summary}))
        << sim.error().toStdString();
    const QString device = sim.device();
    ASSERT_TRUE(device.startsWith(QLatin1String("/dev/"))) << device.toStdString();

    QtHost host;
    {
        test::PtyComms line(host, 3, device, &sink);
        ORBXComms &comms = line.comms;
        ASSERT_TRUE(comms.PortOpen());
        EXPECT_FALSE(line.control.lowLatency()) << "a pseudo-terminal has no low-latency mode";

        // What the network search leaves behind: a transceiver in passthrough, a bootloader at 99.
        NetworkStatus status;
        status.TransceiverFound = comms.TransceiverPing();
        ASSERT_TRUE(status.TransceiverFound);
        status.MaxBaudCode = std::int16_t(comms.TransceiverPassthroughInit());
        ASSERT_EQ(status.MaxBaudCode, 2);
        status.InvalidNodeFound = true;

        test::PtySession download(parsed.info, phases, dir.path(), -1, comms, prompts, sink);
        download.session.setTargetNode(5);

        ASSERT_EQ(PrepareForDownload(download.session, status), Preparation::Ready)
            << sink.messages.join('\n').toStdString();
        EXPECT_EQ(comms.BaudRate(), 57600);

        EXPECT_EQ(test::TransferAfterPreparation(download.session, status), TransferOutcome::Completed)
            << sink.messages.join('\n').toStdString();
        comms.ClosePort();
    }
    // The node restarts a moment after its final word; the summary then counts the download.
    host.pause(Deadline::steadyIn(host, 0.6));

    ASSERT_TRUE(sim.stop());
    EXPECT_EQ(sim.process().exitCode(), 0);
    const std::optional<QJsonObject> written = test::ReadJsonObject(summary);
    ASSERT_TRUE(written);
    const QJsonObject s = *written;
    EXPECT_TRUE(s["violations"].toArray().isEmpty()) << QJsonDocument(s["violations"].toArray()).toJson().toStdString();
    const QJsonObject node = s["nodes"].toArray().at(0).toObject();
    EXPECT_EQ(node["downloads"].toInt(), 1);

    QFile designFile(path);
    ASSERT_TRUE(designFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = designFile.readAll();
    const std::map<QString, QByteArray> expected{{QStringLiteral("3.0"), test::FileRegion(bytes, 0)},
                                                 {QStringLiteral("0x10020"), test::FileRegion(bytes, 1)}};
    std::map<QString, std::pair<qint64, QString>> images;
    for (const QJsonValue &v : node["images"].toArray()) {
        const QJsonObject image = v.toObject();
        images[image["region"].toString()] = {image["length"].toInteger(), image["sha256"].toString()};
    }
    ASSERT_EQ(images.size(), expected.size());
    for (const auto &[key, data] : expected) {
        ASSERT_TRUE(images.count(key)) << key.toStdString();
        EXPECT_EQ(images[key].first, data.size()) << key.toStdString();
        EXPECT_EQ(images[key].second, test::Sha256Hex(data)) << key.toStdString();
    }
    EXPECT_EQ(expected.at(QStringLiteral("3.0")).size(), 1300);
}

#endif

} // namespace
