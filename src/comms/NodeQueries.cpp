#include "comms/NodeQueries.h"

#include "comms/ORBXComms.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"

namespace orbix {

namespace {
constexpr int PingCmd = 901, PingReply = 902, MountCmd = 905, MountReply = 903;
constexpr int OsVersionCmd = 937, OsVersionReply = 950;
constexpr int QuillonVersionCmd = 914;
constexpr int NodeTypeCmd = 979, NodeTypeReply = 978, OldNodeTypeCmd = 977, OldNodeTypeReply = 976;
} // namespace

bool ORBXComms::pingOrMount(int request, int replyCmd, std::int32_t mask, int nodeNumber, std::int32_t &replyData,
                            int tryCount, float timeout, bool &requireSingleReply)
{
    if (nodeNumber == 0 || nodeNumber > 127)
        return false;
    const bool requestState = request == MountCmd;
    const OrbixMsg query = orbix::BuildMsg(request, requestState, false, nodeNumber);
    const OrbixMsg expected = orbix::BuildMsg(replyCmd, true, false, nodeNumber);
    auto acceptable = [&](OrbixMsg reply) {
        return reply != NoMsg && MsgCmd(reply) == replyCmd &&
               (MsgData(reply) == nodeNumber || MsgData(reply) == AnyNodeReply);
    };
    bool accepted = false;
    for (int attempt = 1; attempt <= tryCount && !accepted; ++attempt) {
        FlushInputBuffer();
        const OrbixMsg reply = ExchangeMsg(query, expected, mask, timeout);
        if (acceptable(reply)) {
            replyData = MsgData(reply);
            accepted = true;
        }
    }
    if (!accepted)
        return false;
    if (requireSingleReply) {
        // A second answer within the time-out means two nodes share this number.
        const OrbixMsg second = ListenForMsg(expected, mask, timeout);
        if (acceptable(second)) {
            requireSingleReply = false;
            return false;
        }
    }
    requireSingleReply = true;
    return true;
}

bool ORBXComms::PingNode(int nodeNumber, std::int32_t &replyData, int tryCount, float timeout, bool &requireSingleReply)
{
    return pingOrMount(PingCmd, PingReply, 0xFFFFF, nodeNumber, replyData, tryCount, timeout, requireSingleReply);
}

bool ORBXComms::MountNode(int nodeNumber, std::int32_t &replyData, int tryCount, float timeout,
                          bool &requireSingleReply)
{
    return pingOrMount(MountCmd, MountReply, 0x7FFFF, nodeNumber, replyData, tryCount, timeout, requireSingleReply);
}

OrbixMsg ORBXComms::IsLiveSystem(int targetNode, int minNodePing)
{
    const int from = m_write;
    const float start = m_host.now();
    int counter = 0;
    int nextNode = 1;
    auto advance = [&] {
        ++nextNode;
        if (nextNode == targetNode)
            ++nextNode;
    };
    if (targetNode > 1 && targetNode != InvalidatedNodeAddress) {
        SendPing(targetNode);
        counter = 1;
    }
    while (!m_cancel) {
        if (hasElapsed(start, float(counter), m_host.now())) {
            SendPing(nextNode);
            ++counter;
            advance();
        }
        m_host.doEvents();
        if (m_write != from)
            return m_inbox[std::size_t(from)];
        const float now = m_host.now();
        if (hasElapsed(start, 3.0f, now) && nextNode > minNodePing + 1)
            return NoMsg;
        // Sleep until the next ping is due, a message arrives, or the 3 s mark.
        double wait = remainingOf(start, float(counter), now);
        if (!hasElapsed(start, 3.0f, now))
            wait = std::min(wait, remainingOf(start, 3.0f, now));
        m_host.waitEvents(wait);
    }
    return NoMsg;
}

bool ORBXComms::GetOSVersion(int nodeNumber, std::uint8_t &majorVersion, std::uint8_t &minorVersion, int tryCount,
                             float timeout)
{
    if (nodeNumber == 0 || nodeNumber > 127)
        return false;
    const OrbixMsg query = orbix::BuildMsg(OsVersionCmd, false, false, nodeNumber);
    for (int attempt = 1; attempt <= tryCount; ++attempt) {
        const OrbixMsg reply = ExchangeMsg(query, NoMsg, -1, timeout);
        if (reply == NoMsg)
            continue;
        if (MsgCmd(reply) == OsVersionReply) {
            majorVersion = std::uint8_t(MsgData(reply) >> 8);
            minorVersion = std::uint8_t(MsgData(reply) & 0xFF);
            return true;
        }
        if (MsgCmd(reply) == MountReply) {
            if (!MsgState(reply))
                return false;
            majorVersion = 0;
            minorVersion = 0;
            return true;
        }
    }
    return false;
}

bool ORBXComms::GetOSBetaVersion(int nodeNumber, std::uint8_t &betaVersion, int tryCount, float timeout)
{
    if (nodeNumber < 1 || nodeNumber > 127)
        return false;
    const OrbixMsg query = orbix::BuildMsg(OsVersionCmd, false, true, nodeNumber);
    const OrbixMsg expected = orbix::BuildMsg(OsVersionReply, false, false, 0);
    for (int attempt = 1; attempt <= tryCount; ++attempt) {
        const OrbixMsg reply = ExchangeMsg(query, expected, 0x7FFFF, timeout);
        if (reply != NoMsg) {
            betaVersion = MsgExtended(reply) ? std::uint8_t(MsgData(reply) & 0xFF) : 0;
            return true;
        }
    }
    return false;
}

bool ORBXComms::GetQuillonVersion(std::int32_t &version, bool &stageCompatible, int tryCount, float timeout)
{
    version = -1;
    stageCompatible = false;
    const OrbixMsg query = orbix::BuildMsg(QuillonVersionCmd, false, false, 0);
    const OrbixMsg expected = orbix::BuildMsg(0, true, false, 0);
    for (int attempt = 1; attempt <= tryCount && version == -1; ++attempt) {
        const OrbixMsg reply = ExchangeMsg(query, expected, 0x3FF7FFFF, timeout);
        if (reply == NoMsg)
            continue;
        if (MsgCmd(reply) == 0) {
            stageCompatible = false;
            version = std::int32_t(MsgData(reply)) - QuillonVersionCmd;
        } else if (MsgCmd(reply) == QuillonVersionCmd) {
            stageCompatible = true;
            version = MsgData(reply);
        }
    }
    if (version == -1) {
        stageCompatible = false;
        return false;
    }
    // The bootloader sends its version word with the bytes the other way round.
    const std::uint32_t v = std::uint32_t(version) & 0xFFFF;
    std::uint32_t swapped = ((v & 0xFF) << 8) | (v >> 8);
    if (swapped >= 0x8000)
        swapped = 0x7F00 | (swapped & 0xFF);
    version = std::int32_t(swapped);
    return true;
}

int NodeTypeFromReply(std::int32_t reply)
{
    const int low = int(std::uint32_t(reply) & 0xFFFF);
    if (low >= 0 && low <= 6)
        return low;
    switch (low) {
    case 974: return 2;
    case 975: return 3;
    case 976: return 0;
    case 977: return 4;
    case 978: return 1;
    case 980: return 5;
    case 981: return 6;
    default: return low < 900 ? low : NodeTypeUnknown;
    }
}

int GetNodeType(ORBXComms &comms, bool log, int nodeNumber, int expectedType, float timeout)
{
    IReportSink *sink = log ? comms.Log() : nullptr;
    auto writeLog = [sink](const QString &line) {
        if (sink)
            sink->addLog(line);
    };
    const OrbixMsg a = BuildMsg(NodeTypeCmd, false, false, nodeNumber);
    const OrbixMsg b = BuildMsg(OldNodeTypeCmd, false, false, nodeNumber);
    const bool oldFirst = expectedType == 0 || expectedType == OldNodeTypeReply;
    const OrbixMsg order[4] = {oldFirst ? b : a, oldFirst ? a : b, oldFirst ? b : a, oldFirst ? a : b};

    std::int32_t result = NoMsg;
    bool heardOld = false;
    for (OrbixMsg query : order) {
        if (result != NoMsg)
            break;
        const OrbixMsg reply = comms.ExchangeMsg(query, 0, 0x3D3FFFFF, timeout);
        if (reply == NoMsg) {
            writeLog("No reply to Get Node Type Query (0x" + HexText(std::uint32_t(query)) + ") from Node " +
                     QString::number(nodeNumber));
            continue;
        }
        const int number = MsgCmd(reply);
        if (nodeNumber == InvalidatedNodeAddress) {
            if (number == 0 || number == NodeTypeCmd)
                result = reply;
            else
                writeLog("!Error: Invalid bootloader node type reply: 0x" + HexText(std::uint32_t(reply)));
        } else if (query == a) {
            if (number == NodeTypeReply)
                result = NodeTypeReply;
            else if (number == NodeTypeCmd)
                result = reply;
            else
                writeLog("!Error: Invalid standard node type reply: 0x" + HexText(std::uint32_t(reply)));
        } else {
            if (number == OldNodeTypeReply)
                heardOld = true;
            else
                writeLog("!Error: Invalid old-Titan node type reply: 0x" + HexText(std::uint32_t(reply)));
        }
        if (result != NoMsg)
            writeLog("Get Node Type Query: 0x" + HexText(std::uint32_t(query)) + " Received: 0x" +
                     HexText(std::uint32_t(result)));
    }
    if (result == NoMsg) {
        if (heardOld)
            return NodeTypeFromReply(OldNodeTypeReply);
        const OrbixMsg exact = BuildMsg(OldNodeTypeReply, true, false, AnyNodeReply);
        return comms.ExchangeMsg(b, exact, 0, 1.0f) != NoMsg ? 0 : NodeTypeUnknown;
    }
    return NodeTypeFromReply(result);
}

} // namespace orbix
