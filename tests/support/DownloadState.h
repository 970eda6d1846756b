#pragma once

#include "comms/ORBXComms.h"
#include "engine/DownloadSession.h"
#include "engine/NetworkStatus.h"
#include "files/NodeOSStore.h"
#include "files/PhaseTable.h"
#include "settings/DownloadSettings.h"
#include "support/Recorders.h"

#include <QTemporaryDir>

#include <memory>

namespace orbix::test {

// The support address the tests' sessions name, so the expected texts do not depend on how
// the build was configured.
inline const QString TestSupportAddress = QStringLiteral("www.support.example");

// What one download works with besides its line: a Node OS store on an empty temporary folder
// (entries are set by hand), the selected file and its phase table, the settings, the network
// status record, scripted prompts, a sink that keeps what it is told, and the session over them.
template <class Sink = RecordingSink> struct DownloadStateOf {
    DownloadStateOf() : store(prompts, NodeOSStoreConfig{dir.path(), dir.path(), dir.path(), false, {}}) {}

    // A session of the file as it stands now, talking through comms.
    DownloadSession &newSession(ORBXComms &comms)
    {
        session = std::make_unique<DownloadSession>(file, phases, store, settings, prompts, sink);
        session->setComms(&comms);
        return *session;
    }

    // Gives a node type's Node OS family a valid, accepted file of that version in the store, one
    // that runs Designs of that Circuit Composer version or later.
    NodeOSEntry &setStoreOS(int type, int major, int minor, const QString &fileName, int compMajor = 0,
                            int compMinor = 0, int compBuild = 0)
    {
        NodeOSEntry &e = store.entry(OSFamily(type));
        e.valid = true;
        e.opened = true;
        e.required = true;
        e.versionAccepted = true;
        e.folder = QStringLiteral("/os/");
        e.fileName = fileName;
        e.osMajor = std::uint8_t(major);
        e.osMinor = std::uint8_t(minor);
        e.minCompiler[0] = std::uint8_t(compMajor);
        e.minCompiler[1] = std::uint8_t(compMinor);
        e.minCompiler[2] = std::uint8_t(compBuild);
        return e;
    }

    // The Node OS phase holds a file (or not), selected or not.
    void setNodeOSPhase(bool inUse, bool selected, const QString &sourceFile = QStringLiteral("/os/file.bin"))
    {
        phases.phases[NodeOSPhase].inUse = inUse;
        phases.phases[NodeOSPhase].sourceFile = inUse ? sourceFile : QString();
        phases.phases[NodeOSPhase].selected = selected;
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    Sink sink;
    NodeOSStore store;
    DownloadSettings settings;
    FileInfo file;
    PhaseTable phases;
    NetworkStatus status;
    std::unique_ptr<DownloadSession> session;
};

using DownloadState = DownloadStateOf<>;

} // namespace orbix::test
