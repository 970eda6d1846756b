/*
 * Decides whether a download may go on, given the Node OS the Design needs, the version the node
 * reports and the Node OS file on this computer. OSVersionTermsOf turns the Design's two versions
 * into a required and a full version, adjusted for the reported node type and hardware revision.
 * It then rates the node and the file each as Unknown, TooOld, Minimum or Fully. DoOSVersionCheck
 * reads those two ratings together with the Force Full Download choice, asks the user through
 * prompts built from the text helpers, and may select the Node OS phase, update it or go on
 * without it.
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

// A major.minor pair; the default is 0.0, which is what resetting a requirement to {} produces.
struct Version {
    int major = 0, minor = 0;
};

// Argument order matters: atLeast(v20, req) asks whether req is at most 2.0, not the other way
// round.
bool atLeast(const Version &a, const Version &b)
{
    return VersionAtLeast(a.major, a.minor, b.major, b.minor);
}

// A node that runs a Design of the older type it succeeds: its own Node OS numbering starts
// again at 1.
bool runsOlderTypesDesign(int reported, int design)
{
    // Each pair is a reported type and the older Design type it runs, matching pairs that
    // AcceptsDesignFor accepts.
    return (reported == 19 && design == 9) || (reported == 21 && design == 10) || (reported == 20 && design == 16) ||
           (reported == 22 && design == 16);
}

QString mismatchNodeOutOfDate(const QString &full, const QString &supportAddress)
{
    return QStringLiteral("The target Node is out of date.  In order for all of the features used in this Design to "
                          "function correctly on this Node, you will be required to update it or replace it with a "
                          "Node containing OS version ") +
           full + QStringLiteral(" or greater.\n\nPlease contact Arvent Systems (") + supportAddress +
           QStringLiteral(") to update your Node or obtain an up-to-date replacement.\n\n"
                          "Would you like to continue downloading, even though the node may not function correctly?\n"
                          "Click 'Yes' to continue downloading anyway.  Certain features may not be available.\n"
                          "Click 'No' to cancel the download and obtain an updated Node (recommended).");
}

QString mismatchNodeTooOld(const QString &req)
{
    return QStringLiteral("For this Design to function correctly on this Node, the Node OS must be version ") + req +
           QStringLiteral(" or greater.");
}

QString nodeAlreadyUpdated(const QString &needed, const QString &nodeVersion)
{
    return QStringLiteral("However, the Design File you have selected requires a newer version of the Node OS "
                          "(version ") +
           needed +
           QStringLiteral(" or greater).\nThe Node indicates that it already has an updated Node OS (version ") +
           nodeVersion + QStringLiteral(").  \n");
}

QString overwriteWithOlderOS()
{
    return QStringLiteral("It is not recommended that you check the 'Force Full Download' option because some Node "
                          "features may be unavailable.  Do you want to overwrite the Node OS anyway?\n"
                          "Click 'Yes' to overwrite the Node OS with the older OS.  Certain Node features may not be "
                          "available.\n"
                          "Click 'No' to continue without updating the Node OS (recommended).");
}

QString keepNodeOS()
{
    return QStringLiteral("Do you want to continue downloading without overwriting the Node OS?\n"
                          "Click 'Yes' to continue without updating the Node OS (recommended).\n"
                          "Click 'No' to cancel the download and obtain the correct Node OS file.");
}

QString updateToFileVersion(const QString &storeVersion)
{
    return QStringLiteral("In order for all of the features used in this Design to function correctly on this Node, "
                          "you will be required to update the Node OS file to the version currently available on your "
                          "computer: ") +
           storeVersion +
           QStringLiteral(".\n\nClick 'Yes' to update the Node OS (recommended).\n"
                          "Click 'No' to download the Design only.  Certain features may not be available.");
}

QString fileLacksFeatures(const QString &full, const QString &osFile, const QString &supportAddress)
{
    return QStringLiteral("In order for all of the features used in this Design to function correctly on this Node, "
                          "you will be required to update the Node OS file to version ") +
           full + QStringLiteral(" or greater.\n\nYou may download the latest version of ") + osFile +
           QStringLiteral(" at ") + supportAddress +
           QStringLiteral(".\n\nWould you like to continue downloading, even though the node may not function "
                          "correctly?\n"
                          "Click 'Yes' to continue downloading anyway.  Certain features may not be available.\n"
                          "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).");
}

QString fileTooOld(const QString &req, const QString &osFile, const QString &supportAddress)
{
    return QStringLiteral("For this Design to function correctly on this Node, the Node OS file must be updated to "
                          "version ") +
           req + QStringLiteral(" or greater.\n\nYou may download the latest version of the Node OS file (") + osFile +
           QStringLiteral(") at ") + supportAddress + QStringLiteral(".");
}

} // namespace

OSVersionTerms OSVersionTermsOf(DownloadSession &session, NetworkStatus &status)
{
    const FileInfo &file = session.file();
    const NodeOSStore &store = session.store();
    const int reported = status.NodeType;
    const int design = file.nodeType;

    // req is the least Node OS the Design runs on; full is the version at which all of its
    // features work.
    Version req{file.minOSMajor, file.minOSMinor};
    Version full{file.secondOSMajor, file.secondOSMinor};
    // With no usable store entry for the Design's type, the Design's minimum is dropped to 0.0
    // when the session asks for that. A node reporting 0.0 is still rated TooOld below.
    if (session.ignoreMinimumOSWithoutStoreVersion()) {
        const NodeOSEntry *entry = store.osEntryFor(design);
        if (!entry || !entry->valid)
            req = {};
    }

    // What the node itself needs, whatever the Design says: a Monochrome Lumen II, and newer
    // hardware revisions of the Titan-04 and the Titan-LX, run nothing older than Node OS 2.0. A
    // revision that could not be had (0xFFFE, 0xFFFF) counts as new: asking too much is safe.
    const Version v20{2, 0};
    // Taken before the branches so that the 2.0 floor only ever raises the requirement: a Design
    // needing 1.5 on type 4 becomes 2.0, one needing 2.3 keeps 2.3.
    const bool reqAtMost20 = atLeast(v20, req);
    if (reported == 4) {
        if (reqAtMost20)
            req = v20;
    } else if (reported == 9) {
        // The unusable and no-answer values (0xFFFE, 0xFFFF) are above 164 and 256, so they take
        // the newer-hardware path.
        if (GetHardwareRevision(session, status) >= 164 && reqAtMost20)
            req = v20;
    } else if (reported == 16) {
        if (GetHardwareRevision(session, status) >= 256 && reqAtMost20)
            req = v20;
    } else if (runsOlderTypesDesign(reported, design)) {
        // Only the major number is replaced in full: a full version of 3.4 becomes 1.4, while req
        // becomes exactly 1.0.
        req = {1, 0};
        full.major = 1;
    } else if (reported == 17 && design == 10) {
        req = {1, 1};
        full = {1, 1};
    }
    // full never stays below req: type 4 with req 1.5 and full 1.8 gets req 2.0, and full is
    // raised to 2.0 as well.
    if (!atLeast(full, req))
        full = req;

    OSVersionTerms terms;
    terms.reqMajor = req.major;
    terms.reqMinor = req.minor;
    terms.fullMajor = full.major;
    terms.fullMinor = full.minor;
    // The OS type chooses which Node OS file the store reports on, and it can differ from the
    // Design's type.
    terms.osType = versioncheck::OSTypeFor(reported, design);

    const Version fileOS{store.osVersionMajor(terms.osType), store.osVersionMinor(terms.osType)};
    // Without a file in the Node OS phase, the file is Unknown whatever version the store holds.
    if (!session.nodeOSPhaseHasFile())
        terms.fileState = VersionFit::Unknown;
    else if (!atLeast(fileOS, req))
        terms.fileState = VersionFit::TooOld;
    else if (atLeast(fileOS, full))
        terms.fileState = VersionFit::Fully;
    else
        terms.fileState = VersionFit::Minimum;

    const Version node{status.OSVersionMajor, status.OSVersionMinor};
    // 0.0 is what a node with an invalid OS reports, so it counts as TooOld even against a 0.0
    // requirement.
    if (!status.OSVersionRead)
        terms.nodeState = VersionFit::Unknown;
    else if ((node.major == 0 && node.minor == 0) || !atLeast(node, req))
        terms.nodeState = VersionFit::TooOld;
    else if (atLeast(node, full))
        terms.nodeState = VersionFit::Fully;
    else
        terms.nodeState = VersionFit::Minimum;
    return terms;
}

bool DoOSVersionCheck(DownloadSession &session, NetworkStatus &status)
{
    // Bootloader files skip every check below and always continue.
    if (session.file().kind == KindBootloader) {
        session.sink().addLog(QStringLiteral("Note: This version of Downloader does not check for OS compatibility "
                                             "when downloading bootloader files."));
        return true;
    }

    const OSVersionTerms terms = OSVersionTermsOf(session, status);
    const NodeOSStore &store = session.store();
    IUserPrompts &prompts = session.prompts();
    const QString req = VersionText(terms.reqMajor, terms.reqMinor);
    const QString full = VersionText(terms.fullMajor, terms.fullMinor);
    const QString &support = session.supportAddress();
    const int node = terms.nodeState;
    const int file = terms.fileState;
    // The title falls back to the product name. The calls pass default 2 where 'No' is the
    // recommended answer and 1 where 'Yes' is.
    const auto ask = [&](const QString &text, PromptButtons buttons, PromptIcon icon, int defaultButton,
                         const QString &title = QString()) {
        return prompts.messageBox(
            {text, title.isEmpty() ? session.productName() : title, buttons, icon, defaultButton});
    };

    // A node type without a Node OS of its own: only the node can be out of date.
    if (!store.types().hasOwnNodeOS(session.file().nodeType)) {
        const QString title = QStringLiteral("Node OS Version Mismatch");
        // Only the node's rating matters here; Unknown and Fully both fall through to continue.
        if (node == VersionFit::Minimum) {
            return ask(mismatchNodeOutOfDate(full, support), PromptButtons::YesNo, PromptIcon::Exclamation, 2, title) ==
                   PromptAnswer::Yes;
        }
        if (node == VersionFit::TooOld) {
            ask(mismatchNodeTooOld(req), PromptButtons::Ok, PromptIcon::Critical, 1, title);
            return false;
        }
        return true;
    }

    const bool forceFull = session.forceFullDownload();
    const QString osFile = store.osFileNameForDisplay(terms.osType);
    const QString storeVersion = store.osVersionText(terms.osType);

    // The node already runs what the Design needs, yet the user asked for its Node OS to be
    // written with a file that is missing or older than that.
    if (node == VersionFit::Fully && file != VersionFit::Fully && forceFull) {
        const QString opening = versioncheck::ForceFullOpening(osFile, storeVersion);
        // The file is missing: 'Yes' continues only if ContinueWithoutOS also agrees.
        if (file == VersionFit::Unknown) {
            const PromptAnswer answer =
                ask(opening + versioncheck::OSFileGoneContinuation(), PromptButtons::YesNo, PromptIcon::Exclamation, 2);
            return answer == PromptAnswer::Yes && versioncheck::ContinueWithoutOS(session);
        }
        const QString nodeVersion = versioncheck::NodeVersionText(status);
        // Three answers: Yes keeps the forced overwrite, No goes on without the Node OS, and
        // Cancel (or a refusal from ContinueWithoutOS) stops.
        if (file == VersionFit::Minimum) {
            const PromptAnswer answer = ask(opening + nodeAlreadyUpdated(full, nodeVersion) + overwriteWithOlderOS(),
                                            PromptButtons::YesNoCancel, PromptIcon::Exclamation, 2);
            if (answer == PromptAnswer::Yes)
                return true;
            return answer == PromptAnswer::No && versioncheck::ContinueWithoutOS(session);
        }
        // The file is too old: 'Yes' is the default here, and it still depends on
        // ContinueWithoutOS.
        const PromptAnswer answer = ask(opening + nodeAlreadyUpdated(req, nodeVersion) + keepNodeOS(),
                                        PromptButtons::YesNo, PromptIcon::Exclamation, 1);
        return answer == PromptAnswer::Yes && versioncheck::ContinueWithoutOS(session);
    }

    // The node needs the Node OS file on this computer, which fits the Design.
    if (node != VersionFit::Fully && file == VersionFit::Fully && !forceFull) {
        if (node == VersionFit::Minimum) {
            const PromptAnswer answer =
                ask(updateToFileVersion(storeVersion), PromptButtons::YesNoCancel, PromptIcon::Exclamation, 1);
            // Cancel returns false; No goes on with the Design alone.
            if (answer == PromptAnswer::Yes)
                return versioncheck::UpdateOS(session);
            return answer == PromptAnswer::No;
        }
        session.selectNodeOSPhase(true);
        session.sink().addMessage(QStringLiteral("Node OS will be automatically updated (Full Download)."));
        return true;
    }

    // Neither the node nor the file is known to fit the Design fully.
    if (node != VersionFit::Fully && file != VersionFit::Fully) {
        // Going on is offered when the source that will actually be used meets the minimum: the
        // file when forcing, the node otherwise. For example, node TooOld, file Minimum and no
        // forcing ends at the critical prompt and stops.
        if ((file == VersionFit::Minimum && forceFull) || (node == VersionFit::Minimum && !forceFull)) {
            return ask(fileLacksFeatures(full, osFile, support), PromptButtons::YesNo, PromptIcon::Exclamation, 2) ==
                   PromptAnswer::Yes;
        }
        ask(fileTooOld(req, osFile, support), PromptButtons::Ok, PromptIcon::Critical, 1);
        return false;
    }
    // Reached when the node fits fully and the user is not forcing a less fitting file, or when
    // the file fits fully under forcing.
    return true;
}

} // namespace orbix
