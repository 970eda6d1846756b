/*
 * Places the regions of a Design or Node OS file into the download phase table.
 * AddFileDataToPhases works on a copy of the table: a current-layout file adds one region per
 * descriptor, an early-size file a single file-offset region, and a Titan-05 Node OS also gets an
 * empty phase 2 region. Only when every step succeeds is the copy written back, so a refusal
 * leaves the caller's table unchanged. Each refusal becomes a message text from phasetext, and a
 * multiple-source refusal also writes an error-log line.
 */
#include "files/PhasePlacement.h"

#include "files/FileAccess.h"
#include "files/FileLayout.h"
#include "platform/ReportSink.h"

#include "buildconfig.h"

namespace orbix {

namespace phasetext {

QString MultipleSources()
{
    return QStringLiteral("This file contains data which goes in an area that has already been filled by another "
                          "file.  This version of Downloader does not support multiple files supplying data to the "
                          "same area.");
}

QString UnsupportedPlacement()
{
    return QStringLiteral("This file contains data placement options not supported by this version of Downloader.");
}

QString UnknownError()
{
    return QStringLiteral("An unknown error has occurred.  This file cannot be selected.");
}

// Adds the advice paragraph, with the support address taken from the build configuration.
QString WithAdvice(const QString &text)
{
    return text +
           QStringLiteral("\n\nPlease choose a different file for download, or make sure you have the latest version "
                          "of Downloader (available at ") +
           QStringLiteral(ORBIX_SUPPORT_URL) + QStringLiteral(").");
}

QString MultipleSourcesLog(int phase, const QString &existing, const QString &requested)
{
    return QStringLiteral("Phase %1 requests multiple source files.  Existing file: ").arg(phase) + existing +
           QStringLiteral(", Requested file: ") + requested;
}

} // namespace phasetext

namespace {

enum class Refusal { None, Unknown, Placement, MultipleSources };

// table is the working copy, never the caller's; conflictPhase holds the phase that refused a
// second source file, and -1 until one does.
struct Placer {
    PhaseTable &table;
    const PlacementInput &input;
    IReportSink &sink;
    int conflictPhase = -1;

    Refusal add(CDownloadRegion region)
    {
        DownloadPhase &phase = table.phases[region.phaseNumber];
        // A phase owned by this same path accepts more regions, so one file may fill a phase with
        // several; a phase owned by another path refuses.
        if (phase.inUse && phase.sourceFile != input.path) {
            conflictPhase = region.phaseNumber;
            return Refusal::MultipleSources;
        }
        // FindNextFrame only sends regions flagged for download, and only from selected phases.
        region.download = true;
        phase.regions.push_back(region);
        phase.inUse = true;
        phase.selected = true;
        phase.sourceFile = input.path;
        return Refusal::None;
    }

    Refusal placeCurrent(const QByteArray &data)
    {
        const std::optional<CurrentLayout> layout = ReadCurrentLayout(data);
        if (!layout)
            return Refusal::Unknown;
        // Descriptor k and layout table entry k describe the same region: placement from the
        // first, size and data offset from the second.
        for (std::size_t k = 0; k < layout->descriptors.size(); ++k) {
            const RegionDescriptor &d = layout->descriptors[k];
            CDownloadRegion region;
            region.placementType = std::uint8_t(d.placementType);
            if (d.placementType == PlacementRegion) {
                // A region phase outside the table cannot be placed.
                if (d.phase() >= PhaseCount)
                    return Refusal::Unknown;
                region.phaseNumber = std::uint8_t(d.phase());
                region.regionNumber = std::uint8_t(d.regionNumber());
            } else if (d.placementType == PlacementAddress) {
                region.address = d.location;
                // Every address placement lands in the one address phase.
                region.phaseNumber = AddressPhase;
            } else {
                // Placement types other than region and address are refused as unsupported.
                return Refusal::Placement;
            }
            // Frame numbers are 16-bit: a region beyond 65536 frames cannot be sent.
            if (layout->table[k].size > MaxRegionBytes)
                return Refusal::Unknown;
            region.size = layout->table[k].size;
            region.fileStartOffset = layout->table[k].dataOffset;
            for (int i = 0; i < 7; ++i)
                region.params[i] = d.params[i];
            // A Node OS region whose descriptor lacks parameter 6 takes the store's version word,
            // so that parameter is always set.
            if (!d.hasParam6 && region.phaseNumber == NodeOSPhase)
                region.params[6] = input.osVersionWord;
            // The first refusal stops the loop; regions added so far stay only in the working
            // copy, which is then discarded.
            if (const Refusal r = add(region); r != Refusal::None)
                return r;
        }
        return Refusal::None;
    }

