// A whole small download in real time: the program's own serial path (QtSerialDevice,
// CTransCOMPort, ORBXComms under the Qt event loop) against the real orbix-sim on a
// pseudo-terminal, through its Serial Transceiver at 57,600 baud with the line rate emulated.
// What the node received is checked from the simulator's summary.
#include "MkFile.h"
#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "engine/CDownload.h"
#include "engine/DownloadSession.h"
#include "engine/DownloadSteps.h"
#include "engine/NetworkStatus.h"
#include "files/NodeOSStore.h"
#include "files/ParseFile.h"
#include "files/PhasePlacement.h"
#include "platform/QtHost.h"
#include "platform/QtSerialDevice.h"
#include "settings/DownloadSettings.h"
#include "support/FixedComPort.h"
#include "support/QtTestMain.h"
#include "support/Recorders.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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

// The bytes of region entry k of a current-format file, as its region table gives them.
QByteArray regionData(const QByteArray &file, int k)
{
    const qint64 entry = 8 + 16 * k;
    auto u32 = [&](qint64 at) {
        return quint32(quint8(file[at])) | quint32(quint8(file[at + 1])) << 8 | quint32(quint8(file[at + 2])) << 16 |
               quint32(quint8(file[at + 3])) << 24;
    };
    return file.mid(u32(entry + 10), u32(entry + 6));
}

TEST(SimPtyDownload, WholeDownloadReachesTheNodesMemoryIntact)
{
    test::ensureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString summary = dir.filePath(QStringLiteral("summary.json"));
    const QString scenario = dir.filePath(QStringLiteral("scenario.json"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Scenario);
    }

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

    QProcess sim;
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.start(QStringLiteral(ORBIX_SIM_EXE),
              {QStringLiteral("--scenario"), scenario, QStringLiteral("--summary"), summary});
    ASSERT_TRUE(sim.waitForStarted(10000));
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    ASSERT_TRUE(device.startsWith(QLatin1String("/dev/"))) << device.toStdString();

    QtHost host;
    test::FixedComPort resolver(3, device);
    {
        QtSerialDevice control(&resolver);
        ORBXComms comms(host, &control);
        comms.SetLog(&sink);
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->Connect(3);
        ASSERT_TRUE(comms.PortOpen());
        EXPECT_FALSE(control.lowLatency()) << "a pseudo-terminal has no low-latency mode";

        // What the network search leaves behind: a transceiver in passthrough, a bootloader at 99.
        NetworkStatus status;
        status.TransceiverFound = comms.TransceiverPing();
        ASSERT_TRUE(status.TransceiverFound);
        status.MaxBaudCode = std::int16_t(comms.TransceiverPassthroughInit());
        ASSERT_EQ(status.MaxBaudCode, 2);
        status.InvalidNodeFound = true;
        status.TargetNode = 5;

        NodeOSStore store(prompts, NodeOSStoreConfig{dir.path(), dir.path(), dir.path(), false, {}});
        DownloadSettings settings;
        settings.baudRateOption = -1;
        DownloadSession session(parsed.info, phases, store, settings, prompts, sink);
        session.setComms(&comms);
        session.setVersionsApproved(true);

        ASSERT_TRUE(PrepareForDownload(session, status)) << sink.messages.join('\n').toStdString();
        EXPECT_EQ(comms.BaudRate(), 57600);

        DownloadParams params;
        params.BufferSizeCode = 7;
        params.TargetNode = 5;
        params.NodeType = status.NodeType;
        params.RegionCompatible = status.RegionCompatible;
        params.ProtocolRevision = status.ProtocolRevision;
        CDownload transfer(phases, sink, prompts);
        EXPECT_EQ(transfer.DownloadNode(comms, params), TransferOutcome::Completed)
            << sink.messages.join('\n').toStdString();
        comms.ClosePort();
    }
    // The node restarts a moment after its final word; the summary then counts the download.
    host.pause(Deadline::steadyIn(host, 0.6));

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);
    QFile file(summary);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject s = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(s["violations"].toArray().isEmpty()) << QJsonDocument(s["violations"].toArray()).toJson().toStdString();
    const QJsonObject node = s["nodes"].toArray().at(0).toObject();
    EXPECT_EQ(node["downloads"].toInt(), 1);

    QFile designFile(path);
    ASSERT_TRUE(designFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = designFile.readAll();
    const std::map<QString, QByteArray> expected{{QStringLiteral("3.0"), regionData(bytes, 0)},
                                                 {QStringLiteral("0x10020"), regionData(bytes, 1)}};
    std::map<QString, std::pair<qint64, QString>> images;
    for (const QJsonValue &v : node["images"].toArray()) {
        const QJsonObject image = v.toObject();
        images[image["region"].toString()] = {image["length"].toInteger(), image["sha256"].toString()};
    }
    ASSERT_EQ(images.size(), expected.size());
    for (const auto &[key, data] : expected) {
        ASSERT_TRUE(images.count(key)) << key.toStdString();
        EXPECT_EQ(images[key].first, data.size()) << key.toStdString();
        EXPECT_EQ(images[key].second,
                  QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()))
            << key.toStdString();
    }
    EXPECT_EQ(expected.at(QStringLiteral("3.0")).size(), 1300);
}

#endif

} // namespace
