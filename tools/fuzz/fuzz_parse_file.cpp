// Any bytes as a Design or bootloader file: parsing, phase placement and walking the frames
// must refuse or succeed, never read outside the input.
#include "files/FileLayout.h"
#include "files/ParseFile.h"
#include "files/PhasePlacement.h"
#include "platform/ReportSink.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace orbix;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    NullReportSink sink;
    const ParseResult parsed = ParseFileData(QStringLiteral("/fuzz/Fuzz_Node 1.bin"), bytes, sink);
    if (parsed.ok != parsed.message.isEmpty())
        std::abort();

    PhaseTable table;
    QString message;
    const PlacementInput input{QStringLiteral("/fuzz/Fuzz_Node 1.bin"), parsed.info.nodeType, false, 0x0102};
    if (!AddFileDataToPhases(table, input, bytes, sink, &message))
        return 0;
    for (const DownloadPhase &phase : table.phases) {
        for (const CDownloadRegion &r : phase.regions) {
            // Every region placed from a current-format file lies inside it.
            if (r.placementType != PlacementFileOffset && qint64(r.fileStartOffset) + r.size > bytes.size())
                std::abort();
        }
    }
    int p = 0, region = 1, frame = 0, step = 0, frames = 0;
    while (FindNextFrame(table, p, region, frame, step)) {
        step = 1;
        if (++frames > 70000 * PhaseCount)
            std::abort(); // the walk must end
    }
    return 0;
}
