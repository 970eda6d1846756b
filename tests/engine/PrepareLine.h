#pragma once

#include "WrittenFiles.h"
#include "engine/DownloadSession.h"
#include "engine/DownloadSteps.h"
#include "files/FileFixtures.h"
#include "files/ParseFile.h"
#include "files/PhasePlacement.h"
#include "orbixsim/Wire.h"
#include "support/DownloadState.h"
#include "support/SimulatedLine.h"
#include "support/Tables.h"
#include "support/Transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbix::test {

// Everything one download needs from the point where the bootloader answers at 99: the selected
// file and its phases, the Node OS store, the settings, scripted prompts, a recording sink, and
// the program's message layer with the simulator at the far end, on a virtual clock.
class PrepareLine : public SimulatedLine, public DownloadState {
protected:
    PrepareLine()
    {
        comms.SetLog(&sink);
        status.InvalidNodeFound = true;
        settings.baudRateOption = -1;
    }

    // Writes the file, makes it the selected file and places its regions into the phases.
    QString selectFile(mkfile::Spec spec, const QString &name = QStringLiteral("Cab_Node 5.bin"))
    {
        path = dir.filePath(name);
        writeSpec(path, spec);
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
        mkfile::Spec spec = DesignSpec(5, nodeType);
        spec.format = format;
        spec.regions = std::move(regions);
        return selectFile(spec);
    }

    // A Design of one small region, and the simulator of this network at the far end.
    void startSmallDesign(const sim::Scenario &scenario)
    {
        design({mkfile::Region::inPhase(3, 0, 100)});
        start(scenario);
    }

    // A Lumen III bootloader file of that version with these regions, selected.
    QString selectBootloader(std::vector<mkfile::Region> regions, int major = 1, int minor = 0)
    {
        mkfile::Spec spec = BootloaderSpec(7, major, minor);
        spec.regions = std::move(regions);
        return selectFile(spec, QStringLiteral("Lumen III Bootloader.bin"));
    }

    // Writes a Node OS file (version 4.3) for the node type into the data folder and makes it the
    // store's valid entry for the type's Node OS family.
    QString storeNodeOS(int nodeType, const QString &name, mkfile::Format format = mkfile::Format::Current,
                        std::vector<mkfile::Region> regions = {})
    {
        mkfile::Spec spec = OSSpec(nodeType, 4, 3);
        spec.format = format;
        spec.regions = std::move(regions);
        const QString osPath = dir.filePath(name);
        writeSpec(osPath, spec);
        NodeOSEntry &e = setStoreOS(nodeType, 4, 3, name);
        e.nodeType = nodeType;
        e.folder = dir.path() + QLatin1Char('/');
        e.currentFormat = format == mkfile::Format::Current;
        return osPath;
    }

    // The bytes of region entry k of the selected file (or of another one).
    QByteArray fileRegion(int k, const QString &from = {}) const
    {
        return regionBytes(from.isEmpty() ? path : from, k);
    }

    // The session of the selected file; the version checks count as passed unless asked.
    DownloadSession &startSession(bool versionsApproved = true)
    {
        newSession(comms);
        session->setSupportAddress(TestSupportAddress);
        session->setTargetNode(5);
        session->setVersionsApproved(versionsApproved);
        return *session;
    }

    bool prepare()
    {
        if (!session)
            startSession();
        return PrepareForDownload(*session, status) == Preparation::Ready;
    }

    // The transfer as the orchestration starts it once the preparation succeeded.
    TransferOutcome transfer() { return TransferAfterPreparation(*session, status); }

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

    QString path;
};

} // namespace orbix::test
