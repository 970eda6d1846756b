#pragma once

#include <cstdint>

namespace orbix {

class DownloadSession;
struct NetworkStatus;

// The checks made before anything is written to a node: that the Design fits the node's type,
// that the Design, the Node OS on the node and the Node OS file on this computer fit together,
// and the known bootloader hazards of Lumen nodes. Each returns true to go on; those that ask
// the user do so through the session's prompts, so the window and orbix-cli share them.

// A node reporting reportedType runs Designs compiled for designType: its own type, or an older
// type it succeeds (a Titan-05 runs Titan and Titan-04 Designs, a Block 24 with CAN runs Block 24
// Designs, ...).
bool AcceptsDesignFor(int reportedType, int designType);
// The reported node type against the Design's. Notes the cases where a Titan or Titan-04 node
// meets a Design for its successor.
bool CheckNodeType(DownloadSession &session, const NetworkStatus &status);

// The node's hardware revision, asked of the mounted node once per download (a non-zero
// HardwareRevision is returned as it is): 0xFFFF when it does not answer, 0xFFFE when a
// Titan-04 answers with a revision byte of 0 or 255.
std::uint16_t GetHardwareRevision(DownloadSession &session, NetworkStatus &status);

// The Lumen bootloader hazards: a Lumen III bootloader below 1.7 overwritten by another below
// 1.7 (stopped), and a Lumen bootloader 2.0 at 9,600 baud (the user may switch to 57,600).
bool CheckBootloaderRisk(DownloadSession &session, NetworkStatus &status);

// The Design's compiler version against the oldest one the Node OS accepts, for the node and
// for the Node OS file on this computer.
bool DoDesignVersionCheck(DownloadSession &session, NetworkStatus &status);
// The Node OS on the node and the Node OS file against the versions the Design needs. May
// select or drop the Node OS phase and switch Force Full Download.
bool DoOSVersionCheck(DownloadSession &session, NetworkStatus &status);

// Both version checks, the Design's first; false when either refused, with a log line naming
// the one the user declined (or that refused without a choice).
bool ApproveVersions(DownloadSession &session, NetworkStatus &status);

// How well something fits the Design, as the version checks judge the node and the Node OS file.
struct VersionFit {
    enum : int {
        Fully = 0,   // everything the Design uses works
        Minimum = 1, // the Design runs, some of its features do not
        TooOld = 2,  // the Design does not run
        Unknown = 3, // no Node OS file, or the node's version is not known
    };
};

// What the Design version check judges by.
struct DesignVersionTerms {
    int nodeState = VersionFit::Unknown;
    int fileState = VersionFit::Unknown;
};
DesignVersionTerms DesignVersionTermsOf(const DownloadSession &session, const NetworkStatus &status);
// The Design version check's boxes and answers for given states.
bool DesignVersionVerdict(DownloadSession &session, const NetworkStatus &status, const DesignVersionTerms &terms);

// What the Node OS version check judges by: the Design's minimum (Req) and full-feature (Full)
// Node OS versions after the node's own rules, the node type whose Node OS file counts, and the
// two states. May ask the node for its hardware revision.
struct OSVersionTerms {
    int reqMajor = 0, reqMinor = 0;
    int fullMajor = 0, fullMinor = 0;
    int osType = 254; // the node type whose Node OS file (from the store) counts
    int nodeState = VersionFit::Unknown;
    int fileState = VersionFit::Unknown;
};
OSVersionTerms OSVersionTermsOf(DownloadSession &session, NetworkStatus &status);

} // namespace orbix
