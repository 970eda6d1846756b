#include "engine/CompatibilityChecks.h"

#include "comms/NetworkMessages.h"
#include "comms/ORBXComms.h"
#include "engine/DownloadSession.h"
#include "engine/NetworkStatus.h"
#include "platform/ReportSink.h"

namespace orbix {

namespace {

// Asks the mounted node for its revision: 919 with State set and no data, answered by 950
// whatever its State bit and data. The reply, or NoMsg.
OrbixMsg requestHardwareRevision(ORBXComms &comms, float timeout)
{
    const OrbixMsg request = BuildMsg(netmsg::HardwareRevision, true, false, 0);
    return comms.ExchangeMsg(request, MsgPattern::number(netmsg::VersionReply).withExtended(false), timeout);
}

} // namespace

std::uint16_t GetHardwareRevision(DownloadSession &session, NetworkStatus &status)
{
    if (status.HardwareRevision != 0)
        return status.HardwareRevision;

    // Old Titans, and nodes whose type is not known yet, may be slow to answer.
    const bool slow = status.NodeType == 254 || status.NodeType == 9;
    ORBXComms *comms = session.comms();
    const OrbixMsg reply = comms ? requestHardwareRevision(*comms, slow ? 3.0f : 0.75f) : NoMsg;
    if (reply == NoMsg) {
        status.HardwareRevision = HardwareRevisionNoAnswer;
        return status.HardwareRevision;
    }
    std::uint16_t revision = MsgData(reply);
    if (status.NodeType == 9) {
        // A Titan-04 keeps its revision in the low byte; 0 and 255 are an unprogrammed byte.
        revision &= 0xFF;
        if (revision == 0 || revision == 0xFF)
            revision = HardwareRevisionUnusable;
    }
    status.HardwareRevision = revision;
    session.sink().addLog(QStringLiteral("Node hardware revision: ") + HexNumber(revision));
    return revision;
}

} // namespace orbix
