#include "orbixsim/SimNode.h"

#include <algorithm>

namespace orbix::sim {

namespace {
constexpr int Bootloader = 99;
constexpr int AnyNode = 12345;
// Message numbers (message view).
constexpr int Ping = 901, PingReply = 902, MountReply = 903, Mount = 905, BeginAt9600 = 908, BaudRequest = 909,
              BaudAccepted = 910, ConfirmInvalidate = 911, Jump = 912, QuillonVersion = 914, HardwareRevision = 919,
              OsVersion = 937, VersionReply = 950, OldTypeReply = 976, OldTypeQuery = 977, TypeReply = 978,
              TypeQuery = 979;
// Bootloader commands (command view).
constexpr int ClockSupport = 224, ClockField = 225, StartupSets = 226, Parameter = 227, StartupReset = 228,
              SafeModeQuery = 230, SafeModeOff = 231, Refusal = 240, Acknowledge = 241, SetRegion = 243,
              SetParameter = 247, Check = 249, Cancel = 250, Commit = 252, Initiate = 255;
constexpr int StartOfConfiguration = 17828;
constexpr int RegionInaccessible = 0x6000;
// Bytes of the frame dialogue.
constexpr std::uint8_t NewRegion = 99, Ready = 115, FrameRequest = 120, FrameAccepted = 130, FrameCountError = 210,
                       EndRegion = 135, OffsetAccepted = 140, DataReceived = 145, EndAcknowledged = 147,
                       ChecksumOk = 150, SendAgain = 201, BusyByte = 107, Finished = 108;

int commandOf(OrbixMsg m)
{
    return (m >> 22) & 0xFF;
}
int subOf(OrbixMsg m)
{
    return (m >> 19) & 7;
}
} // namespace

Node::Node(Simulator &sim, const NodeSpec &spec) : m_sim(sim)
{
    st.spec = spec;
    st.number = spec.number;
    st.osValid = spec.osValid;
    st.mode = spec.live ? NodeMode::Live : NodeMode::Bootloader;
    st.invalidated = !spec.live;
}

QString Node::name() const
{
    return st.mode == NodeMode::Live ? QStringLiteral("node %1").arg(st.number)
                                     : QStringLiteral("bootloader %1").arg(st.number);
}

void Node::onMessage(OrbixMsg msg)
{
    if (st.mode == NodeMode::Live) {
        // While a bootloader talks with the program the live nodes keep quiet: many bootloader
        // commands share their bits with network messages (228/0 data 1 reads as "node 1, jump").
        if (!m_sim.bootloaderBusy())
            liveMessage(msg);
    } else if (st.mode == NodeMode::Bootloader && !st.byteMode) {
        bootloaderMessage(msg);
    }
}

// ---------------------------------------------------------------- live node

void Node::liveMessage(OrbixMsg msg)
{
    const MsgFields f = ExtractMsg(msg);
    const int n = st.number;
    const int me = st.spec.replies12345 ? AnyNode : n;
    switch (f.cmd) {
    case Ping:
        if (!f.state && f.data == n)
            reply(msg, BuildMsg(PingReply, true, false, me));
        break;
    case Mount:
        if (f.data != n)
            break;
        mountRequest(msg, f.state, me);
        break;
    case OsVersion:
        if (f.data != n)
            break;
        if (!f.extended)
            reply(msg, BuildMsg(VersionReply, false, false, st.spec.osMajor * 256 + st.spec.osMinor));
        else
            reply(msg, BuildMsg(VersionReply, false, st.spec.osBeta != 0, st.spec.osBeta & 0xFF));
        break;
    case HardwareRevision:
        if (f.state && st.mounted)
            reply(msg, BuildMsg(VersionReply, true, false, st.spec.hardwareRevision));
        break;
    case TypeQuery:
        // Old Titans know only the old query; type 1 answers with its own reply number.
        if (f.data != n || st.spec.nodeType == 0)
            break;
        if (st.spec.nodeType == 1)
            reply(msg, BuildMsg(TypeReply, true, false, n));
        else
            reply(msg, BuildMsg(TypeQuery, true, false, st.spec.nodeType));
        break;
    case OldTypeQuery:
        if (f.data == n && st.spec.nodeType == 0)
            reply(msg, BuildMsg(OldTypeReply, true, false, AnyNode));
        break;
    case Jump:
        if (f.data != n)
            break;
        if (f.state && st.spec.refusesInvalidate) {
            m_rejectedInvalidate = true;
            m_sim.record(name(), QStringLiteral("refuses to be invalidated"));
            break;
        }
        jump(f.state);
        break;
    case ConfirmInvalidate:
        if (f.state && f.data == Bootloader && m_rejectedInvalidate)
            reply(msg, BuildMsg(MountReply, false, false, Bootloader));
        break;
    default: break;
    }
}

// A mount (State set) or a release (State clear) addressed to this node.
void Node::mountRequest(OrbixMsg msg, bool mount, int me)
{
    if (!mount) {
        st.mounted = false;
        m_sim.record(name(), QStringLiteral("released"));
    } else if (st.spec.refusesMount) {
        m_sim.record(name(), QStringLiteral("refuses the mount"));
    } else {
        st.mounted = true;
        reply(msg, BuildMsg(MountReply, true, false, me));
    }
}

void Node::jump(bool invalidate)
{
    st.mode = NodeMode::Jumping;
    st.mounted = false;
    m_sim.record(name(), invalidate ? QStringLiteral("invalidated; starting its bootloader")
                                    : QStringLiteral("jumps to its bootloader"));
    double delay = st.spec.bootDelay;
    if (delay < 0) {
        // These types take a while to restart; the program pauses for them.
        const int t = st.spec.nodeType;
        delay = (t == 0 || t == 2 || t == 3 || t == 5) ? 1.0 : 0.2;
    }
    m_sim.post(delay, [this, invalidate] {
        st.mode = NodeMode::Bootloader;
        st.invalidated = st.invalidated || invalidate;
        st.session = false;
        st.byteMode = false;
        st.safeModeDisabled = false;
        m_sim.record(name(), QStringLiteral("bootloader answers at 99"));
    });
}

// ---------------------------------------------------------------- bootloader, frame mode

void Node::bootloaderMessage(OrbixMsg msg)
{
    const int command = commandOf(msg);
    // Parameter writes and clock fields share their bits with network messages (227/3 is
    // message 909, the baud-rate request); the command just before tells them apart.
    if (m_paramSelected && command == Parameter) {
        parameterCommand(msg);
        return;
    }
    if (m_clockContext && command == ClockField) {
        clockCommand(msg);
        return;
    }
    const MsgFields f = ExtractMsg(msg);
    const int me = st.spec.replies12345 ? AnyNode : Bootloader;
    if (f.data == Bootloader) {
        switch (f.cmd) {
        case Ping:
            if (!f.state)
                reply(msg, BuildMsg(PingReply, true, false, me));
            return;
        case Mount:
            st.session = st.session && f.state;
            mountRequest(msg, f.state, me);
            return;
        case OsVersion:
            if (f.extended)
                reply(msg, BuildMsg(VersionReply, false, st.spec.osBeta != 0, st.spec.osBeta & 0xFF));
            else if (st.osValid)
                reply(msg, BuildMsg(VersionReply, false, false, st.spec.osMajor * 256 + st.spec.osMinor));
            else
                reply(msg, BuildMsg(MountReply, true, false, Bootloader)); // "no valid OS"
            return;
        case TypeQuery:
        case OldTypeQuery:
            reply(msg, BuildMsg(st.spec.nodeTypeReplyZero ? 0 : TypeQuery, true, false, st.spec.nodeType));
            return;
        case ConfirmInvalidate:
            if (f.state && st.mounted && st.spec.confirmsInvalidate)
                reply(msg, BuildMsg(MountReply, true, false, Bootloader));
            return;
        case Jump: return; // already in the bootloader
        default: break;
        }
    }
    // Queries and answers of the live network addressed to other nodes.
    switch (f.cmd) {
    case Ping:
    case PingReply:
    case MountReply:
    case Mount:
    case ConfirmInvalidate:
    case OsVersion:
    case VersionReply:
    case OldTypeReply:
    case OldTypeQuery:
    case TypeReply:
    case TypeQuery: return;
    default: break;
    }
    if (f.cmd == QuillonVersion && !f.state) {
        // The version travels with its bytes exchanged; a bootloader without regions answers
        // with message 0 and the version added to 914.
        const int v = st.spec.quillonVersion & 0xFFFF;
        const int swapped = ((v & 0xFF) << 8) | (v >> 8);
        if (regionMode())
            reply(msg, BuildMsg(QuillonVersion, true, false, swapped));
        else
            reply(msg, BuildMsg(0, true, false, (QuillonVersion + swapped) & 0xFFFF));
        return;
    }
    if (f.cmd == HardwareRevision && f.state) {
        if (st.mounted)
            reply(msg, BuildMsg(VersionReply, true, false, st.spec.hardwareRevision));
        return;
    }
    if (f.cmd == BaudRequest) {
        baudRequest(msg);
        return;
    }
    if (f.cmd == BeginAt9600 && f.state) {
        st.session = true;
        reply(msg, BuildMsg(BaudAccepted, true, false, 1), [this] {
            st.baudCode = 1;
            m_sim.setNetworkBaud(9600);
        });
        if (!regionMode())
            enterByteMode();
        return;
    }
    // The node setting commands share their bits with network messages (228/0 data 1 reads as
    // "node 1, jump"); a bootloader takes them only while it is talking with the program.
    if (command >= Refusal || (command >= ClockSupport && (st.session || st.mounted)))
        bootloaderCommand(msg);
}

void Node::baudRequest(OrbixMsg msg)
{
    const int code = MsgData(msg);
    st.session = true;
    int accepted = 0;
    int answer = 0;
    if (st.spec.oldBaudReply) {
        accepted = 2;
        answer = AnyNode;
    } else if (code >= 1 && code <= st.spec.maxBaudCode) {
        accepted = code;
        answer = code;
    }
    if (!accepted) {
        m_sim.record(name(), QStringLiteral("rejects baud-rate code %1").arg(code));
        reply(msg, BuildMsg(VersionReply, true, false, 1));
        return;
    }
    // The answer still goes out at the old speed; the new one holds from the next byte on.
    reply(msg, BuildMsg(BaudAccepted, true, false, answer), [this, accepted] {
        st.baudCode = accepted;
        m_sim.setNetworkBaud(baudOfCode(accepted));
    });
    if (!regionMode())
        enterByteMode();
}

void Node::bootloaderCommand(OrbixMsg msg)
{
    const CommandFields c = ExtractCommandMsg(msg);
    const int previous = m_lastCommand;
    m_lastCommand = c.command;
    switch (c.command) {
    case Refusal: // 240 from the program: ping, revision, transceiver notice
        st.session = true;
        if (c.subField == 0)
            ack(msg, 0, Bootloader);
        else if (c.subField == 1)
            ack(msg, 1, st.spec.protocolRevision);
        else if (c.subField == 2) {
            st.presenceNotice = c.data;
            ack(msg, 2, c.data);
        } else
            refuse(msg, 0xFFFF);
        return;
    case Acknowledge:
        if (c.subField == 7 && c.data == StartOfConfiguration) {
            st.session = true;
            st.regions.clear();
            m_haveCurrent = false;
            m_pendingUpper = 0;
            m_clockContext = false;
            m_sim.record(name(), QStringLiteral("region configuration begins"));
            ack(msg, 7, c.data);
        } else {
            refuse(msg, 0xFFFF);
        }
        return;
    case SetRegion:
    case SetParameter:
    case Commit: regionCommand(msg); return;
    case SafeModeQuery:
        if (c.subField == 0)
            reply(msg, BuildCommandMsg(SafeModeQuery, 0, true, st.safeModeDisabled ? 0 : st.spec.safeMode));
        else
            refuse(msg, 0xFFFF);
        return;
    case SafeModeOff:
        st.safeModeDisabled = true;
        m_sim.record(name(), QStringLiteral("Safe Mode disabled for this download"));
        ack(msg, 0, 0);
        return;
    case Initiate:
        if (c.subField == 0 && c.data == AnyNode) {
            ack(msg, 0, AnyNode);
            enterByteMode();
        } else {
            refuse(msg, 0xFFFF);
        }
        return;
    case Cancel:
        if (c.subField == 7) {
            ack(msg, 7, c.data);
            leaveDownload();
            m_sim.record(name(), QStringLiteral("download cancelled"));
        } else {
            refuse(msg, 0xFFFF);
        }
        return;
    case Check:
        if (c.subField == 1)
            reply(msg, BuildCommandMsg(Acknowledge, 1, true, 0));
        else
            refuse(msg, 0xFFFF);
        return;
    case ClockSupport:
        if (!st.spec.supportsClock) {
            refuse(msg, 1);
            return;
        }
        m_clockContext = true;
        reply(msg, BuildCommandMsg(ClockSupport, 0, true, 0));
        return;
    case StartupSets:
        if (c.subField != 1)
            return;
        if (!st.spec.supportsStartupSets) {
            refuse(msg, 1);
            return;
        }
        // After a reset request the same command moves the sets to the address given.
        if (previous == StartupReset)
            ack(msg, 1, st.spec.startupSetCount);
        else
            reply(msg, BuildCommandMsg(StartupSets, 1, true, st.spec.startupSetCount));
        return;
    case StartupReset:
        if (c.subField != 0)
            return;
        if (!st.spec.supportsStartupSets) {
            refuse(msg, 1);
            return;
        }
        reply(msg, BuildCommandMsg(StartupReset, 0, true, st.spec.startupAddress));
        return;
    case Parameter:
        if (c.subField == 0) {
            if (!st.spec.supportsParameters && !st.spec.supportsStartupSets) {
                refuse(msg, 1);
                return;
            }
            m_paramSelected = true;
            m_paramAddress = c.data;
            ack(msg, 0, c.data);
        }
        return;
    default:
        // 224..239 share their bits with network messages to other nodes: not for us.
        if (c.command >= Refusal) {
            m_sim.violation(
                QStringLiteral("%1: unknown bootloader command %2/%3").arg(name()).arg(c.command).arg(c.subField));
            refuse(msg, 0xFFFF);
        }
        return;
    }
}

void Node::parameterCommand(OrbixMsg msg)
{
    const CommandFields c = ExtractCommandMsg(msg);
    m_lastCommand = Parameter;
    switch (c.subField) {
    case 0:
        m_paramAddress = c.data;
        ack(msg, 0, c.data);
        return;
    case 1: ack(msg, 1, c.data); return;
    case 2:
        m_paramSelected = false;
        if (!st.spec.supportsStartupSets) {
            refuse(msg, 1);
            return;
        }
        st.startupResetAddress = m_paramAddress;
        st.startupResetCount = c.data;
        m_sim.record(
            name(), QStringLiteral("Startup Command Sets reset: address %1, count %2").arg(m_paramAddress).arg(c.data));
        ack(msg, 2, c.data);
        return;
    case 3:
        m_paramSelected = false;
        if (!st.spec.supportsParameters) {
            refuse(msg, 1);
            return;
        }
        st.parameters[m_paramAddress] = c.data;
        m_sim.record(name(), QStringLiteral("parameter %1 = %2").arg(m_paramAddress).arg(c.data));
        ack(msg, 3, c.data);
        return;
    default:
        m_paramSelected = false;
        refuse(msg, 0xFFFF);
        return;
    }
}

void Node::clockCommand(OrbixMsg msg)
{
    const CommandFields c = ExtractCommandMsg(msg);
    if (c.subField > 6) {
        refuse(msg, 0xFFFF);
        return;
    }
    st.clock[std::size_t(c.subField)] = c.data;
    if (c.subField == 6) {
        m_clockContext = false;
        m_sim.record(name(), QStringLiteral("clock set: %1:%2:%3 weekday %4, %5/%6/%7")
                                 .arg(st.clock[2])
                                 .arg(st.clock[1], 2, 10, QLatin1Char('0'))
                                 .arg(st.clock[0], 2, 10, QLatin1Char('0'))
                                 .arg(st.clock[3])
                                 .arg(st.clock[5])
                                 .arg(st.clock[4])
                                 .arg(st.clock[6]));
    }
    ack(msg, c.subField, c.data);
}

bool Node::refusedRegion(const QString &key) const
{
    return std::any_of(st.spec.refusedRegions.begin(), st.spec.refusedRegions.end(),
                       [&](const QString &r) { return r.compare(key, Qt::CaseInsensitive) == 0; });
}

void Node::regionCommand(OrbixMsg msg)
{
    const CommandFields c = ExtractCommandMsg(msg);
    st.session = true;
    if (c.command == SetRegion) {
        if (c.subField == 3) {
            m_pendingUpper = c.data;
            ack(msg, 3, c.data);
            return;
        }
        RegionConfig r;
        if (c.subField == 1) {
            r.phase = c.data >> 8;
            r.region = c.data & 0xFF;
        } else if (c.subField == 2) {
            r.byAddress = true;
            r.address = (quint32(m_pendingUpper) << 16) | c.data;
            m_pendingUpper = 0;
        } else {
            refuse(msg, 0xFFFF);
            return;
        }
        // The bootloader's own area is out of reach while Safe Mode locks it.
        const bool bootArea = r.byAddress ? r.address < 0x10000 : r.phase == 0;
        if (refusedRegion(r.key()) || (bootArea && safeLocked())) {
            m_haveCurrent = false;
            m_sim.record(name(), QStringLiteral("refuses region %1").arg(r.key()));
            refuse(msg, RegionInaccessible);
            return;
        }
        m_current = r;
        m_haveCurrent = true;
        ack(msg, c.subField, c.data);
        return;
    }
    if (c.command == SetParameter) {
        if (!m_haveCurrent) {
            m_sim.violation(QStringLiteral("%1: parameter %2 without a current region").arg(name()).arg(c.subField));
            refuse(msg, 1);
            return;
        }
        if (std::find(st.spec.refusedParameters.begin(), st.spec.refusedParameters.end(), c.subField) !=
            st.spec.refusedParameters.end()) {
            refuse(msg, 2);
            return;
        }
        m_current.params[std::size_t(c.subField)] = c.data;
        ack(msg, c.subField, c.data);
        return;
    }
    // Commit.
    if (!m_haveCurrent || c.subField != 0) {
        m_sim.violation(QStringLiteral("%1: commit without a current region").arg(name()));
        refuse(msg, 1);
        return;
    }
    st.regions.push_back(m_current);
    m_haveCurrent = false;
    m_sim.record(name(), QStringLiteral("region %1 configured, %2 bytes").arg(m_current.key()).arg(m_current.size()));
    ack(msg, 0, int(st.regions.size()) - 1);
}

// ---------------------------------------------------------------- replies

void Node::reply(OrbixMsg request, OrbixMsg answer, std::function<void()> after)
{
    const int number = MsgCmd(request);
    const int command = commandOf(request);
    const int sub = subOf(request);
    const int address = st.address();
    const int own = st.number;
    const FaultSpec *f = m_sim.takeFault([&](const FaultSpec &x) {
        if (x.node >= 0 && x.node != address && x.node != own)
            return false;
        if (x.message >= 0)
            return x.message == number;
        if (x.command >= 0)
            return x.command == command && (x.subField < 0 || x.subField == sub);
        return false;
    });
    QByteArray bytes = FrameOf(answer);
    double delay = m_sim.replyDelay();
    if (f) {
        switch (f->action) {
        case FaultAction::Drop:
            m_sim.record(name(), QStringLiteral("fault: reply dropped (%1)").arg(describeMessage(answer)));
            if (after)
                after();
            return;
        case FaultAction::Corrupt: bytes[5] = char(bytes[5] ^ 0x5A); break;
        case FaultAction::Refuse: bytes = FrameOf(BuildCommandMsg(Refusal, sub, true, f->data)); break;
        case FaultAction::Busy:
        case FaultAction::Delay: delay += f->seconds; break;
        case FaultAction::Nak: break;
        }
        m_sim.record(name(), QStringLiteral("fault: %1").arg(faultActionName(f->action)));
    }
    m_sim.networkSend(bytes, delay, std::move(after));
}

void Node::refuse(OrbixMsg request, int data)
{
    reply(request, BuildCommandMsg(Refusal, subOf(request), true, data));
}

void Node::ack(OrbixMsg request, int subField, int data)
{
    reply(request, BuildCommandMsg(Acknowledge, subField, true, data));
}

void Node::sendByte(std::uint8_t b, double extraDelay, std::function<void()> after)
{
    const int address = st.address();
    const int own = st.number;
    const int sequence = m_sequence;
    const FaultSpec *f = m_sim.takeFault([&](const FaultSpec &x) {
        return x.replyByte == b && x.action != FaultAction::Nak && (x.node < 0 || x.node == address || x.node == own) &&
               (x.frame < 0 || x.frame == sequence);
    });
    double delay = m_sim.replyDelay() + extraDelay;
    if (f) {
        m_sim.record(name(), QStringLiteral("fault: %1 on reply %2").arg(faultActionName(f->action)).arg(b));
        switch (f->action) {
        case FaultAction::Drop:
            if (after)
                after();
            return;
        case FaultAction::Corrupt: b = 0xEE; break;
        case FaultAction::Busy: busyThen(f->seconds, b, std::move(after)); return;
        case FaultAction::Delay: delay += f->seconds; break;
        default: break;
        }
    }
    m_sim.networkSend(QByteArray(1, char(b)), delay, std::move(after));
}

void Node::busyThen(double seconds, std::uint8_t b, std::function<void()> after)
{
    // Busy programming memory: a 107 at once and every half second, then the answer.
    const Dialogue before = m_dialogue;
    m_dialogue = Dialogue::Busy;
    double t = 0.0;
    do {
        m_sim.networkSend(QByteArray(1, char(BusyByte)), m_sim.replyDelay() + t);
        t += 0.5;
    } while (t < seconds);
    m_sim.post(seconds, [this, b, before, after = std::move(after)]() mutable {
        if (m_dialogue == Dialogue::Busy)
            m_dialogue = before;
        m_sim.networkSend(QByteArray(1, char(b)), m_sim.replyDelay(), std::move(after));
    });
}

// ---------------------------------------------------------------- the frame dialogue

void Node::enterByteMode()
{
    st.byteMode = true;
    st.session = true;
    m_openRegion = -1;
    m_nextRegion = 0;
    m_sequence = 0;
    m_lastFrameByte = -1;
    m_frameWraps = 0;
    m_phaseOneWritten = false;
    m_dialogue = Dialogue::Idle;
    m_sim.record(name(), QStringLiteral("byte mode: frame dialogue begins"));
    // Without a protocol revision the program starts the first region with its offset byte.
    if (!regionMode() || st.spec.protocolRevision == 0) {
        beginRegion();
        m_dialogue = Dialogue::Offset;
    }
}

void Node::leaveDownload()
{
    st.byteMode = false;
    st.session = false;
    m_dialogue = Dialogue::Idle;
    m_paramSelected = false;
    m_clockContext = false;
    m_sim.post(m_sim.replyDelay() + 0.001, [this] {
        st.baudCode = 1;
        m_sim.sessionEnded();
    });
}

QString Node::openRegionKey() const
{
    if (!regionMode())
        return QStringLiteral("frames");
    if (m_openRegion >= 0)
        return st.regions[std::size_t(m_openRegion)].key();
    return QStringLiteral("extra");
}

void Node::beginRegion()
{
    m_frameInRegion = 0;
    if (!regionMode()) {
        m_openRegion = 0;
        return;
    }
    // Regions without data get no frames: the next region with a size is the one that comes.
    int i = m_nextRegion;
    while (i < int(st.regions.size()) && st.regions[std::size_t(i)].size() == 0)
        ++i;
    if (i >= int(st.regions.size())) {
        m_sim.violation(QStringLiteral("%1: data for a region beyond the configuration").arg(name()));
        m_openRegion = -2;
    } else {
        m_openRegion = i;
        m_nextRegion = i + 1;
    }
    st.images[openRegionKey()].clear();
    m_sim.record(name(), QStringLiteral("region %1 begins").arg(openRegionKey()));
}

void Node::onByte(std::uint8_t b)
{
    ++m_generation;
    switch (m_dialogue) {
    case Dialogue::Idle:
        if (b == NewRegion) {
            if (m_openRegion != -1)
                m_sim.violation(
                    QStringLiteral("%1: new region before the end of region %2").arg(name(), openRegionKey()));
            m_sim.record(name(), QStringLiteral("99: prepare for a new region"));
            beginRegion();
            for (int i = 0; i < st.spec.readyRepeats; ++i)
                sendByte(Ready, 0.002 * i);
        } else if (b == FrameRequest) {
            if (m_openRegion == -1)
                beginRegion();
            m_dialogue = Dialogue::Offset;
            const bool full =
                regionMode() && m_openRegion >= 0 &&
                quint32(st.images[openRegionKey()].size()) >= st.regions[std::size_t(m_openRegion)].size();
            if (full) {
                m_sim.violation(
                    QStringLiteral("%1: frame request after region %2 was complete").arg(name(), openRegionKey()));
                sendByte(FrameCountError);
            } else {
                sendByte(FrameAccepted);
            }
        } else if (b == EndRegion) {
            endRegion();
        } else {
            m_sim.violation(QStringLiteral("%1: unexpected byte %2 between frames").arg(name()).arg(b));
        }
        return;
    case Dialogue::Offset:
        if (regionMode()) {
            m_frameLength = b + 1;
        } else {
            // Without regions the byte is the frame number; 256 bytes follow.
            if (m_lastFrameByte >= 0 && b < m_lastFrameByte)
                ++m_frameWraps;
            m_lastFrameByte = b;
            m_frameNumber = b + 256 * m_frameWraps;
            m_frameLength = 256;
        }
        m_frame.clear();
        m_dialogue = Dialogue::Data;
        sendByte(OffsetAccepted);
        return;
    case Dialogue::Data:
        m_frame.append(char(b));
        if (m_frame.size() >= m_frameLength) {
            m_dialogue = Dialogue::Checksum;
            sendByte(DataReceived);
        }
        return;
    case Dialogue::Checksum: {
        std::uint8_t sum = 0;
        for (char c : m_frame)
            sum = std::uint8_t(sum + std::uint8_t(c));
        m_dialogue = Dialogue::Idle;
        const int address = st.address();
        const int own = st.number;
        const int sequence = m_sequence;
        const FaultSpec *nak = sum != b ? nullptr : m_sim.takeFault([&](const FaultSpec &x) {
            return x.action == FaultAction::Nak && x.replyByte == ChecksumOk &&
                   (x.node < 0 || x.node == address || x.node == own) && (x.frame < 0 || x.frame == sequence);
        });
        if (sum != b || nak) {
            m_sim.addNak({st.number, openRegionKey(), m_frameInRegion, m_sequence, sum != b});
            m_sim.record(name(),
                         QStringLiteral("frame %1 of region %2 refused (%3)")
                             .arg(m_frameInRegion)
                             .arg(openRegionKey(), sum != b ? QStringLiteral("checksum") : QStringLiteral("fault")));
            sendByte(SendAgain);
            return;
        }
        storeFrame();
        sendByte(ChecksumOk);
        return;
    }
    case Dialogue::Busy: return; // prompts while busy are answered when the work is done
    case Dialogue::Finished:
        if (b == EndRegion)
            sendByte(Finished);
        return;
    }
}

void Node::storeFrame()
{
    QByteArray &image = st.images[openRegionKey()];
    if (regionMode()) {
        image.append(m_frame);
        if (m_openRegion >= 0) {
            const RegionConfig &r = st.regions[std::size_t(m_openRegion)];
            if (!r.byAddress && r.phase == 1)
                m_phaseOneWritten = true;
            if (quint32(image.size()) > r.size())
                m_sim.violation(QStringLiteral("%1: region %2 received %3 bytes, configured for %4")
                                    .arg(name(), r.key())
                                    .arg(image.size())
                                    .arg(r.size()));
        }
    } else {
        const qsizetype at = qsizetype(m_frameNumber) * 256;
        if (image.size() < at + m_frame.size())
            image.resize(at + m_frame.size(), char(0xFF));
        image.replace(at, m_frame.size(), m_frame);
    }
    ++m_frameInRegion;
    ++m_sequence;
}

void Node::endRegion()
{
    if (m_openRegion == -1) {
        // A repeated end (the program prompts again while it waits): answer it again.
        sendByte(EndAcknowledged);
        return;
    }
    const QString key = openRegionKey();
    m_sim.record(name(), QStringLiteral("region %1 ends, %2 bytes").arg(key).arg(st.images[key].size()));
    if (regionMode() && m_openRegion >= 0 &&
        quint32(st.images[key].size()) < st.regions[std::size_t(m_openRegion)].size())
        m_sim.record(name(), QStringLiteral("region %1 ended incomplete").arg(key));
    m_openRegion = -1;
    auto afterAck = [this] {
        if (regionMode()) {
            bool more = false;
            for (std::size_t i = std::size_t(m_nextRegion); i < st.regions.size(); ++i)
                more = more || st.regions[i].size() > 0;
            if (!more)
                finish();
            return;
        }
        // Without a configuration the node knows the download is over only when no new
        // region follows.
        const quint64 generation = m_generation;
        m_sim.post(m_sim.scenario().endQuietSeconds, [this, generation] {
            if (generation == m_generation && st.byteMode && m_dialogue == Dialogue::Idle)
                finish();
        });
    };
    if (st.spec.regionBusySeconds > 0)
        busyThen(st.spec.regionBusySeconds, EndAcknowledged, afterAck);
    else
        sendByte(EndAcknowledged, 0.0, afterAck);
}

void Node::finish()
{
    m_dialogue = Dialogue::Finished;
    m_sim.record(name(), QStringLiteral("download complete; programming"));
    auto done = [this] { m_sim.post(0.2, [this] { restart(); }); };
    if (st.spec.finalBusySeconds > 0)
        busyThen(st.spec.finalBusySeconds, Finished, done);
    else
        sendByte(Finished, 0.0, done);
}

void Node::restart()
{
    ++st.downloads;
    // A region download makes the OS valid only when the OS phase was sent.
    if (!regionMode() || m_phaseOneWritten)
        st.osValid = true;
    st.byteMode = false;
    st.session = false;
    st.mounted = false;
    m_dialogue = Dialogue::Idle;
    if (st.osValid) {
        st.mode = NodeMode::Live;
        st.invalidated = false;
        if (st.spec.numberAfterDownload > 0)
            st.number = st.spec.numberAfterDownload;
        m_sim.record(name(), QStringLiteral("restarted with its new program"));
    } else {
        m_sim.record(name(), QStringLiteral("restarted; still no valid OS, waiting at 99"));
    }
    st.baudCode = 1;
    m_sim.sessionEnded();
}

QString RegionConfig::key() const
{
    return byAddress
               ? QStringLiteral("0x%1").arg(address, 0, 16).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"))
               : QStringLiteral("%1.%2").arg(phase).arg(region);
}

} // namespace orbix::sim
