// What `orbix-cli ports` and `info` print, the exit status of a download, and the COM number a
// device path gets for the run.
#include "cli/CliReports.h"
#include "engine/CancelState.h"
#include "files/PhaseTable.h"
#include "settings/DownloadSettings.h"
#include "support/QtPrinters.h"
#include "support/Tables.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;
using namespace orbix::cli;

namespace {

// hasUsbId follows whether an id was given; without one, usbId keeps its default. present=false
// makes PortLines add "(not plugged in)".
NumberedPort port(int number, const char *path, std::optional<UsbId> id = {}, bool present = true)
{
    NumberedPort p;
    p.number = number;
    p.path = QString::fromLatin1(path);
    p.hasUsbId = id.has_value();
    if (id)
        p.usbId = *id;
    p.present = present;
    return p;
}

// The number column is padded to 7 characters and the label to 45. The transceiver's USB id and
// the direct-node USB id each get their own "Virtual COM Port n" label, and settings.modemPort (4)
// makes COM4 the modem. An unknown USB id (0x1234:0x5678) falls back to the serial transceiver
// label.
TEST(PortLinesTest, LabelsPerKindOfPort)
{
    DownloadSettings settings;
    settings.modemPort = 4;
    const QList<NumberedPort> ports = {port(1, "/dev/ttyS0"), port(3, "/dev/ttyUSB0", kUsbTransceiverUsbId),
                                       port(4, "/dev/ttyS1"), port(7, "/dev/ttyACM0", kDirectNodeUsbId),
                                       port(9, "/dev/ttyUSB1", UsbId{0x1234, 0x5678}, false)};
    EXPECT_EQ(PortLines(ports, settings),
              (QStringList{"COM1   Serial Transceiver (COM1)                    /dev/ttyS0",
                           "COM3   USB Transceiver (Virtual COM Port 3)         /dev/ttyUSB0",
                           "COM4   Modem (COM4)                                 /dev/ttyS1",
                           "COM7   Lumen III USB Direct (Virtual COM Port 7)    /dev/ttyACM0",
                           "COM9   Serial Transceiver (COM9)                    /dev/ttyUSB1  (not plugged in)"}));
    // An empty list gives no lines at all; the "No serial ports found." line is left to the ports
    // command.
    EXPECT_TRUE(PortLines({}, settings).isEmpty());
}

// Phases are listed by number, and only those marked inUse. Phase 1 is tagged "(Node OS)". Region
// lines count from 1 and print each placement in its own form, with the file offset in upper-case
// hex. A region with download=false gets "(not sent)", and the region count is singular for one.
TEST(PhaseLinesTest, PhasesAndRegions)
{
    PhaseTable t;
    // phases is indexed by phase number, so phases 0 and 2 stay unused and are not printed.
    DownloadPhase &os = t.phases[1];
    os.inUse = true;
    os.sourceFile = QStringLiteral("/os/ox7231.bin");
    os.selected = false;
    // A region placed by phase and region number prints "phase 1 region 0".
    CDownloadRegion r;
    r.placementType = PlacementRegion;
    r.phaseNumber = 1;
    r.regionNumber = 0;
    r.size = 4096;
    r.fileStartOffset = 0x40;
    r.download = true;
    os.regions = {r};
    DownloadPhase &design = t.phases[3];
    design.inUse = true;
    design.sourceFile = QStringLiteral("/d/Cab_Node 5.bin");
    design.selected = true;
    // Copied from r, so it keeps PlacementRegion, region number 0 and download=true.
    CDownloadRegion a = r;
    a.phaseNumber = 3;
    a.size = 300;
    a.fileStartOffset = 0x1000;
    // Placed by address; download=false is what adds "(not sent)".
    CDownloadRegion b;
    b.placementType = PlacementAddress;
    b.address = 0x10020;
    b.size = 513;
    b.fileStartOffset = 0x112C;
    b.download = false;
    // Placed by a frame range, printed as "frames 0-127"; its offset is left at zero and prints as
    // 0x0.
    CDownloadRegion c;
    c.placementType = PlacementFileOffset;
    c.firstFrame = 0;
    c.lastFrame = 127;
    c.size = 32768;
    c.download = true;
    design.regions = {a, b, c};
    // Unselected, the OS phase from another file is "sent with a Full Download (--full) or when
    // the node needs it"; the selected design phase is "to download".
    EXPECT_EQ(PhaseLines(t, QStringLiteral("/d/Cab_Node 5.bin")),
              (QStringList{"Phases:",
                           "  Phase 1 (Node OS): /os/ox7231.bin, 1 region, sent with a Full Download (--full) or when "
                           "the node needs it",
                           "    Region 1: phase 1 region 0, 4096 bytes from file offset 0x40",
                           "  Phase 3: /d/Cab_Node 5.bin, 3 regions, to download",
                           "    Region 1: phase 3 region 0, 300 bytes from file offset 0x1000",
                           "    Region 2: address 0x10020, 513 bytes from file offset 0x112C (not sent)",
                           "    Region 3: frames 0-127, 32768 bytes from file offset 0x0"}));
    // A table with no phases in use prints the heading and "(none)".
    EXPECT_EQ(PhaseLines(PhaseTable{}, QString()), (QStringList{"Phases:", "  (none)"}));

    // The Node OS inside the Design itself goes with it.
    os.sourceFile = design.sourceFile;
    os.selected = true;
    EXPECT_EQ(PhaseLines(t, QStringLiteral("/d/Cab_Node 5.bin"))[1],
              QStringLiteral("  Phase 1 (Node OS): /d/Cab_Node 5.bin, 1 region, to download"));
}

// Each field has a default, so a row names only what differs from a finished download with no
// questions declined.
struct ExitCase {
    const char *name;
    DownloadOutcome outcome;
    int errorCode = 0;                   // the record's
    int cancelState = CancelState::Idle; // at the end
    bool declined = false;               // the user (or --no) chose to stop at a question
    bool lastDeclined = false;           // ... at the last question asked
    bool stopped = false;                // Ctrl-C twice while programming, or a question not asked
    int status = ExitDone;
};

void PrintTo(const ExitCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExitStatus : public ::testing::TestWithParam<ExitCase> {};

// ExitStatusOf reads only outcome, ErrorCode and cancelState from the record, together with the
// three prompt flags.
TEST_P(ExitStatus, FollowsHowTheDownloadEnded)
{
    const ExitCase &c = GetParam();
    DownloadResult r;
    r.outcome = c.outcome;
    r.status.ErrorCode = c.errorCode;
    r.cancelState = c.cancelState;
    EXPECT_EQ(ExitStatusOf(r, c.declined, c.lastDeclined, c.stopped), c.status);
}

using O = DownloadOutcome;
// Rules traced from the rows. Done and AlreadyUpdated give ExitDone. A Failed outcome gives
// ExitFailed, but with ErrorCode 10 it is a file problem, and cancelled if the last question was
// declined. An earlier decline alone does not count. A Cancelled cancel state, or stopped, gives
// ExitCancelled. A Cancelled outcome after commit with no decline is a file problem.
const ExitCase exitCases[] = {
    {.name = "Done", .outcome = O::Done, .cancelState = CancelState::Committed, .status = ExitDone},
    {.name = "AlreadyUpdated", .outcome = O::AlreadyUpdated, .status = ExitDone},
    {.name = "NoNetwork", .outcome = O::Failed, .errorCode = 3, .status = ExitFailed},
    {.name = "DuplicateNode", .outcome = O::Failed, .errorCode = 11, .status = ExitFailed},
    {.name = "TransferFailed", .outcome = O::Failed, .cancelState = CancelState::Committed, .status = ExitFailed},
    {.name = "FileGone", .outcome = O::FileMissing, .status = ExitFileProblem},
    {.name = "ChangedFileRefused", .outcome = O::FileRefused, .status = ExitFileProblem},
    {.name = "CheckRefusedByBoxWithoutChoice", .outcome = O::Failed, .errorCode = 10, .status = ExitFileProblem},
    {.name = "CheckDeclinedByUser",
     .outcome = O::Failed,
     .errorCode = 10,
     .declined = true,
     .lastDeclined = true,
     .status = ExitCancelled},
    {.name = "EarlierNoThenRefusal",
     .outcome = O::Failed,
     .errorCode = 10,
     .declined = true,
     .status = ExitFileProblem},
    {.name = "PrepareDeclined", .outcome = O::Failed, .declined = true, .lastDeclined = true, .status = ExitCancelled},
    {.name = "PortNotOpened", .outcome = O::PortNotOpened, .status = ExitPortNotOpened},
    {.name = "TransportUnavailable", .outcome = O::TransportUnavailable, .status = ExitPortNotOpened},
    {.name = "PreCheckDeclined",
     .outcome = O::Declined,
     .declined = true,
     .lastDeclined = true,
     .status = ExitCancelled},
    {.name = "EscTwice", .outcome = O::Cancelled, .cancelState = CancelState::Cancelled, .status = ExitCancelled},
    {.name = "EscTwiceStepFailed",
     .outcome = O::Failed,
     .cancelState = CancelState::Cancelled,
     .status = ExitCancelled},
    {.name = "SourceGoneDuringTransfer",
     .outcome = O::Cancelled,
     .cancelState = CancelState::Committed,
     .status = ExitFileProblem},
    {.name = "SourceAccessCancelled",
     .outcome = O::Cancelled,
     .cancelState = CancelState::Committed,
     .declined = true,
     .lastDeclined = true,
     .status = ExitCancelled},
    {.name = "StoppedHard",
     .outcome = O::Failed,
     .cancelState = CancelState::Committed,
     .declined = true,
     .lastDeclined = true,
     .stopped = true,
     .status = ExitCancelled},
    {.name = "UnansweredQuestion",
     .outcome = O::Failed,
     .cancelState = CancelState::Cancelled,
     .declined = true,
     .lastDeclined = true,
     .stopped = true,
     .status = ExitCancelled},
};

// Each row becomes its own test, printed by name through the PrintTo overload above.
INSTANTIATE_TEST_SUITE_P(Outcomes, ExitStatus, ::testing::ValuesIn(exitCases), test::CaseName());

// Paths are compared by the device they reach, so a symlink gets its target's number. A new path
// gets 3 here because the two known devices already hold the numbers below it.
TEST(ComNumberForDeviceTest, KeepsKnownNumberElseLowestFree)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("ttyA")), b = dir.filePath(QStringLiteral("ttyB"));
    // The files must exist for the link to resolve; each QFile closes when it leaves scope.
    for (const QString &p : {a, b}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString link = dir.filePath(QStringLiteral("link-to-B"));
    ASSERT_TRUE(QFile::link(b, link));

    ComPortNumbering numbering(QString(), ComPortNumbering::Mode::Assigned);
    SerialPortEntry ea;
    ea.systemLocation = a;
    ea.portName = QStringLiteral("ttyA");
    SerialPortEntry eb = ea;
    eb.systemLocation = b;
    eb.portName = QStringLiteral("ttyB");
    // Both entries are numbered at once, so each must get a different number.
    numbering.update({ea, eb});
    const int na = ComNumberForDevice(a, numbering);
    const int nb = ComNumberForDevice(b, numbering);
    EXPECT_NE(na, nb);
    EXPECT_EQ(ComNumberForDevice(link, numbering), nb) << "a link names the same device";
    EXPECT_EQ(ComNumberForDevice(dir.filePath(QStringLiteral("ttyNew")), numbering), 3);

    ComPortNumbering full(QString(), ComPortNumbering::Mode::Assigned);
    // Numbers 1 to 16 are all bound, and the new device is still given 16.
    for (int n = 1; n <= 16; ++n)
        full.bind({n, dir.filePath(QStringLiteral("tty%1").arg(n)), std::nullopt});
    EXPECT_EQ(ComNumberForDevice(dir.filePath(QStringLiteral("ttyNew")), full), 16);
}

} // namespace
