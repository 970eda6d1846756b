/*
 * Holds the pieces the Design and Node OS version checks share: the choice of OS node type, the
 * box texts, and the two answer actions. Each answer action sets Force Full Download and the Node
 * OS phase selection together. ApproveVersions runs the Design check and then the OS check, and
 * logs which of the two the user cancelled at.
 */
#include "engine/VersionCheckCommon.h"

#include "engine/CompatibilityChecks.h"
#include "engine/DownloadSession.h"
#include "engine/NetworkStatus.h"
#include "files/NodeTypes.h"
#include "platform/ReportSink.h"

namespace orbix::versioncheck {

int OSTypeFor(int reportedType, int designType)
{
    // Equal types, or a Design the reported type does not accept, give the Design's type; only a
    // differing type that AcceptsDesignFor the Design keeps its own.
    return reportedType != designType && AcceptsDesignFor(reportedType, designType) ? reportedType : designType;
}

QString NodeVersionText(const NetworkStatus &status)
{
    // The version fields are used only when OSVersionRead is set, so unread fields never reach
    // VersionText.
    if (!status.OSVersionRead)
        return QStringLiteral("unknown");
    return VersionText(status.OSVersionMajor, status.OSVersionMinor, status.OSVersionBeta);
}

QString ForceFullOpening(const QString &osFileName, const QString &osVersionText)
{
    return QStringLiteral("You have chosen to update the Node OS (") + osFileName + QStringLiteral(", version ") +
           osVersionText + QStringLiteral(") by checking the 'Force Full Download' option.  ");
}

QString OSFileGoneContinuation()
{
    return QStringLiteral("However, the OS file on your computer has been either moved or deleted.\n\n"
                          "Do you want to continue downloading without overwriting the Node OS?\n"
                          "Click 'Yes' to continue without updating the Node OS.\n"
                          "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).");
}

bool ContinueWithoutOS(DownloadSession &session)
{
    // Both actions set the flag and the phase selection together, and return true, the answer to
    // go on with the download.
    session.setForceFullDownload(false);
    session.selectNodeOSPhase(false);
    return true;
}

bool UpdateOS(DownloadSession &session)
{
    session.setForceFullDownload(true);
    session.selectNodeOSPhase(true);
    return true;
}

} // namespace orbix::versioncheck

namespace orbix {

bool ApproveVersions(DownloadSession &session, NetworkStatus &status)
{
    // The OS check runs only once the Design check has passed, so a cancel at the Design check
    // never shows an OS box.
    if (!DoDesignVersionCheck(session, status)) {
        session.sink().addLog(
            QStringLiteral("User has chosen to cancel download due to Design version incompatibility."));
        return false;
    }
    if (!DoOSVersionCheck(session, status)) {
        session.sink().addLog(QStringLiteral("User has chosen to cancel download due to OS version incompatibility."));
        return false;
    }
    return true;
}

} // namespace orbix