    Refusal placeEarly()
    {
        CDownloadRegion region;
        // Frames 0..127 of 256 bytes each give the 32768-byte early image.
        region.placementType = PlacementFileOffset;
        region.phaseNumber = std::uint8_t(input.osFile ? NodeOSPhase : EarlyDesignPhase);
        region.firstFrame = 0;
        region.lastFrame = EarlyImageFrames - 1;
        region.size = EarlyImageFrames * 256;
        if (input.osFile)
            region.params[6] = input.osVersionWord;
        return add(region);
    }

    Refusal placeTitan05Extra()
    {
        // An existing phase 2 from any file is left as it is and counts as success.
        if (table.phases[Titan05ExtraPhase].inUse)
            return Refusal::None;
        CDownloadRegion region;
        region.placementType = PlacementRegion;
        region.phaseNumber = Titan05ExtraPhase;
        region.regionNumber = 0;
        // The 32-bit parameter is split low word then high word: 0x8000 gives params[0] = 0x8000
        // and params[1] = 0.
        region.params[0] = std::uint16_t(Titan05ExtraParameter & 0xFFFF);
        region.params[1] = std::uint16_t(Titan05ExtraParameter >> 16);
        return add(region);
    }
};

} // namespace

bool AddFileToPhases(PhaseTable &table, const PlacementInput &input, IReportSink &sink, QString *message)
{
    // A file that cannot be read is passed as nullopt and so ends as an unknown-error refusal.
    const FileBytes file = ReadWholeFile(input.path, MaxFileBytes);
    return AddFileDataToPhases(table, input, file.status == FileBytes::Ok ? std::optional(file.data) : std::nullopt,
                               sink, message);
}

bool AddFileDataToPhases(PhaseTable &table, const PlacementInput &input, const std::optional<QByteArray> &data,
                         IReportSink &sink, QString *message)
{
    PhaseTable working = table;
    Placer placer{working, input, sink};
    // Without readable data of a known format no placement runs, and the file is refused as
    // unknown.
    Refusal refusal = Refusal::Unknown;
    if (data) {
        if (ReadFormatMark(*data) == CurrentFormatMark)
            refusal = placer.placeCurrent(*data);
        else if (IsEarlyFileSize(data->size()))
            refusal = placer.placeEarly();
    }
    // The Titan-05 phase is added only once the file itself has been placed.
    if (refusal == Refusal::None && input.osFile && input.nodeType == Titan05NodeType)
        refusal = placer.placeTitan05Extra();

    switch (refusal) {
    case Refusal::None: table = working; return true;
    case Refusal::MultipleSources:
        sink.addErrorLog(phasetext::MultipleSourcesLog(
            placer.conflictPhase, table.phases[std::size_t(placer.conflictPhase)].sourceFile, input.path));
        if (message)
            *message = phasetext::WithAdvice(phasetext::MultipleSources());
        return false;
    case Refusal::Placement:
        if (message)
            *message = phasetext::WithAdvice(phasetext::UnsupportedPlacement());
        return false;
    case Refusal::Unknown:
        if (message)
            *message = phasetext::WithAdvice(phasetext::UnknownError());
        return false;
    }
    // Reached only when refusal holds a value outside the enumerators.
    return false;
}

} // namespace orbix
