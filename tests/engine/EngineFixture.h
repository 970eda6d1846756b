#pragma once

#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "engine/DownloadSession.h"
#include "engine/NetworkStatus.h"
#include "files/NodeOSStore.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "settings/DownloadSettings.h"
#include "support/Recorders.h"
#include "support/ScriptedPeer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orbix::test {

// The support address the tests' sessions name, so the expected texts do not depend on how
// the build was configured.
inline const QString TestSupportAddress = QStringLiteral("www.support.example");

// A message box as the user sees it.
struct ExpectedBox {
    const char *text;
    const char *title;
    PromptButtons buttons;
    PromptIcon icon;
    int defaultButton;
};

inline void ExpectBox(const MessageBoxRequest &got, const ExpectedBox &want)
{
    EXPECT_EQ(got.text, QString::fromUtf8(want.text));
    EXPECT_EQ(got.title, QString::fromUtf8(want.title));
    EXPECT_EQ(int(got.buttons), int(want.buttons));
    EXPECT_EQ(int(got.icon), int(want.icon));
    EXPECT_EQ(got.defaultButton, want.defaultButton);
}

// One download's state for the checks: a Node OS store without files (entries are set by hand),
// a selected file, its phase table, the settings, scripted prompts and a recording sink, and a
// message layer whose far end is a scripted peer on a virtual clock.
class EngineFixture : public ::testing::Test {
protected:
    EngineFixture()
        : store(prompts, NodeOSStoreConfig{dir.path(), dir.path(), dir.path(), false, {}}), device(host),
          peer(host, device), comms(host, &device)
    {
        comms.SetLog(&sink);
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->SetPortOpen(true);
        file.valid = true;
        file.kind = KindDesign;
    }

    // Gives a node type's Node OS family a valid file of that version in the store.
    void setStoreOS(int type, int major, int minor, const QString &fileName, int compMajor = 0, int compMinor = 0,
                    int compBuild = 0)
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
    }

    // The Node OS phase holds a file (or not), selected or not.
    void setNodeOSPhase(bool inUse, bool selected)
    {
        phases.phases[NodeOSPhase].inUse = inUse;
        phases.phases[NodeOSPhase].sourceFile = inUse ? QStringLiteral("/os/file.bin") : QString();
        phases.phases[NodeOSPhase].selected = selected;
    }

    // A session of the file as it stands now; Force Full Download changes are recorded.
    DownloadSession &startSession(bool forceFullDownload = false)
    {
        session = std::make_unique<DownloadSession>(file, phases, store, settings, prompts, sink);
        session->setSupportAddress(TestSupportAddress);
        session->setComms(&comms);
        session->setForceFullDownload(forceFullDownload);
        session->setForceFullDownloadListener([this](bool on) { forceFullNotices.push_back(on); });
        return *session;
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    RecordingSink sink;
    NodeOSStore store;
    DownloadSettings settings;
    FileInfo file;
    PhaseTable phases;
    NetworkStatus status;
    VirtualHost host;
    VirtualSerialDevice device;
    ScriptedPeer peer;
    ORBXComms comms;
    std::unique_ptr<DownloadSession> session;
    std::vector<bool> forceFullNotices;
};

} // namespace orbix::test
