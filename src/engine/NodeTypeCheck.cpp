#include "engine/CompatibilityChecks.h"

#include "engine/DownloadSession.h"
#include "engine/NetworkStatus.h"
#include "files/NodeOSStore.h"
#include "platform/ReportSink.h"

namespace orbix {

bool AcceptsDesignFor(int reportedType, int designType)
{
    if (reportedType == designType)
        return true;
    switch (reportedType) {
    case 9: return designType == 0;                     // Titan-04 runs Titan Designs
    case 19: return designType == 0 || designType == 9; // Titan-05 runs Titan and Titan-04 Designs
    case 17: return designType == 10;                   // Block 24 with CAN runs Block 24 Designs
    case 21: return designType == 10 || designType == 17;
    case 20:                          // Titan-LX2
    case 22: return designType == 16; // Titan LX 1.7 runs Titan-LX Designs
    default: return false;
    }
}

bool CheckNodeType(DownloadSession &session, const NetworkStatus &status)
{
    const int reported = status.NodeType;
    const int design = session.file().nodeType;
    // An older Titan cannot run its successors' Designs; say which node the Design needs. The
    // result comes from the table alone.
    const bool successorDesign = (reported == 0 && (design == 9 || design == 19)) || (reported == 9 && design == 19);
    if (successorDesign) {
        session.sink().addMessage(QStringLiteral("Note: This Design file requires a ") +
                                  session.store().types().name(design) + QStringLiteral(" node."));
    }
    return AcceptsDesignFor(reported, design);
}

} // namespace orbix
