#include "EngineFixture.h"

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

} // namespace
