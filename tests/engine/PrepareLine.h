#pragma once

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
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "orbixsim/Wire.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "settings/DownloadSettings.h"
#include "support/Recorders.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orbix::test {

// A Lumen III (node 5) waiting in its region-capable bootloader 3.2 at 99, reached directly.
inline sim::NodeSpec lumenAt99()
{
    sim::NodeSpec n;
    n.number = 5;
    n.nodeType = 7;
    n.live = false;
    n.quillonVersion = 0x0302;
    n.protocolRevision = 3;
    n.finalBusySeconds = 0.0;
    return n;
}

inline sim::Scenario lineTo(std::vector<sim::NodeSpec> nodes, std::vector<sim::FaultSpec> faults = {},
                            sim::TransceiverMode mode = sim::TransceiverMode::Absent)
{
    sim::Scenario s;
    s.name = QStringLiteral("prepare");
    s.transceiver.mode = mode;
    s.nodes = std::move(nodes);
    s.faults = std::move(faults);
    return s;
}

// A fault on a bootloader command (sub-field -1: any).
inline sim::FaultSpec commandFault(int command, int sub, sim::FaultAction action, int count = 1, int data = 0)
{
    sim::FaultSpec f;
    f.command = command;
    f.subField = sub;
    f.action = action;
    f.count = count;
    f.data = data;
    return f;
}

// A fault on a network message of the program (909, 908, 914, ...).
inline sim::FaultSpec messageFault(int message, sim::FaultAction action, int count = 1)
{
    sim::FaultSpec f;
    f.message = message;
    f.action = action;
    f.count = count;
    return f;
}

// Everything one download needs from the point where the bootloader answers at 99: the selected
// file and its phases, the Node OS store, the settings, scripted prompts, a recording sink, and
// the program's message layer with the simulator at the far end, on a virtual clock.
class PrepareLine : public ::testing::Test {
protected:
    PrepareLine()
        : store(prompts, NodeOSStoreConfig{dir.path(), dir.path(), dir.path(), false, {}}), device(host),
          comms(host, &device)
    {
        comms.SetLog(&sink);
        status.InvalidNodeFound = true;
        status.TargetNode = 5;
        settings.baudRateOption = -1;
    }

    // Writes the file, makes it the selected file and places its regions into the phases.
    QString selectFile(mkfile::Spec spec, const QString &name = QStringLiteral("Cab_Node 5.bin"))
    {
        path = dir.filePath(name);
        QString error;
        EXPECT_TRUE(mkfile::Write(path, spec, &error)) << error.toStdString();
        const ParseResult parsed = ParseFile(path, sink);
        EXPECT_TRUE(parsed.ok) << parsed.message.toStdString();
        file = parsed.info;
        file.nodeTypeName = store.types().name(file.nodeType);
        phases.clear();
        QString message;
        EXPECT_TRUE(AddFileToPhases(phases, {path, file.nodeType, false, 0}, sink, &message)) << message.toStdString();
        return path;
    }

    // A Design for node 5 with these regions.
    QString design(std::vector<mkfile::Region> regions, int nodeType = 7,
                   mkfile::Format format = mkfile::Format::Current)
    {
        mkfile::Spec spec;
        spec.kind = mkfile::Kind::Design;
        spec.format = format;
        spec.nodeNumber = 5;
        spec.nodeType = nodeType;
        spec.regions = std::move(regions);
        return selectFile(spec);
    }

