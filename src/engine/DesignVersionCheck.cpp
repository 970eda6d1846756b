/*
 * Judges whether the Design's compiler version suits the Node OS, both the one on the node and the
 * Node OS file on this computer. DesignVersionTermsOf rates the file and the node as VersionFit
 * states. DesignVersionVerdict turns those states into go or stop, asking the user through the
 * session's prompts where there is a choice. DoDesignVersionCheck chains the two and skips
 * bootloader files. The node's state is derived from the file's, so the file must be rated first.
 */
#include "engine/CompatibilityChecks.h"

#include "engine/DownloadSession.h"
#include "engine/NetworkStatus.h"
#include "engine/VersionCheckCommon.h"
#include "files/NodeOSStore.h"
#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"

namespace orbix {

namespace {

struct Triple {
    int major = 0, minor = 0, build = 0;
};

// The store gives the oldest accepted compiler version one component at a time: index 0 is major,
// 1 minor, 2 build.
Triple oldestCompilerFor(const NodeOSStore &store, int nodeType)
{
    return {store.minCompilerVersion(nodeType, 0), store.minCompilerVersion(nodeType, 1),
            store.minCompilerVersion(nodeType, 2)};
}

QString tripleText(const Triple &t)
{
    return QStringLiteral("%1.%2.%3").arg(t.major).arg(t.minor).arg(t.build);
}

QString designWontWorkContinuation(const QString &nodeVersion)
{
    return QStringLiteral("However, the Design File you are downloading will not work with that OS file.\n"
                          "The Node indicates that its Node OS (version ") +
           nodeVersion +
           QStringLiteral(") will work with your Design file.  "
                          "Do you want to continue downloading without overwriting the Node OS?\n"
                          "Click 'Yes' to continue without updating the Node OS (recommended).\n"
                          "Click 'No' to cancel the download and obtain an updated Design file compiled from the "
                          "latest version of Circuit Composer.");
}

// Shows a critical box naming the Design type's Node OS version and the oldest compiler it needs.
// It returns false in every case, so a caller that returns its result stops the download.
bool designOutOfDate(DownloadSession &session, const QString &opening)
{
    const NodeOSStore &store = session.store();
    const int designType = session.file().nodeType;
    const QString text = opening + store.osVersionText(designType) +
                         QStringLiteral(", the Design file must be re-compiled with Circuit Composer version ") +
                         tripleText(oldestCompilerFor(store, designType)) +
                         QStringLiteral(" or greater.\n\nPlease contact your OEM for an updated Design file.");
    session.prompts().messageBox(
        {text, QStringLiteral("Design Out of Date"), PromptButtons::Ok, PromptIcon::Critical, 1});
    return false;
}

} // namespace

DesignVersionTerms DesignVersionTermsOf(const DownloadSession &session, const NetworkStatus &status)
{
    const FileInfo &file = session.file();
    const NodeOSStore &store = session.store();
    DesignVersionTerms terms;

    // With no file in the Node OS phase, fileState stays Unknown.
    if (session.nodeOSPhaseHasFile()) {
        const Triple oldest = oldestCompilerFor(store, file.nodeType);
        const bool compiledRecentEnough = VersionAtLeast(file.compilerMajor, file.compilerMinor, file.compilerBuild,
                                                         oldest.major, oldest.minor, oldest.build);
        terms.fileState = compiledRecentEnough ? VersionFit::Fully : VersionFit::TooOld;
    }

    // A version read as 0.0 counts as not known, and so does a node type without its own Node OS;
    // either leaves nodeState Unknown.
    const bool nodeVersionKnown = status.OSVersionRead && (status.OSVersionMajor != 0 || status.OSVersionMinor != 0);
    if (nodeVersionKnown && store.types().hasOwnNodeOS(status.NodeType)) {
        // A node whose Node OS is not newer than the file's accepts what the file accepts. A
        // newer one is known not to run the Design only when even the file's Node OS refuses it.
        const int osType = versioncheck::OSTypeFor(status.NodeType, file.nodeType);
        // Example: file Node OS 3.5, node 3.2: the file is at least the node's version, so the
        // node copies fileState. With node 4.0 and fileState Fully, nodeState stays Unknown.
        if (VersionAtLeast(store.osVersionMajor(osType), store.osVersionMinor(osType), status.OSVersionMajor,
                           status.OSVersionMinor))
            terms.nodeState = terms.fileState;
        else if (terms.fileState == VersionFit::TooOld)
            terms.nodeState = VersionFit::TooOld;
    }
    return terms;
}

bool DesignVersionVerdict(DownloadSession &session, const NetworkStatus &status, const DesignVersionTerms &terms)
{
    const NodeOSStore &store = session.store();
    const int designType = session.file().nodeType;
    // For a Design type without its own Node OS there is no Force Full question: only a node
    // judged TooOld stops the download.
    if (!store.types().hasOwnNodeOS(designType)) {
        if (terms.nodeState == VersionFit::TooOld)
            return designOutOfDate(session, QStringLiteral("For this Design to function correctly with Node OS "));
        return true;
    }

    // The node runs the Design fully, but the file is gone or would not run it, and Force Full
    // Download would overwrite the node's OS. This asks the user whether to go on without the Node
    // OS.
    if (terms.nodeState == VersionFit::Fully && terms.fileState != VersionFit::Fully && session.forceFullDownload()) {
        const int osType = versioncheck::OSTypeFor(status.NodeType, designType);
        const bool fileGone = terms.fileState == VersionFit::Unknown;
        const QString text =
            versioncheck::ForceFullOpening(store.osFileNameForDisplay(osType), store.osVersionText(osType)) +
            (fileGone ? versioncheck::OSFileGoneContinuation()
                      : designWontWorkContinuation(versioncheck::NodeVersionText(status)));
        const PromptAnswer answer = session.prompts().messageBox(
            {text, session.productName(), PromptButtons::YesNo, PromptIcon::Exclamation, fileGone ? 2 : 1});
        // A Yes is not enough on its own: ContinueWithoutOS must also return true for the download
        // to go on.
        return answer == PromptAnswer::Yes && versioncheck::ContinueWithoutOS(session);
    }
    // Reached only when the Force Full question was not asked.
    if (terms.nodeState == VersionFit::TooOld)
        return designOutOfDate(session, QStringLiteral("For this Design to function correctly on with Node OS "));
    return true;
}

bool DoDesignVersionCheck(DownloadSession &session, NetworkStatus &status)
{
    // Bootloader files are logged and passed without any version check.
    if (session.file().kind == KindBootloader) {
        session.sink().addLog(QStringLiteral("Note: This version of Downloader does not check for Design "
                                             "compatibility when downloading bootloader files."));
        return true;
    }
    return DesignVersionVerdict(session, status, DesignVersionTermsOf(session, status));
}

} // namespace orbix
