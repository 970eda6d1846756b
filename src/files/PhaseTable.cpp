/*
 * Walks a (phase, region, frame) cursor through the phase table to the next frame that has data to
 * send.
 */
#include "files/PhaseTable.h"

namespace orbix {

bool FindNextFrame(const PhaseTable &table, int &phase, int &region, int &frame, int step)
{
    frame += step;
    while (phase >= 0 && phase < PhaseCount) {
        const DownloadPhase &p = table.phases[std::size_t(phase)];
        if (p.selected) {
            // A region of 0 or less starts at 1; regions are stored from index 0.
            for (int r = std::max(region, 1); r <= int(p.regions.size()); ++r) {
                const CDownloadRegion &reg = p.regions[std::size_t(r - 1)];
                if (reg.download) {
                    if (reg.placementType == PlacementFileOffset) {
                        // File-offset regions are bounded by frame numbers, and a frame before
                        // firstFrame jumps to it; the others are bounded by size, so 300 bytes
                        // gives frames 0 and 1, and size 0 gives none.
                        if (frame <= reg.lastFrame) {
                            frame = std::max(frame, int(reg.firstFrame));
                            region = r;
                            return true;
                        }
                    } else if (qint64(reg.size) > qint64(frame) * 256) {
                        region = r;
                        return true;
                    }
                }
                // The next region is searched from its first frame.
                frame = 0;
            }
        }
        ++phase;
        region = 1;
        frame = 0;
    }
    return false;
}

} // namespace orbix
