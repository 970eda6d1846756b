#include "comms/NodeQueries.h"

#include "comms/NetworkMessages.h"
#include "comms/ORBXComms.h"
#include "platform/Host.h"

namespace orbix {

bool ORBXComms::pingOrMount(const char *operation, OrbixMsg request, const MsgPattern &reply, int nodeNumber,
                            std::int32_t &replyData, int tryCount, float timeout, bool &requireSingleReply)
{
    if (nodeNumber == 0 || nodeNumber > 127)
        return false;
    // The pattern names the reply's number; the data must be this node or "any node".
    auto ours = [nodeNumber](OrbixMsg m) { return MsgData(m) == nodeNumber || MsgData(m) == AnyNodeReply; };
    const ExchangeResult r =
        CheckedExchange({.operation = operation,
                         .request = request,
                         .reply = reply,
                         .tries = tryCount,
                         .timeout = timeout,
                         .node = nodeNumber,
                         .flushFirst = true},
                        [&](OrbixMsg m) { return ours(m) ? Verdict::accept() : Verdict::tryAgain(); });
    if (!r)
        return false;
    replyData = MsgData(r.reply);
    if (requireSingleReply) {
        // A second answer within the time-out means two nodes share this number.
        const OrbixMsg second = ListenForMsg(reply, timeout);
        if (second != NoMsg && ours(second)) {
            requireSingleReply = false;
            return false;
        }
    }
    requireSingleReply = true;
    return true;
}

bool ORBXComms::PingNode(int nodeNumber, std::int32_t &replyData, int tryCount, float timeout, bool &requireSingleReply)
{
    return pingOrMount("Ping Node", orbix::BuildMsg(netmsg::Ping, false, false, nodeNumber),
                       MsgPattern::number(netmsg::PingReply), nodeNumber, replyData, tryCount, timeout,
                       requireSingleReply);
}

bool ORBXComms::MountNode(int nodeNumber, std::int32_t &replyData, int tryCount, float timeout,
                          bool &requireSingleReply)
{
    return pingOrMount("Mount Node", orbix::BuildMsg(netmsg::Mount, true, false, nodeNumber),
                       MsgPattern::number(netmsg::MountReply).withState(true), nodeNumber, replyData, tryCount, timeout,
                       requireSingleReply);
}

OrbixMsg ORBXComms::IsLiveSystem(int targetNode, int minNodePing)
{
    const int from = m_write;
    auto heard = [&] { return m_write != from; };
    // Pings go out 0, 1, 2, ... seconds after the start; silence counts only after 3 s. The
    // start itself, a period of 0 s, is a deadline already past: waiting for it is one look.
    const Deadline start = Deadline::since(m_host.now(), 0.0);
    const Deadline listening = start.withSeconds(3.0);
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
    for (;;) {
        Deadline nextPing = start.withSeconds(counter);
        if (nextPing.passed(m_host)) {
            SendPing(nextNode);
            ++counter;
            advance();
            nextPing = start.withSeconds(counter);
        }
        // Events run and whatever came is looked at; then the silence rule; then sleep until
        // a message comes or the next ping is due.
        WaitResult r = WaitUntil(start, heard);
        if (r == WaitResult::TimedOut) {
            if (listening.passed(m_host) && nextNode > minNodePing + 1)
                return NoMsg;
            r = WaitUntil(nextPing, heard);
        }
        if (r == WaitResult::Met)
            return m_inbox[std::size_t(from)];
        if (r == WaitResult::Cancelled)
            return NoMsg;
    }
}

bool ORBXComms::GetOSVersion(int nodeNumber, std::uint8_t &majorVersion, std::uint8_t &minorVersion, int tryCount,
                             float timeout)
{
    if (nodeNumber == 0 || nodeNumber > 127)
        return false;
    // The first message of any kind after the request is the answer; a node that answers
    // the mount way (903) with State set has no version to give, without State it refuses.
    const ExchangeResult r = CheckedExchange({.operation = "Get OS Version",
                                              .request = orbix::BuildMsg(netmsg::OsVersion, false, false, nodeNumber),
                                              .reply = MsgPattern::any(),
                                              .tries = tryCount,
                                              .timeout = timeout,
                                              .node = nodeNumber},
                                             [](OrbixMsg m) {
                                                 if (MsgCmd(m) == netmsg::VersionReply)
                                                     return Verdict::accept();
                                                 if (MsgCmd(m) == netmsg::MountReply)
                                                     return MsgState(m) ? Verdict::accept() : Verdict::fail();
                                                 return Verdict::tryAgain();
                                             });
    if (!r)
        return false;
    const bool versioned = MsgCmd(r.reply) == netmsg::VersionReply;
    majorVersion = versioned ? std::uint8_t(MsgData(r.reply) >> 8) : 0;
    minorVersion = versioned ? std::uint8_t(MsgData(r.reply) & 0xFF) : 0;
    return true;
}

bool ORBXComms::GetOSBetaVersion(int nodeNumber, std::uint8_t &betaVersion, int tryCount, float timeout)
{
    if (nodeNumber < 1 || nodeNumber > 127)
        return false;
    const ExchangeResult r = CheckedExchange({.operation = "Get OS Beta Version",
                                              .request = orbix::BuildMsg(netmsg::OsVersion, false, true, nodeNumber),
                                              .reply = MsgPattern::number(netmsg::VersionReply).withState(false),
                                              .tries = tryCount,
                                              .timeout = timeout,
                                              .node = nodeNumber});
    if (!r)
        return false;
    betaVersion = MsgExtended(r.reply) ? std::uint8_t(MsgData(r.reply) & 0xFF) : 0;
    return true;
}

bool ORBXComms::GetQuillonVersion(std::int32_t &version, bool &stageCompatible, int tryCount, float timeout)
{
    version = -1;
    stageCompatible = false;
    // Any reply with State set; an early bootloader answers with number 0 and adds 914 to
    // its version, a stage-compatible one answers 914.
    const ExchangeResult r = CheckedExchange({.operation = "Get Quillon Version",
                                              .request = orbix::BuildMsg(netmsg::QuillonVersion, false, false, 0),
                                              .reply = MsgPattern::anyNumber().withState(true),
                                              .tries = tryCount,
                                              .timeout = timeout},
                                             [](OrbixMsg m) {
                                                 return MsgCmd(m) == 0 || MsgCmd(m) == netmsg::QuillonVersion
                                                            ? Verdict::accept()
                                                            : Verdict::tryAgain();
                                             });
    if (!r)
        return false;
    stageCompatible = MsgCmd(r.reply) == netmsg::QuillonVersion;
    version =
        stageCompatible ? std::int32_t(MsgData(r.reply)) : std::int32_t(MsgData(r.reply)) - netmsg::QuillonVersion;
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
    const OrbixMsg a = BuildMsg(netmsg::NodeType, false, false, nodeNumber);
    const OrbixMsg b = BuildMsg(netmsg::OldNodeType, false, false, nodeNumber);
    const bool oldFirst = expectedType == 0 || expectedType == netmsg::OldNodeTypeReply;
    const OrbixMsg order[4] = {oldFirst ? b : a, oldFirst ? a : b, oldFirst ? b : a, oldFirst ? a : b};
    // Node-type replies are numbered 0, 976, 978 or 979: the bits 31, 30, 25, 23 and 22 of
    // every one of them are clear, and only those bits are compared.
    const MsgPattern nodeTypeReplies = MsgPattern::masked(0, 0x3D3FFFFF);

    bool heardOld = false;
    auto judge = [&](OrbixMsg query) -> ReplyJudge {
        return [&, query](OrbixMsg reply) {
            const int number = MsgCmd(reply);
            if (nodeNumber == InvalidatedNodeAddress)
                return number == 0 || number == netmsg::NodeType
                           ? Verdict::accept()
                           : Verdict::tryAgain("Invalid bootloader node type reply");
            if (query == a) {
                if (number == netmsg::NodeTypeReply)
                    return Verdict::accept(netmsg::NodeTypeReply); // the number alone is the answer
                if (number == netmsg::NodeType)
                    return Verdict::accept();
                return Verdict::tryAgain("Invalid standard node type reply");
            }
            // The old query never decides by itself: an old Titan's 976 counts only if the
            // standard query stays unanswered.
            if (number == netmsg::OldNodeTypeReply) {
                heardOld = true;
                return Verdict::tryAgain();
            }
            return Verdict::tryAgain("Invalid old-Titan node type reply");
        };
    };
    for (OrbixMsg query : order) {
        const ExchangeResult r = comms.CheckedExchange({.operation = "Get Node Type Query",
                                                        .request = query,
                                                        .reply = nodeTypeReplies,
                                                        .tries = 1,
                                                        .timeout = timeout,
                                                        .node = nodeNumber,
                                                        .log = log},
                                                       judge(query));
        if (r)
            return NodeTypeFromReply(r.value);
        if (r.cancelled)
            break;
    }
    if (heardOld)
        return NodeTypeFromReply(netmsg::OldNodeTypeReply);
    if (comms.Cancelled())
        return NodeTypeUnknown;
    // A last probe for an old Titan that answers only for "any node".
    const MsgPattern oldTitan = MsgPattern::exact(BuildMsg(netmsg::OldNodeTypeReply, true, false, AnyNodeReply));
    return comms.ExchangeMsg(b, oldTitan, 1.0f) != NoMsg ? 0 : NodeTypeUnknown;
}

} // namespace orbix
