#pragma once

#include "files/CDownloadRegion.h"

#include <QString>

#include <array>
#include <vector>

namespace orbix {

constexpr int PhaseCount = 5;
constexpr int NodeOSPhase = 1;
constexpr int AddressPhase = 4;

// One download phase: its regions, all from one source file.
struct DownloadPhase {
    bool inUse = false;
    QString sourceFile;
    std::vector<CDownloadRegion> regions;
    bool selected = false; // the phase's regions are to be downloaded
};

struct PhaseTable {
    std::array<DownloadPhase, PhaseCount> phases;

    void clear() { phases = {}; }
};

// Moves the cursor to the next frame to send at or after frame + step: in a selected phase, a
// region with its download flag set that still has data at that frame. Regions are counted
// from 1. Returns false past the last phase.
bool FindNextFrame(const PhaseTable &table, int &phase, int &region, int &frame, int step);

} // namespace orbix
