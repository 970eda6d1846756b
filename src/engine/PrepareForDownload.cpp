#include "engine/DownloadSteps.h"

#include "comms/BootloaderCommands.h"
#include "comms/NodeQueries.h"
#include "comms/ORBXComms.h"
#include "engine/CompatibilityChecks.h"
#include "engine/DownloadPreChecks.h"
#include "engine/DownloadSession.h"
#include "engine/SessionComms.h"
#include "engine/StepReport.h"
#include "files/NodeOSStore.h"
#include "files/NodeTypes.h"
#include "files/PhasePlacement.h"
#include "files/PhaseTable.h"
#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"
#include "settings/DownloadSettings.h"
#include "transports/IDirectUSBController.h"
#include "transports/PortSelection.h"

#include <exception>

namespace orbix {

namespace {

constexpr int FirstVersionOne = 0x0100; // Lumen III bootloaders below 1.0 need a special program
constexpr float QuerySeconds = 2.5f;
constexpr int QueryTries = 2;
constexpr int SubmitAttempts = 3;
constexpr int InitiateData = 12345;

// Error codes this step records for the failure explanations.
constexpr int WrongInvalidatedNodeType = 5;
constexpr int VersionPromptDeclined = 10;

QString predatesText()
{
    return QStringLiteral("The Lumen3 node you are downloading predates this Downloader program.  Please contact "
                          "Arvent Systems, Inc. for a special Downloader program to use with this node.");
}

QString submitFailureText(BootloaderStatus result)
{
    switch (bootstatus::ClassOf(result)) {
    case bootstatus::Refused: return QStringLiteral("Bootloader did not accept file transfer configuration.");
    case bootstatus::NoReply: return QStringLiteral("Communication with bootloader has been lost.");
    case bootstatus::WrongSubField:
        return QStringLiteral("Unable to communicate file transfer configuration to Bootloader.");
    case bootstatus::UserDeclined: return QStringLiteral("File transfer configuration has been cancelled.");
    default:
        return QStringLiteral(
            "Downloader has encountered an unknown error during file transfer configuration; aborting.");
    }
}

// Puts the phases of one file that a rebuild may touch into the table: the Node OS phase
// always, any other phase only where it is free or already came from the same file (the
// Titan-05's extra region).
void takeRebuiltPhases(PhaseTable &table, const PhaseTable &placed, const QString &file, bool nodeOSOnly)
{
    for (int p = 0; p < PhaseCount; ++p) {
        const DownloadPhase &from = placed.phases[std::size_t(p)];
        DownloadPhase &to = table.phases[std::size_t(p)];
        if (!from.inUse)
            continue;
        if (p == NodeOSPhase || (!nodeOSOnly && (!to.inUse || to.sourceFile == file)))
            to = from;
    }
}

// The node OS phase as the reported node type needs it: a Node OS embedded in the Design and
// chosen by the user stays the Design's; otherwise the store's Node OS file for that node type
// (which may differ from the Design's type: a Titan-05 running a Titan Design).
void RebuildNodeOSPhase(DownloadSession &session, int nodeType)
{
    PhaseTable &table = session.phases();
    DownloadPhase &os = table.phases[NodeOSPhase];
    const bool wasSelected = os.selected;
    const bool embedded = os.inUse && os.sourceFile == session.file().path;
    os.regions.clear();
    os.inUse = false;
    os.selected = false;
    os.sourceFile.clear();

    const NodeOSStore &store = session.store();
    PlacementInput input;
    input.nodeType = nodeType;
    input.osVersionWord = std::uint16_t(store.osVersionMajor(nodeType) << 8 | store.osVersionMinor(nodeType));
    if (embedded) {
        input.path = session.file().path;
    } else {
        const NodeOSEntry *entry = store.osEntryFor(nodeType);
        if (!entry || !entry->valid)
            return;
        input.path = entry->path();
        input.osFile = true;
    }
    // A file that cannot be placed leaves the phase without one; what that means for the
    // download is decided below, where a phase without a file is looked for.
    PhaseTable placed;
    if (!AddFileToPhases(placed, input, session.sink(), nullptr))
        return;
    takeRebuiltPhases(table, placed, input.path, embedded);
    if (table.phases[NodeOSPhase].inUse)
        table.phases[NodeOSPhase].selected = wasSelected;
}

// Texts about the node go to the log when the target was heard live (the user saw it found
// there), else to the message list.
void tellAboutNode(IReportSink &sink, const NetworkStatus &status, const QString &text)
{
    if (status.TargetAnswered)
        sink.addLog(text);
    else
        sink.addMessage(text);
}

// The node at 99 says what it is: the Node OS phase is rebuilt for that type, and the type must
// fit the selected file. On a node's own USB port, the node found there gets direct access.
bool identifyInvalidatedNode(DownloadSession &session, ORBXComms &comms, NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    const NodeTypeTable &types = session.store().types();
    status.NodeType = std::uint8_t(GetNodeType(comms, true, InvalidatedNodeAddress, NodeTypeUnknown, QuerySeconds));
    RebuildNodeOSPhase(session, status.NodeType);

    if (!CheckNodeType(session, status)) {
        sink.addMessage(QStringLiteral("Error: Invalidated node type is: ") + types.name(status.NodeType));
        status.ErrorCode = WrongInvalidatedNodeType;
        return false;
    }
    tellAboutNode(sink, status,
                  QStringLiteral("Invalidated node verifies with selected design file. (") +
                      types.name(status.NodeType) + QLatin1Char(')'));

    if (session.portType() == PortDirectUsb && session.directUSB()) {
        if (session.directUSB()->CheckConnectedNode(status.NodeType, InvalidatedNodeAddress))
            session.directUSB()->SetDirectNodeAccess(true);
    }
    return true;
}

// Mounts the node at 99 (more than one answering ends the download) and learns the Node OS it
// still holds, unless an older bootloader mounts as "any node" and has no OS version to give.
bool mountInvalidatedNode(DownloadSession &session, ORBXComms &comms, NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    std::int32_t mountedAs = 0;
    bool single = true;
    const bool mounted = comms.MountNode(InvalidatedNodeAddress, mountedAs, QueryTries, QuerySeconds, single);
    if (!mounted && !single) {
        sink.addMessage(QStringLiteral("Error: Multiple invalid nodes detected."));
        return false;
    }
    if (!mounted || mountedAs == AnyNodeReply)
        return true;
    bool known = status.OSVersionRead;
    if (!known) {
        known = comms.GetOSVersion(InvalidatedNodeAddress, status.OSVersionMajor, status.OSVersionMinor, QueryTries,
                                   QuerySeconds);
        status.OSVersionRead = known;
    }
    if (known) {
        if (status.OSVersionMajor == 0 && status.OSVersionMinor == 0)
            sink.addLog(QStringLiteral("Bootloader confirms OS is invalid."));
        else
            tellAboutNode(sink, status,
                          QStringLiteral("Invalidated node has an OS loaded: version ") +
                              VersionText(status.OSVersionMajor, status.OSVersionMinor));
    }
    return true;
}

// The Design and Node OS version checks, once per download; the user's No ends it.
bool approveVersionsOnce(DownloadSession &session, NetworkStatus &status)
{
    if (!session.versionsApproved()) {
        if (!ApproveVersions(session, status)) {
            session.sink().addMessage(QStringLiteral("The download process has been cancelled."));
            status.ErrorCode = VersionPromptDeclined;
            return false;
        }
        session.setVersionsApproved(true);
    }
    return status.ErrorCode == 0;
}

// Asks the bootloader its version and whether it takes regions, and says what it answered.
// Unanswered, the version stays "not determined" (-1) and is written so.
void askBootloaderVersion(DownloadSession &session, ORBXComms &comms, NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    std::int32_t version = -1;
    bool regionCompatible = false;
    const bool answered = comms.GetQuillonVersion(version, regionCompatible, QueryTries, QuerySeconds);
    status.QuillonVersion = std::int16_t(version);
    status.RegionCompatible = regionCompatible;
    const QString versionText = answered ? ShortVersionText(std::uint16_t(version)) : QString::number(version);
    sink.addMessage(answered ? QStringLiteral("Invalidated node detected: Bootloader Version ") + versionText
                             : QStringLiteral("Invalidated node detected: Unable to determine bootloader version."));
    sink.addLog(QStringLiteral("Quillon: Version = ") + versionText + QStringLiteral(", Region-Compatible = ") +
                (status.RegionCompatible ? QStringLiteral("True") : QStringLiteral("False")));
}

// Does the file's format fit the bootloader? A file in the current format is placed region by
// region, which only a region-compatible bootloader takes (and a Titan-05 takes nothing else);
// a truly invalidated node under a first-generation bootloader needs the Node OS with the Design.
bool fileFitsBootloader(DownloadSession &session, const NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    const bool regionMode = session.file().currentFormat || status.NodeType == NodeTypeTitan05;
    if (status.RegionCompatible) {
        if (!regionMode) {
            sink.addMessage(
                QStringLiteral("The selected Design file is not compatible with this version of bootloader."));
            return false;
        }
        if (status.NodeType == NodeTypeLumenIII && status.QuillonVersion < FirstVersionOne) {
            session.prompts().messageBox(
                {predatesText(), session.productName(), PromptButtons::Ok, PromptIcon::Critical, 1});
            return false;
        }
    } else if (regionMode) {
        sink.addMessage(QStringLiteral("Node bootloader does not support this type of Design file."));
        return false;
    } else if (!status.Mounted && !status.TargetAnswered) {
        // A truly invalidated node has no OS left: the Node OS must go with the Design.
        if (!session.nodeOSPhaseHasFile()) {
            sink.addMessage(
                QStringLiteral("Error: Node is invalidated and no replacement OS Binary file can be found."));
            sink.addLog(QStringLiteral("Note: Undefined OS File is: ") + OSFilePrefix(status.NodeType, true));
            return false;
        }
        session.selectNodeOSPhase(true);
    }
    return true;
}

// The fastest baud rate both sides take, and the bootloader's word that it switched.
bool switchBaudRate(DownloadSession &session, const NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    if (!NegotiateBaudRate(session, status.MaxBaudCode, status.TransceiverFound)) {
        sink.addMessage(
            QStringLiteral("Node bootloader did not reply to baud rate request.  Download cannot continue."));
        return false;
    }
    sink.addMessage(QStringLiteral("Bootloader acknowledges switch to ") +
                    QString::number(baudRateOfOption(session.selectedBaudCode())) + QLatin1Char('.'));
    return true;
}

// Tells a region-compatible bootloader where every region goes, up to three times (the user's
// own No is not asked again). A configuration that is not accepted cancels the download on
// the bootloader.
bool configureRegions(DownloadSession &session, ORBXComms &comms, NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    comms.FlushInputBuffer();
    sink.addMessage(QStringLiteral("Configuring custom file transfer parameters..."));
    comms.host().doEvents();
    BootloaderStatus result = bootstatus::NoReply;
    for (int attempt = 0; attempt < SubmitAttempts; ++attempt) {
        result = SubmitRegions(session, status);
        sink.addLog(QStringLiteral("'Submit Regions' routine returns: ") + QString::number(result));
        if (result == bootstatus::Ok || bootstatus::ClassOf(result) == bootstatus::UserDeclined)
            break;
    }
    if (result != bootstatus::Ok) {
        std::int32_t reply = CancelDownloadData;
        ExchangeBootloaderCmd(comms, CancelDownloadMsg(), BootloaderAcknowledge, CancelDownloadSub, reply);
        sink.addLog(QStringLiteral("Download cancelled.  Reply to Cancel Download command: 0x") +
                    HexText(std::uint32_t(reply) & 0xFFFF));
        // A cancelled wait is the user's choice, not a bootloader that fell silent.
        if (!session.cancelState().cancelled())
            sink.addMessage(submitFailureText(result));
        return false;
    }
    sink.addMessage(QStringLiteral("Configuration successful."));
    return true;
}

// The selected phases hold no frame the node lacks: the bootloader is told to cancel.
bool nodeAlreadyHoldsTheFile(DownloadSession &session, ORBXComms &comms)
{
    int phase = 0, region = 1, frame = -1;
    if (FindNextFrame(session.phases(), phase, region, frame, 1))
        return false;
    comms.SendMsg(CancelDownloadMsg());
    session.sink().addMessage(QString::fromLatin1(runtext::AlreadyUpdated));
    return true;
}

// The download is committed from here on; the bootloader is told it begins and the message
// layer goes to byte mode. A bootloader that does not take the initiation is told to cancel.
Preparation initiateTransfer(DownloadSession &session, ORBXComms &comms, const NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    session.cancelState().commit();
    std::int32_t echo = InitiateData;
    const BootloaderStatus initiation = ExchangeBootloaderCmd(
        comms, BuildCommandMsg(bootcmd::Initiate, 0, false, InitiateData), BootloaderAcknowledge, 0, echo);
    if (initiation == bootstatus::Ok) {
        comms.ChangeByteMode(1);
        return status.ErrorCode == 0 ? Preparation::Ready : Preparation::Stopped;
    }
    if (bootstatus::ClassOf(initiation) == bootstatus::Refused)
        sink.addMessage(QStringLiteral("Unable to communicate file transfer configuration to Bootloader."));
    else
        sink.addMessage(QStringLiteral("Node bootloader did not respond to download initiation."));
    comms.SendMsg(CancelDownloadMsg());
    return Preparation::Stopped;
}

// The stages after the bootloader has answered at 99, in order; any error escaping them is
// logged by PrepareForDownload.
Preparation prepare(DownloadSession &session, NetworkStatus &status)
{
    if (status.ErrorCode != 0 || !status.InvalidNodeFound)
        return Preparation::Stopped;
    ORBXComms &comms = SessionComms(session, "PrepareForDownload");

    if (!identifyInvalidatedNode(session, comms, status) || !mountInvalidatedNode(session, comms, status) ||
        !approveVersionsOnce(session, status))
        return Preparation::Stopped;
    askBootloaderVersion(session, comms, status);
    // A check without a download stops here, before the node gets a new speed or a configuration.
    if (!fileFitsBootloader(session, status) || !CheckBootloaderRisk(session, status) ||
        session.stopBeforeChangingNode() || !switchBaudRate(session, status))
        return Preparation::Stopped;

    // A first-generation bootloader takes the frames as they come: no configuration, no initiation.
    if (!status.RegionCompatible) {
        session.cancelState().commit();
        comms.ChangeByteMode(1);
        return Preparation::Ready;
    }
    if (!configureRegions(session, comms, status))
        return Preparation::Stopped;
    if (nodeAlreadyHoldsTheFile(session, comms))
        return Preparation::NodeAlreadyUpdated;
    return initiateTransfer(session, comms, status);
}

} // namespace

Preparation PrepareForDownload(DownloadSession &session, NetworkStatus &status)
{
    session.sink().addRawLog(StepBanner(QStringLiteral("Prepare For Download")));
    try {
        return prepare(session, status);
    } catch (const CommsError &e) {
        session.sink().addLog(UnexpectedErrorLine(e, QStringLiteral("PrepareForDownload")));
        return Preparation::Stopped;
    }
}

} // namespace orbix
