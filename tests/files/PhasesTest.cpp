/*
 * Tests phase placement: FindNextFrame walking a hand-built PhaseTable, and AddFileToPhases
 * placing the regions of design and OS files into phases. AddFileToPhases takes the table, a file
 * entry, a sink and a message out-parameter, and successive calls add into the same table. A
 * refused call must leave every phase's regions and source file as they were. The expected frame
 * counts match 256 bytes per frame.
 */
#include "FileFixtures.h"

#include "files/PhasePlacement.h"
#include "support/Recorders.h"

#include "buildconfig.h"

using namespace orbix;
using namespace orbix::test;

namespace {

// Frame numbers are stored as 16 bits; only frame-ranged regions use first and last.
CDownloadRegion Region(std::uint8_t type, std::uint32_t size, bool download = true, int first = 0, int last = 0)
{
    CDownloadRegion r;
    r.placementType = type;
    r.size = size;
    r.download = download;
    r.firstFrame = std::uint16_t(first);
    r.lastFrame = std::uint16_t(last);
    return r;
}

} // namespace

TEST(FindNextFrame, WalksSelectedPhasesRegionsAndFrames)
{
    PhaseTable t;
    t.phases[1].selected = false; // holds regions but is not to be sent
    t.phases[1].regions = {Region(0, 1000)};
    t.phases[3].selected = true;
    // The middle region is not to be downloaded, so the walk skips it.
    t.phases[3].regions = {Region(0, 512), Region(0, 300, false), Region(1, 257)};
    t.phases[4].selected = true;
    t.phases[4].regions = {Region(2, 0, true, 5, 6)};

    struct Step {
        int step;
        bool found;
        int phase, region, frame;
    };
    // From phase 0, region 1, frame 0.
    const Step walk[] = {
        {0, true, 3, 1, 0}, {1, true, 3, 1, 1}, {1, true, 3, 3, 0},  {1, true, 3, 3, 1},
        {1, true, 4, 1, 5}, {1, true, 4, 1, 6}, {1, false, 5, 1, 0},
    };
    // Step 0 finds the first frame at or after the start; step 1 moves past the current one. The
    // final call fails and leaves the position at phase 5, region 1, frame 0.
    int phase = 0, region = 1, frame = 0;
    for (const Step &s : walk) {
        SCOPED_TRACE(testing::Message() << "towards " << s.phase << "." << s.region << " frame " << s.frame);
        EXPECT_EQ(FindNextFrame(t, phase, region, frame, s.step), s.found);
        EXPECT_EQ(phase, s.phase);
        EXPECT_EQ(region, s.region);
        EXPECT_EQ(frame, s.frame);
    }
    // A frame-ranged region counts frames 5 through 6 inclusive: 2.
    EXPECT_EQ(t.phases[4].regions[0].FrameCount(), 2);
}

TEST(AddFileToPhases, PlacesRegionsWithTheirParameters)
{
    FileFolder dir;
    mkfile::Spec design = DesignSpec(1, 0);
    design.regions = {mkfile::Region::inPhase(3, 2, 300), mkfile::Region::atAddress(0x8000, 40)};
    design.regions[0].params = std::array<std::uint16_t, 7>{1, 2, 3, 4, 5, 6, 7};
    mkfile::Spec os = OSSpec(0, 6, 2);
    os.descriptorSize = 22; // too short for parameter 6: the store's version goes there
    const mkfile::Built built = mkfile::Build(design);

    PhaseTable t;
    RecordingSink sink;
    QString message;
    ASSERT_TRUE(AddFileToPhases(t, {dir.writeBytes("P_Node 1.bin", built.bytes), 0, false, 0}, sink, &message));
    ASSERT_TRUE(AddFileToPhases(t, {dir.write("oxti.bin", os), 0, true, 0x0601}, sink, &message));

    const CDownloadRegion &r = t.phases[3].regions.at(0);
    EXPECT_EQ(r.placementType, PlacementRegion);
    EXPECT_EQ(r.regionNumber, 2);
    EXPECT_EQ(r.size, 300u);
    // Region data follows the 8-byte head and two 16-byte table entries, so the first region
    // starts at 40.
    EXPECT_EQ(r.fileStartOffset, 8u + 2 * 16);
    EXPECT_TRUE(r.download);
    // A placed region is expected to carry 255 in spare1.
    EXPECT_EQ(r.spare1, 255);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(r.params[i], i + 1);
    const CDownloadRegion &a = t.phases[4].regions.at(0);
    EXPECT_EQ(a.placementType, PlacementAddress);
    EXPECT_EQ(a.address, 0x8000u);
    // The second region starts after the first one's 300 bytes: 340.
    EXPECT_EQ(a.fileStartOffset, 8u + 2 * 16 + 300);
    // The OS file lands in phase 1, and its parameter 6 takes the 0x0601 passed with the file.
    EXPECT_EQ(t.phases[1].regions.at(0).params[6], 0x0601);
    EXPECT_EQ(t.phases[1].sourceFile, dir.path("oxti.bin"));
    EXPECT_TRUE(t.phases[1].selected && t.phases[3].selected && t.phases[4].selected);
    // Phases the two files do not touch stay out of use.
    EXPECT_FALSE(t.phases[0].inUse || t.phases[2].inUse);
}

