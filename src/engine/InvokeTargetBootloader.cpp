// The second step of a download: bring the target's Quillon bootloader to address 99. A live
// target is mounted, identified, checked and sent to its bootloader; a live network beside an
// invalidated node is silenced so that the bootloader can be reached.
#include "engine/DownloadSteps.h"

#include "comms/NetworkMessages.h"
#include "comms/NodeQueries.h"
#include "comms/ORBXComms.h"
#include "engine/CompatibilityChecks.h"
#include "engine/DownloadSession.h"
#include "engine/SessionComms.h"
#include "engine/StepReport.h"
#include "files/NodeOSStore.h"
#include "files/NodeTypes.h"
#include "platform/CommsError.h"
#include "platform/ReportSink.h"
#include "transports/IDirectUSBController.h"
#include "transports/PortSelection.h"

namespace orbix {

namespace {

// Node types whose bootloader takes a while to come up after the jump, and how long.
bool slowToRestart(int nodeType)
{
    return nodeType == 0 || nodeType == 2 || nodeType == 3 || nodeType == 5;
}
float restartPause(int nodeType)
{
    return nodeType == 3 ? 1.5f : 1.1f;
}

// After the jump a node's own USB device restarts with the bootloader; it is connected again
// this long after the jump.
constexpr float DirectUSBRestartSeconds = 1.0f;

QString num(qint64 n)
{
    return QString::number(n);
}

// A node type code as the record keeps it: a reply that is no 8-bit code says nothing about
// the type, and must not be cut down to one that looks real.
std::uint8_t asNodeType(int code)
{
    return code >= 0 && code <= 255 ? std::uint8_t(code) : std::uint8_t(NodeTypeUnknown);
}

QString typeName(const DownloadSession &session, int type)
{
    return session.store().types().name(type);
}

// Where every way that goes on ends: a bootloader must be answering at 99 by now.
bool bootloaderAnswers(DownloadSession &session, const NetworkStatus &status)
{
    if (!status.InvalidNodeFound) {
        session.sink().addMessage(QStringLiteral("Bootloader not detected.  Cannot continue."));
        return false;
    }
    return status.ErrorCode == 0;
}

// A live network with an invalidated node on it, whose target did not answer its ping: its
// bootloader at 99 can only be reached once the live nodes keep quiet. Pretending that a
// download to 99 begins (the mount reply and the jump for 99) quietens them. True when the
// target has shown up after all.
bool targetOrSilence(DownloadSession &session, ORBXComms &comms, NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    std::int32_t replyData = 0;
    bool single = false;
    if (comms.PingNode(session.targetNode(), replyData, 2, 0.75f, single)) {
        sink.addLog(QStringLiteral("!Warning: Node ping received an ACK!  Live target node does exist."));
        status.TargetAnswered = true;
        return true;
    }
    sink.addLog(QStringLiteral("Silencing live network by simulating a download to an invalid node."));
    single = false;
    if (!comms.MountNode(InvalidatedNodeAddress, replyData, 2, 0.75f, single))
        comms.BuildAndSendMsg(netmsg::MountReply, true, false, InvalidatedNodeAddress);
    comms.BuildAndSendMsg(netmsg::JumpToBootloader, false, false, InvalidatedNodeAddress);
    return false;
}

// An invalidated node on a live network beside a target that answers: the download cannot go
// on. Code 12 when the target number is 99 and the invalidated node is of the Design's type
// (the live target and the invalidated node share the address), else 13.
bool invalidatedBesideLiveTarget(DownloadSession &session, ORBXComms &comms, NetworkStatus &status)
{
    const int invalidType = GetNodeType(comms, true, InvalidatedNodeAddress, NodeTypeUnknown, 1.5f);
    const bool sameAddress = invalidType == session.file().nodeType && session.targetNode() == InvalidatedNodeAddress;
    status.ErrorCode = sameAddress ? 12 : 13;
    const NodeTypeTable &types = session.store().types();
    if (invalidType >= 0 && invalidType <= types.upperCode())
        session.sink().addMessage(QStringLiteral("Error: Invalidated ") + types.name(invalidType) +
                                  QStringLiteral(" node detected in a live system."));
    else
        session.sink().addMessage(
            QStringLiteral("Error: Invalidated node detected in a live system, but unable to determine node type."));
    return false;
}

bool invoke(DownloadSession &session, NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    if (status.ErrorCode != 0)
        return false;
    if (status.MaxBaudCode == 0) {
        status.ErrorCode = 1;
        return false;
    }
    ORBXComms &comms = SessionComms(session, "InvokeTargetBootloader");
    const int target = session.targetNode();
    const int designType = session.file().nodeType;

    if (!status.LiveSystem) {
        if (!status.InvalidNodeFound) {
            status.ErrorCode = status.TransceiverFound ? 2 : (session.portType() == PortSerialTransceiver ? 3 : 4);
            sink.addMessage(QStringLiteral("No live system or invalidated node was detected.  Cannot continue."));
            return false;
        }
        return bootloaderAnswers(session, status);
    }

    if (status.TargetAnswered) {
        if (MountTarget(session, status, 3, 1.5f)) {
            status.NodeType = asNodeType(GetNodeType(comms, true, target, designType, 1.5f));
            sink.addMessage(QStringLiteral("Live target node identifies as: Node ") + num(target) +
                            QStringLiteral(" (") + typeName(session, status.NodeType) + QStringLiteral(")"));
        } else {
            status.NodeType = NodeTypeUnknown;
        }
        if (!CheckNodeType(session, status)) {
            status.ErrorCode = 7;
            sink.addMessage(QStringLiteral("Error: Live node is a ") + typeName(session, status.NodeType) +
                            QStringLiteral("; expected a ") + typeName(session, designType));
            return false;
        }
    }

    if (!status.InvalidNodeFound) {
        if (!status.TargetAnswered) {
            status.ErrorCode = 6;
            sink.addMessage(QStringLiteral("Live system detected, but no reply from node ") + num(target));
            return false;
        }
        sink.addMessage(QStringLiteral("Live node verifies with selected design file."));
        if (CheckTargetAndJump(session, status)) {
            if (slowToRestart(status.NodeType)) {
                sink.addMessage(QStringLiteral("Waiting for bootloader to reset..."));
                comms.Pause(restartPause(status.NodeType));
            }
            std::int32_t replyData = 0;
            bool single = false;
            status.InvalidNodeFound = comms.PingNode(InvalidatedNodeAddress, replyData, 3, 1.5f, single);
            return bootloaderAnswers(session, status);
        }
        // The target stays where it is: a mounted one is released.
        if (status.Mounted) {
            comms.BuildAndSendMsg(netmsg::Mount, false, false, target); // State clear: released
            return false;
        }
        sink.addMessage(QStringLiteral("Error: Unable to mount target node."));
        return false;
    }

    if (!status.TargetAnswered && !targetOrSilence(session, comms, status))
        return bootloaderAnswers(session, status);
    return invalidatedBesideLiveTarget(session, comms, status);
}

} // namespace

bool MountTarget(DownloadSession &session, NetworkStatus &status, int attempts, float timeout)
{
    IReportSink &sink = session.sink();
    ORBXComms &comms = SessionComms(session, "MountTarget");
    const int target = session.targetNode();
    sink.addLog(QStringLiteral("Attempting to mount Node ") + num(target) + QStringLiteral("..."));
    std::int32_t mounted = 0;
    bool single = true;
    status.Mounted = comms.MountNode(target, mounted, attempts, timeout, single);
    if (!status.Mounted) {
        sink.addMessage(QStringLiteral("Node ") + num(target) + QStringLiteral(" could not be mounted."));
        return false;
    }
    // Older bootloaders answer for any node with 12345: that is the target itself.
    if (mounted == AnyNodeReply)
        mounted = target;
    sink.addLog(QStringLiteral("Node ") + num(mounted) + QStringLiteral(" successfully mounted."));
    if (mounted != target)
        sink.addLog(QStringLiteral("Note: Node mounted (") + num(mounted) +
                    QStringLiteral(") does not match target node (") + num(target) + QStringLiteral(")."));
    return true;
}

bool CheckTargetAndJump(DownloadSession &session, NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    ORBXComms &comms = SessionComms(session, "CheckTargetAndJump");
    const int target = session.targetNode();

    if (!status.Mounted && !MountTarget(session, status, 2, 1.0f)) {
        status.ErrorCode = 8;
        return false;
    }
    if (!status.OSVersionRead) {
        std::uint8_t major = status.OSVersionMajor, minor = status.OSVersionMinor;
        status.OSVersionRead = comms.GetOSVersion(target, major, minor, 2, 2.0f);
        status.OSVersionMajor = major;
        status.OSVersionMinor = minor;
        if (!status.OSVersionRead) {
            sink.addMessage(QStringLiteral("Error: Unable to determine target node version (no response from node)."));
            status.ErrorCode = 9;
            return false;
        }
    }
    std::uint8_t beta = status.OSVersionBeta;
    comms.GetOSBetaVersion(target, beta, 2, 2.0f);
    status.OSVersionBeta = beta;
    sink.addMessage(QStringLiteral("Live Node OS version ") +
                    VersionText(status.OSVersionMajor, status.OSVersionMinor, status.OSVersionBeta));

    if (status.NodeType == NodeTypeUnknown)
        status.NodeType = asNodeType(GetNodeType(comms, true, target, session.file().nodeType, 1.5f));

    if (!ApproveVersions(session, status)) {
        status.ErrorCode = 10;
        return false;
    }
    session.setVersionsApproved(true);
    if (session.stopBeforeChangingNode())
        return false;

    sink.addMessage(QStringLiteral("Jumping to node bootloader..."));
    comms.BuildAndSendMsg(netmsg::JumpToBootloader, false, false, target);
    if (comms.TargetPort() == TransportDirectUsb) {
        comms.Pause(DirectUSBRestartSeconds);
        // The node's USB device restarts with the bootloader: the port is opened again.
        if (session.directUSB())
            session.directUSB()->Reconnect();
    }
    return true;
}

bool InvokeTargetBootloader(DownloadSession &session, NetworkStatus &status)
{
    IReportSink &sink = session.sink();
    LogStepBanner(sink, QStringLiteral("Invoke Target Bootloader"));
    try {
        return invoke(session, status);
    } catch (const CommsError &e) {
        sink.addLog(UnexpectedErrorLine(e, QStringLiteral("InvokeTargetBootloader")));
        return false;
    }
}

} // namespace orbix
