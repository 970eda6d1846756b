#include "EngineFixture.h"

#include "engine/DownloadParams.h"
#include "engine/NetworkStatus.h"
#include "settings/DownloadSettings.h"
#include "transports/PortType.h"

using namespace orbix;
using namespace orbix::test;

namespace {

using DownloadSessionTest = EngineFixture;

// The window's check box and menu tick follow the switch through the listener, which hears
// each change once and nothing when the switch is set to what it already is.
TEST_F(DownloadSessionTest, ForceFullDownloadListenerHearsChangesOnly)
{
    DownloadSession &s = startSession(false);
    s.setForceFullDownload(false);
    s.setForceFullDownload(true);
    s.setForceFullDownload(true);
    s.setForceFullDownload(false);
    EXPECT_EQ(forceFullNotices, (std::vector<bool>{true, false}));
}

// The checks change the phase table the transfer will walk, not a copy of it.
TEST_F(DownloadSessionTest, WorksOnTheGivenPhaseTable)
{
    setNodeOSPhase(true, false);
    DownloadSession &s = startSession();
    s.selectNodeOSPhase(true);
    EXPECT_TRUE(phases.phases[NodeOSPhase].selected);
    EXPECT_TRUE(s.nodeOSPhaseHasFile());
}

// The target node has one home in a download, the session's working parameters. The records
// the steps hand each other carry no copy of it that could name another node.
// clang-format off
template <class Record>
concept NamesATargetNode = requires(Record r) { r.TargetNode; } || requires(Record r) { r.targetNode; };
// clang-format on
static_assert(!NamesATargetNode<NetworkStatus>);
static_assert(!NamesATargetNode<DownloadParams>);

// Where a download goes and how fast it starts are read from the working parameters it was
// given, and changing the target or port changes those same parameters.
TEST_F(DownloadSessionTest, WorkingParametersAreTheOneCopyOfTargetPortAndStartingSpeed)
{
    settings.baudRateOption = 3;
    DownloadSession &s = startSession();
    EXPECT_EQ(s.selectedBaudCode(), 3) << "before a download gives its own: the setting's";

    WorkingParameters w;
    w.portType = PortDirectUsb;
    w.targetNode = 7;
    w.baudRateOption = -1;
    s.setWorking(w);
    EXPECT_EQ(s.targetNode(), 7);
    EXPECT_EQ(s.portType(), PortDirectUsb);
    EXPECT_EQ(s.selectedBaudCode(), -1);

    s.setTargetNode(9);
    s.setPortType(PortModem);
    EXPECT_EQ(s.working().targetNode, 9);
    EXPECT_EQ(s.working().portType, PortModem);
}

} // namespace