TEST(AddFileToPhases, EarlyImagesAndTheTitan05Region)
{
    FileFolder dir;
    mkfile::Spec early = DesignSpec(4, 0);
    early.format = mkfile::Format::Early;
    mkfile::Spec earlyOS = OSSpec(0, 5, 1);
    earlyOS.format = mkfile::Format::Early;
    PhaseTable t;
    RecordingSink sink;
    QString message;
    ASSERT_TRUE(AddFileToPhases(t, {dir.write("E_Node 4.bin", early), 0, false, 0}, sink, &message));
    ASSERT_TRUE(AddFileToPhases(t, {dir.write("oxti.bin", earlyOS), 0, true, 0x0501}, sink, &message));
    // Early images give one file-offset region each, in phase 3 for the design and phase 1 for the
    // OS: 32768 bytes, 128 frames.
    for (int phase : {3, 1}) {
        const CDownloadRegion &r = t.phases[std::size_t(phase)].regions.at(0);
        EXPECT_EQ(r.placementType, PlacementFileOffset);
        EXPECT_EQ(r.FrameCount(), 128);
        EXPECT_EQ(r.size, 32768u);
    }
    EXPECT_EQ(t.phases[1].regions[0].params[6], 0x0501);

    PhaseTable titan;
    // An OS file for node type 19 adds one extra region to phase 2.
    ASSERT_TRUE(AddFileToPhases(titan, {dir.write("ox7000x2.bin", OSSpec(19, 1, 0)), 19, true, 0}, sink, &message));
    ASSERT_EQ(titan.phases[2].regions.size(), 1u);
    const CDownloadRegion &extra = titan.phases[2].regions[0];
    EXPECT_EQ(extra.placementType, PlacementRegion);
    EXPECT_EQ(extra.regionNumber, 0);
    // Parameters 0 and 1 are the low and high halves of one 32-bit value, expected to be 0x8000.
    EXPECT_EQ(extra.params[0] | extra.params[1] << 16, 0x8000);
    EXPECT_EQ(extra.size, 0u);
    EXPECT_TRUE(extra.download);
}

TEST(AddFileToPhases, Refusals)
{
    FileFolder dir;
    const QString first = dir.write("A_Node 1.bin", DesignSpec(1, 0));
    const QString second = dir.write("B_Node 2.bin", DesignSpec(2, 0));
    mkfile::Spec placement = DesignSpec(3, 0);
    // A region given in neither phase nor address form brings the placement-options refusal.
    placement.regions = {mkfile::Region{2, 0, 10, std::nullopt}};
    mkfile::Spec badPhase = DesignSpec(3, 0);
    badPhase.regions = {mkfile::Region::inPhase(7, 0, 10)};
    const QString advice = "\n\nPlease choose a different file for download, or make sure you have the latest version "
                           "of Downloader (available at " ORBIX_SUPPORT_URL ").";

    struct Case {
        QString path;
        QString message;
        QStringList errorLog;
    };
    // B_Node 2 also fills phase 3, which the first file holds, so it is refused and the clash is
    // logged with both paths.
    const Case cases[] = {
        {second,
         "This file contains data which goes in an area that has already been filled by another file.  This version "
         "of Downloader does not support multiple files supplying data to the same area." +
             advice,
         {"Phase 3 requests multiple source files.  Existing file: " + first + ", Requested file: " + second}},
        {dir.write("C_Node 3.bin", placement),
         "This file contains data placement options not supported by this version of Downloader." + advice,
         {}},
        {dir.write("D_Node 3.bin", badPhase),
         "An unknown error has occurred.  This file cannot be selected." + advice,
         {}},
        {dir.path("missing.bin"), "An unknown error has occurred.  This file cannot be selected." + advice, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        PhaseTable t;
        RecordingSink sink;
        QString message;
        // Every case starts from a table that already holds the first file.
        ASSERT_TRUE(AddFileToPhases(t, {first, 0, false, 0}, sink, &message));
        // A copy taken before the refused call, to prove the call changed nothing.
        const PhaseTable before = t;
        EXPECT_FALSE(AddFileToPhases(t, {c.path, 0, false, 0}, sink, &message));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(sink.errorLog, c.errorLog);
        for (int p = 0; p < PhaseCount; ++p) {
            EXPECT_EQ(t.phases[p].regions.size(), before.phases[p].regions.size());
            EXPECT_EQ(t.phases[p].sourceFile, before.phases[p].sourceFile);
        }
    }
}
