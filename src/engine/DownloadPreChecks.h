#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace orbix {

class CPipeProfile;
class IUserPrompts;
struct FileInfo;
struct PhaseTable;

// How the checks before a download ended. Only Passed lets the download begin; every other
// result leaves everything as it was.
enum class PreCheckResult {
    Passed,
    AlreadyRunning, // a download runs already
    FileMissing,    // the selected file is gone (or none is selected)
    FileRefused,    // the file changed and, selected again, was refused
    Declined,       // the user said no to a question
    NoProfile,      // the Remote Downloader is chosen without a usable connection profile
};

struct PreCheckInput {
    bool downloadRunning = false;
    // The selected file; it is read again after a new selection.
    std::function<const FileInfo &()> selected;
    // The file's last-modified time when it was selected.
    QDateTime selectedModified;
    // Selects the changed file again (and tells the user about it); false when it is refused.
    std::function<bool()> reselect;
    // The Remote Downloader is chosen: the connection profile chosen with it (null: none), and
    // the caption of the option as the front end shows it.
    bool remote = false;
    const CPipeProfile *remoteProfile = nullptr;
    QString remoteCaption;
};

// The checks before a download, each with its box: a download already running, the file gone,
// the file changed since it was selected (OK selects it again), the Remote Downloader without a
// usable connection profile, a bootloader file (the user may first connect the node
// one-on-one). Boxes are titled with the product name.
PreCheckResult RunPreChecks(const PreCheckInput &input, IUserPrompts &prompts);

// The lines that open the download's entry in the log, each written as it stands: an empty
// line, the log's title, the program's version banner (with the version comments in a beta
// build and the runtime's version), the date and time, the file and the node type.
QStringList LogHeaderLines(const FileInfo &file, const QString &versionComments, const QDateTime &now);

// Before the transport opens: a phase whose source file no longer exists is emptied; the Node OS
// phase is downloaded when Force Full Download is on, and otherwise not when its file is another
// than the selected one (the Node OS store's file rather than the one inside the Design).
void UpkeepPhases(PhaseTable &phases, const QString &selectedPath, bool forceFullDownload);

// Beta builds: the user asked for the Node OS alone. When the Node OS phase is in use, every
// other phase is dropped and true returned.
bool KeepNodeOSPhaseOnly(PhaseTable &phases);

// Lines of the orchestration that the front ends and tests compare.
namespace runtext {
inline constexpr const char *NoFileChosen =
    "No Design file is chosen.  Please click File and choose the Design file to download.";
inline constexpr const char *AlreadyRunning =
    "A download already seems to be in progress.  Please wait for the current download process to complete.  If "
    "this is not the case, try closing this program and running it again.";
inline constexpr const char *FileMissing = "The file you have chosen cannot be found.  It may have been renamed, "
                                           "moved, or deleted.  Please re-select the desired file.";
inline constexpr const char *FileModified = "The file you have chosen to download has been modified since you have "
                                            "selected it.  The newer version of the file will be used.";
inline constexpr const char *BootloaderFile =
    "You have selected a bootloader file.\n\nIt is not recommended that you download a bootloader file while the "
    "target node is in a live network.  If there is a problem during the download, you may have to ship the node "
    "back to Arvent to be reprogrammed.\n\nDo you need to take a moment to get the target node connected one-on-one?";
inline constexpr const char *NoRemoteProfile =
    "Please select a Remote Downloader connection profile before attempting to download.";
inline constexpr const char *UnusableRemoteProfile =
    "Unable to use the Remote Downloader connection profile you have selected.  Please make sure you have choosen a "
    "profile that has been correctly set up.";
// The second sentence of both, around the caption of the Remote Downloader option.
inline constexpr const char *RemoteProfileWhere =
    "Connection profiles are accessed by clicking on the drop-down box to the right of the ";
inline constexpr const char *RemoteProfileWhereEnd = " option you selected.";
inline constexpr const char *ConnectOneOnOne = "Click OK after the target node has been connected one-on-one.";
inline constexpr const char *NodeOSOnly = "** Note: User has chosen to download the OS only. **";
inline constexpr const char *AlreadyUpdated =
    "Node indicates that it has already been updated with this file.  Cancelling Download.";
// The port went away during the download (the transfer and the run both say it).
inline constexpr const char *PortLost = "COM Port access has been lost!  Download aborted.";
// The line a download that did not end as done adds before "Done.", followed by its reason.
inline constexpr const char *DownloadFailed = "Download failed: ";
// What that line adds when the bootloader fell silent behind a Serial Transceiver that was
// assumed to be in passthrough still: it may pass bytes at another speed until its power is
// recycled.
inline constexpr const char *RecyclePower = "Recycle the Serial Transceiver's power, then download again.";
// The line with which a download goes on assuming a Serial Transceiver in passthrough.
inline constexpr const char *AssumingPassthrough =
    "The download will try to continue assuming the Transceiver's power has not been recycled.";
// A check without a download, where it stopped.
inline constexpr const char *CheckComplete =
    "Check complete: a download would go ahead.  Nothing was written to the node.";
} // namespace runtext

} // namespace orbix
