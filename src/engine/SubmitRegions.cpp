/*
 * Configures the node's bootloader for each selected region before the frame transfer.
 * SubmitRegions pings the bootloader, tells it whether a serial transceiver is present and reads
 * its protocol revision into the status. It then starts configuration, applies the node settings
 * and walks the phase table. For each region of each selected phase whose source file exists, it
 * checks Safe Mode, sets the current region, and sends the parameters and the commit. It stops at
 * the first status that is not Ok. The helpers wrap one command exchange, which either requires
 * the sent data echoed back or accepts and hands back any reply data.
 */
#include "engine/DownloadSteps.h"

#include "comms/BootloaderCommands.h"
#include "comms/ORBXComms.h"
#include "comms/OrbixMessage.h"
#include "engine/DownloadSession.h"
#include "engine/StepReport.h"
#include "files/NodeTypes.h"
#include "files/PhaseTable.h"
#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"

#include <QFileInfo>

namespace orbix {

namespace {

// The data of the region configuration's commands (bootcmd:: names the commands).
constexpr int PingData = 99;
constexpr int StartConfigKey = 17828;
constexpr int TransceiverPresent = 3;
constexpr int TransceiverAbsent = 2;
// Compared against status.QuillonVersion; bootloaders older than this skip the Safe Mode query
// entirely.
constexpr int FirstSafeModeBootloader = 0x0107; // 1.7
constexpr int TolerantBaud = 57600;             // old bootloaders leave Set Current Region unanswered
constexpr std::uint16_t Inaccessible = 0x6000;  // the refusal reason of a region Safe Mode (or the like) locks
// Addresses from here up need the upper-half Set Region command before the lower half; addresses
// below it are what CheckSafeMode counts as the bootloader area.
constexpr std::uint32_t FirstUpperAddress = 0x10000;

// One command; `data` holds the reply data expected (-1: any) and returns the reply's data.
BootloaderStatus exchange(ORBXComms &comms, int command, int subField, int sent, int replyCommand, int replySubField,
                          std::int32_t &data)
{
    // The expected reply command and sub-field, and data by reference, go to
    // ExchangeBootloaderCmd, whose status is returned unchanged.
    return ExchangeBootloaderCmd(comms, BuildCommandMsg(command, subField, false, sent), replyCommand, replySubField,
                                 data);
}

// A command the bootloader acknowledges (241) with the same sub-field; expected data as above.
BootloaderStatus acknowledged(ORBXComms &comms, int command, int subField, int sent, std::int32_t &data)
{
    return exchange(comms, command, subField, sent, BootloaderAcknowledge, subField, data);
}

BootloaderStatus acknowledgedEcho(ORBXComms &comms, int command, int subField, int sent)
{
    // The expected reply data is the sent value itself; for example, the ping sends 99 and only an
    // acknowledgement carrying 99 counts.
    std::int32_t data = sent;
    return acknowledged(comms, command, subField, sent, data);
}

BootloaderStatus acknowledgedAny(ORBXComms &comms, int command, int subField, int sent, std::int32_t *reply = nullptr)
{
    // -1 accepts any reply data; afterwards data holds what the node replied, copied out only when
    // reply is given.
    std::int32_t data = -1;
    const BootloaderStatus status = acknowledged(comms, command, subField, sent, data);
    if (reply)
        *reply = data;
    return status;
}

QString safeModeQuestion()
{
    return QStringLiteral("This Node is running in Safe Mode.  In order to download the Bootloader, Safe Mode must be "
                          "temporarily disabled during the download.\n\nDo you want to continue the download?\n\n"
                          "Click 'Yes' to disable Safe Mode and continue downloading.\n"
                          "Click 'No' to cancel the download.  Your node will remain unaltered.");
}

// Selects where the region goes on the node ("Set Current Region"); 0 when the bootloader took it.
BootloaderStatus setCurrentRegion(ORBXComms &comms, IReportSink &sink, const CDownloadRegion &region)
{
    BootloaderStatus status = bootstatus::Ok;
    int sent = 0;
    if (region.placementType == PlacementRegion) {
        // Phase in the high byte, region in the low byte: phase 2 region 5 sends 2<<8|5 = 0x0205.
        sent = region.phaseNumber << 8 | region.regionNumber;
        status = acknowledgedEcho(comms, bootcmd::SetRegion, 1, sent);
    } else if (region.placementType == PlacementAddress) {
        // An address of 0x10000 or more goes in two commands: sub-field 3 with the upper 16 bits,
        // then sub-field 2 with the lower 16. For example, 0x12345 sends 0x1 and then 0x2345. A
        // refused upper half returns at once without sending the lower half.
        if (region.address >= FirstUpperAddress) {
            const int upper = int(region.address >> 16);
            status = acknowledgedEcho(comms, bootcmd::SetRegion, 3, upper);
            if (status != bootstatus::Ok) {
                sink.addLog(QStringLiteral("!Error: Set Current Region (upper address) ") +
                            HexNumber(std::uint32_t(upper)) + QStringLiteral(" returns ") + HexNumber(status));
                return status;
            }
        }
        sent = int(region.address & 0xFFFF);
        status = acknowledgedEcho(comms, bootcmd::SetRegion, 2, sent);
    } else {
        sink.addLog(QStringLiteral("!Error: Unknown Region Placement Type: ") + QString::number(region.placementType));
        return bootstatus::UnsupportedPlacement;
    }
    if (status == bootstatus::Ok)
        return status;

    // Only NoReply at exactly this rate is forgiven as a note; a refusal, or silence at any other
    // rate, still fails the region.
    if (status == bootstatus::NoReply && comms.BaudRate() == TolerantBaud) {
        sink.addLog(QStringLiteral("Note: No reply from Set Current Region ") + HexNumber(std::uint32_t(sent)));
        return bootstatus::Ok;
    }
    // DataOf takes the reply's data out of the status; Inaccessible gets its own message, and
    // every other refusal gets the generic one with the sent value.
    if (bootstatus::DataOf(status) == Inaccessible) {
        sink.addLog(QStringLiteral("!Error: Region or address is inaccessible, possibly due to a hardware constraint "
                                   "such as Safe Mode.  Return Code: ") +
                    HexNumber(status));
    } else {
        sink.addLog(QStringLiteral("!Error: The Region or address has been rejected by the bootloader for an unknown "
                                   "reason.  Details: Set ") +
                    (region.placementType == PlacementRegion ? QStringLiteral("Region ") : QStringLiteral("Address ")) +
                    HexNumber(std::uint32_t(sent)) + QStringLiteral(" returned ") + HexNumber(status));
    }
    // The failing status goes back to SubmitRegions, which stops submitting any further regions.
    return status;
}

// The region's parameters (all seven, or the size pair for an address) and the commit.
BootloaderStatus sendParameters(ORBXComms &comms, IReportSink &sink, const CDownloadRegion &region)
{
    // An address placement sends parameters 0 and 1 only; a region placement sends 0 through 6.
    const int last = region.placementType == PlacementAddress ? 1 : 6;
    for (int n = 0; n <= last; ++n) {
        const int value = region.params[n];
        const BootloaderStatus status = acknowledgedEcho(comms, bootcmd::SetParameter, n, value);
        if (status == bootstatus::Ok)
            continue;
        // The high halves of the two parameter pairs may be left out by a node when they are 0.
        if ((n == 1 || n == 3) && value == 0) {
            sink.addLog(QStringLiteral("Note: Parameter %1 was discarded by node.  Reply code: ").arg(n) +
                        HexNumber(status));
            continue;
        }
        // A refusal of any other parameter, or of 1 or 3 carrying a non-zero value, ends the
        // region here, and the commit is never sent.
        sink.addLog(QStringLiteral("!Error: Parameter %1 was not successfully transmitted.  Reply code: ").arg(n) +
                    HexNumber(status));
        return status;
    }
    // The commit's reply data is not checked; its status alone is what the region ends with.
    return acknowledgedAny(comms, bootcmd::Commit, 0, 0);
}

} // namespace

BootloaderStatus CheckSafeMode(DownloadSession &session, const NetworkStatus &status, const CDownloadRegion &region)
{
    // Safe Mode matters only for the bootloader area: an address below 0x10000, or any region of
    // phase 0.
    const bool bootloaderArea = (region.placementType == PlacementAddress && region.address < FirstUpperAddress) ||
                                (region.placementType == PlacementRegion && region.phaseNumber == 0);
    if (status.NodeType != NodeTypeLumenIII || status.QuillonVersion < FirstSafeModeBootloader || !bootloaderArea)
        return bootstatus::Ok;

    ORBXComms &comms = *session.comms();
    std::int32_t bits = -1;
    // The query sends data 1 and expects its reply under SafeModeQuery with sub-field 0, not an
    // acknowledgement; bits starting at -1 accepts any reply data.
    const BootloaderStatus query = exchange(comms, bootcmd::SafeModeQuery, 0, 1, bootcmd::SafeModeQuery, 0, bits);
    // A bootloader that does not answer the query is asked to lift Safe Mode all the same.
    bool lift = query != bootstatus::Ok;
    // A reply with bit 0 only (bits = 1) is logged, but Safe Mode is neither questioned nor
    // lifted; bit 1 (bits = 2 or 3) brings up the box.
    if (!lift && (bits & 3) != 0) {
        session.sink().addLog(QStringLiteral("Note: Safe Mode detected: ") + HexNumber(std::uint32_t(bits)));
        if (bits & 2) {
            const PromptAnswer answer = session.prompts().messageBox(
                {safeModeQuestion(), session.productName(), PromptButtons::YesNo, PromptIcon::Question, 1});
            // Any answer but Yes aborts the whole submission with UserDeclined, before the region
            // is selected.
            if (answer != PromptAnswer::Yes)
                return bootstatus::UserDeclined;
            lift = true;
        }
    }
    if (lift)
        acknowledgedAny(comms, bootcmd::SafeModeOff, 0, 0);
    return bootstatus::Ok;
}

BootloaderStatus SubmitRegions(DownloadSession &session, NetworkStatus &status)
{
    ORBXComms &comms = *session.comms();
    IReportSink &sink = session.sink();
    sink.addRawLog(StepBanner(QStringLiteral("Submit Regions")));

    // Bytes left over in the input are dropped before the first exchange reads its reply.
    comms.FlushInputBuffer();
    const BootloaderStatus ping = acknowledgedEcho(comms, bootcmd::Query, 0, PingData);
    // A failed ping is only logged, and the submission goes on regardless.
    if (ping >= bootstatus::Refused)
        sink.addLog(
            QStringLiteral("!Error: Did not receive ping reply from bootloader after baud rate was confirmed: ") +
            HexNumber(ping));

    // Data 3 announces a transceiver and 2 its absence. The echo is compared on bit 0 only, and a
    // mismatch or a failed exchange is silent.
    const int notice = status.TransceiverFound ? TransceiverPresent : TransceiverAbsent;
    std::int32_t echo = -1;
    if (acknowledgedAny(comms, bootcmd::Query, 2, notice, &echo) == bootstatus::Ok && (echo & 1) == (notice & 1))
        sink.addLog(QStringLiteral("Note: Node has acknowledged ") +
                    ((notice & 1) ? QStringLiteral("presence") : QStringLiteral("absence")) +
                    QStringLiteral(" of the Serial Transceiver"));

    std::int32_t revision = -1;
    // The reply data of Query sub-field 1 is stored as the revision, narrowed to 16 bits; when the
    // query fails, -1 is stored and logged.
    status.ProtocolRevision = acknowledgedAny(comms, bootcmd::Query, 1, 0, &revision) == bootstatus::Ok
                                  ? std::int16_t(revision)
                                  : std::int16_t(-1);
    sink.addLog(QStringLiteral("Quillon protocol revision: ") + QString::number(status.ProtocolRevision));

    // The status of StartConfig is not checked.
    acknowledgedEcho(comms, bootcmd::StartConfig, 7, StartConfigKey);

    // Runs after ProtocolRevision is stored, so the node settings see the revision just read.
    session.applyNodeSettings(status);

    PhaseTable &table = session.phases();
    // Phases run in table order and regions in list order. The first region that fails ends the
    // submission, leaving every later region unconfigured.
    for (int p = 0; p < PhaseCount; ++p) {
        DownloadPhase &phase = table.phases[std::size_t(p)];
        if (!phase.selected)
            continue;
        if (!QFileInfo(phase.sourceFile).isFile()) {
            // The transfer still finds the phase's frames and stops with the missing-file box,
            // so the user learns of it there.
            phase.inUse = false;
            sink.addLog(QStringLiteral("!Error: Phase %1 source file not found: ").arg(p) + phase.sourceFile);
            continue;
        }
        for (const CDownloadRegion &region : phase.regions) {
            QString line = QStringLiteral("-> Submitting Phase %1 Region %2").arg(p).arg(region.regionNumber);
            if (region.placementType == PlacementAddress)
                line += QStringLiteral(" (Address ") + HexNumber(region.address) + QLatin1Char(')');
            sink.addLog(line);

            // Safe Mode is settled before the region is selected, and the parameters and commit go
            // only after a selection the bootloader accepted.
            if (const BootloaderStatus safe = CheckSafeMode(session, status, region); safe != bootstatus::Ok)
                return safe;
            if (const BootloaderStatus set = setCurrentRegion(comms, sink, region); set != bootstatus::Ok)
                return set;
            if (const BootloaderStatus params = sendParameters(comms, sink, region); params != bootstatus::Ok)
                return params;
        }
    }
    // Also Ok when no phase was selected or every selected phase lacked its source file.
    return bootstatus::Ok;
}

} // namespace orbix
