#pragma once

#include "engine/BootloaderCmd.h"
#include "engine/NetworkStatus.h"

namespace orbix {

class CDownloadRegion;
class DownloadSession;

// The engine's steps of one download, in the order the session runs them. Each reads what the
// earlier ones found in the status record and adds its own findings; each reports through the
// session's sink and asks through its prompts. A step that fails returns false (or a non-zero
// status word) with the reason in the record's ErrorCode or already shown to the user.

// Is there a way onto the network, a live system, an invalidated node? Sends nothing that
// changes a node.
NetworkStatus GetNetworkStatus(DownloadSession &session);

// Brings the target's bootloader to address 99: mounts and checks a live target, jumps it to
// its bootloader, or silences a live network beside an invalidated node.
bool InvokeTargetBootloader(DownloadSession &session, NetworkStatus &status);
bool MountTarget(DownloadSession &session, NetworkStatus &status, int attempts, float timeout);
bool CheckTargetAndJump(DownloadSession &session, NetworkStatus &status);

// How preparing the download ended.
enum class Preparation {
    Ready,              // the bootloader waits for the frames: the transfer may begin
    NodeAlreadyUpdated, // the node holds every selected frame already; the bootloader was told to cancel
    Stopped,            // the download goes no further (the record's ErrorCode or a message says why)
};

// Leaves the bootloader at the fastest common baud rate, configured region by region, told that
// the download begins, and the message layer in byte mode.
Preparation PrepareForDownload(DownloadSession &session, NetworkStatus &status);
bool NegotiateBaudRate(DownloadSession &session, int highestCode, bool transceiverFound);

// Tells a region-compatible bootloader where every region of every selected phase goes.
BootloaderStatus SubmitRegions(DownloadSession &session, NetworkStatus &status);
BootloaderStatus CheckSafeMode(DownloadSession &session, const NetworkStatus &status, const CDownloadRegion &region);

} // namespace orbix