    // Writes a Node OS file for the node type into the data folder and makes it the store's
    // valid entry for the type's Node OS family.
    QString storeNodeOS(int nodeType, const QString &name, mkfile::Format format = mkfile::Format::Current,
                        std::vector<mkfile::Region> regions = {})
    {
        mkfile::Spec spec;
        spec.kind = mkfile::Kind::NodeOS;
        spec.format = format;
        spec.nodeType = nodeType;
        spec.versionMajor = 4;
        spec.versionMinor = 3;
        spec.regions = std::move(regions);
        const QString osPath = dir.filePath(name);
        QString error;
        EXPECT_TRUE(mkfile::Write(osPath, spec, &error)) << error.toStdString();
        NodeOSEntry &e = store.entry(OSFamily(nodeType));
        e.valid = true;
        e.opened = true;
        e.required = true;
        e.versionAccepted = true;
        e.nodeType = nodeType;
        e.folder = dir.path() + QLatin1Char('/');
        e.fileName = name;
        e.osMajor = 4;
        e.osMinor = 3;
        e.currentFormat = format == mkfile::Format::Current;
        return osPath;
    }

    // The bytes of region entry k of a current-format file, as the file's region table gives them.
    QByteArray fileRegion(int k, const QString &from = {}) const
    {
        QFile f(from.isEmpty() ? path : from);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const qint64 entry = 8 + 16 * k;
        auto u32 = [&](qint64 at) {
            return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 |
                   quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
        };
        return bytes.mid(u32(entry + 10), u32(entry + 6));
    }

    void start(const sim::Scenario &scenario)
    {
        simulator = std::make_unique<sim::Simulator>(host, scenario);
        simulator->attach(device);
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->SetPortOpen(true);
    }

    // The session of the selected file; the version checks count as passed unless asked.
    DownloadSession &startSession(bool versionsApproved = true)
    {
        session = std::make_unique<DownloadSession>(file, phases, store, settings, prompts, sink);
        session->setSupportAddress(QStringLiteral("www.support.example"));
        session->setComms(&comms);
        session->setTargetNode(5);
        session->setVersionsApproved(versionsApproved);
        return *session;
    }

    bool prepare()
    {
        if (!session)
            startSession();
        return PrepareForDownload(*session, status);
    }

    // A ping of the node at that address through the program's message layer.
    bool ping(int node)
    {
        std::int32_t data = 0;
        bool single = false;
        return comms.PingNode(node, data, 2, 1.0f, single);
    }

    // The transfer as the orchestration starts it once the preparation succeeded.
    TransferOutcome transfer()
    {
        DownloadParams p;
        p.PortType = std::int16_t(session->portType());
        p.BufferSizeCode = 7;
        p.TargetNode = 5;
        p.NodeType = status.NodeType;
        p.RegionCompatible = status.RegionCompatible;
        p.ProtocolRevision = status.ProtocolRevision;
        CDownload download(phases, sink, prompts);
        return download.DownloadNode(comms, p);
    }

    // The bootloader commands (command/sub-field data) the node heard, in order, as "243/3 1".
    std::vector<std::string> commandsHeard(int fromCommand = 0) const
    {
        std::vector<std::string> out;
        for (sim::Message m : simulator->messagesReceived()) {
            const sim::CommandView c = sim::commandView(m);
            if (c.command >= fromCommand)
                out.push_back(std::to_string(c.command) + "/" + std::to_string(c.subField) + " " +
                              std::to_string(c.data));
        }
        return out;
    }

    // The same for these commands only.
    std::vector<std::string> commandsOf(std::initializer_list<int> wanted) const
    {
        std::vector<std::string> out;
        for (const std::string &c : commandsHeard(0))
            for (int w : wanted)
                if (c.rfind(std::to_string(w) + "/", 0) == 0)
                    out.push_back(c);
        return out;
    }

    // Log lines that begin with prefix.
    QStringList logLines(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : sink.log)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    RecordingSink sink;
    NodeOSStore store;
    DownloadSettings settings;
    FileInfo file;
    PhaseTable phases;
    NetworkStatus status;
    QString path;
    VirtualHost host;
    VirtualSerialDevice device;
    ORBXComms comms;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<DownloadSession> session;
};

// Names a parameterised case after its `name`.
struct NamedCase {
    template <class Param> std::string operator()(const ::testing::TestParamInfo<Param> &info) const
    {
        return info.param.name;
    }
};

} // namespace orbix::test
