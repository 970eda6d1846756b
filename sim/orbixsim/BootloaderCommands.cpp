// The bootloader in frame mode: its answers at 99 and its commands.
#include "orbixsim/BootloaderCommands.h"

#include "orbixsim/SimNode.h"

#include <algorithm>
#include <utility>

namespace orbix::sim {

void BootloaderCommands::reset()
{
    m_haveCurrent = false;
    m_pendingUpper = -1;
    m_parameterNext = 0;
    m_clockNext = -1;
    m_lastCommand = -1;
}

void BootloaderCommands::onMessage(Message msg)
{
    const CommandView c = commandView(msg);
    const int command = c.command;
    // Parameter writes and clock fields share their bits with network messages (227/3 is
    // message 909, the baud-rate request; 225/2 is 901, the ping): only the command just before
    // tells them apart, and only for the step that follows it in the node settings (225/0 after
    // the clock question, then each field in order; 227/1 or 227/2 after a parameter address,
    // 227/3 after its size). So does the upper half of an address (243/3) for the lower half that
    // follows it, and a reset request (228/0) for the 226/1 that moves the sets. Whatever came
    // just before counts for the next message alone.
    const int parameterNext = std::exchange(m_parameterNext, 0);
    const int clockNext = std::exchange(m_clockNext, -1);
    const int previous = std::exchange(m_lastCommand, -1);
    m_upperHalf = std::exchange(m_pendingUpper, -1);
    if (command == boot::Parameter && (parameterNext >> c.subField & 1)) {
        parameterWrite(msg);
        return;
    }
    if (command == boot::ClockField && c.subField == clockNext) {
        clockField(msg);
        return;
    }
    const MessageView m = messageView(msg);
    if (m.data == net::Bootloader && identityQuery(msg, m))
        return;
    switch (m.number) {
    // Queries and answers of the live network addressed to other nodes.
    case net::Ping:
    case net::PingReply:
    case net::MountReply:
    case net::Mount:
    case net::ConfirmInvalidate:
    case net::OsVersion:
    case net::VersionReply:
    case net::OldTypeReply:
    case net::OldTypeQuery:
    case net::TypeReply:
    case net::TypeQuery: return;
    case net::BootloaderVersion:
        if (!m.state) {
            bootloaderVersion(msg);
            return;
        }
        break;
    case net::HardwareRevision:
        if (m.state) {
            if (m_node.st.mounted)
                m_node.reply(msg, makeMessage(net::VersionReply, true, false, m_node.spec().hardwareRevision));
            return;
        }
        break;
    case net::BaudRequest: baudRequest(msg); return;
    case net::BeginAt9600:
        if (m.state) {
            beginAt9600(msg);
            return;
        }
        break;
    default: break;
    }
    // The node setting commands share their bits with network messages (228/0 data 1 reads as
    // "node 1, jump"); a bootloader takes them only while it is talking with the program.
    const NodeState &st = m_node.st;
    if (command >= boot::FirstOwnCommand || (command >= boot::ClockSupport && (st.session || st.mounted)))
        this->command(msg, previous);
}

// The network queries addressed to 99; returns whether the message was one of them.
bool BootloaderCommands::identityQuery(Message msg, const MessageView &m)
{
    NodeState &st = m_node.st;
    const NodeSpec &spec = m_node.spec();
    const int me = spec.replies12345 ? net::AnyNode : net::Bootloader;
    switch (m.number) {
    case net::Ping:
        if (!m.state)
            m_node.reply(msg, makeMessage(net::PingReply, true, false, me));
        return true;
    case net::Mount:
        st.session = st.session && m.state;
        m_node.mountRequest(msg, m.state, me);
        return true;
    case net::OsVersion:
        if (m.extended)
            m_node.reply(msg, makeMessage(net::VersionReply, false, spec.osBeta != 0, spec.osBeta & 0xFF));
        else if (st.osValid)
            m_node.reply(msg, makeMessage(net::VersionReply, false, false, spec.osMajor * 256 + spec.osMinor));
        else
            m_node.reply(msg, makeMessage(net::MountReply, true, false, net::Bootloader)); // "no valid OS"
        return true;
    case net::TypeQuery:
    case net::OldTypeQuery:
        m_node.reply(msg, makeMessage(spec.nodeTypeReplyZero ? net::OldBootloaderReply : net::TypeQuery, true, false,
                                      spec.nodeType));
        return true;
    case net::ConfirmInvalidate:
        if (m.state && st.mounted && spec.confirmsInvalidate)
            m_node.reply(msg, makeMessage(net::MountReply, true, false, net::Bootloader));
        return true;
    case net::Jump: return true; // already in the bootloader
    default: return false;
    }
}

void BootloaderCommands::bootloaderVersion(Message msg)
{
    // The version travels with its bytes exchanged; a bootloader without regions answers with
    // message 0 and the version added to 914.
    const int v = m_node.spec().quillonVersion & 0xFFFF;
    const int swapped = ((v & 0xFF) << 8) | (v >> 8);
    if (m_node.regionMode())
        m_node.reply(msg, makeMessage(net::BootloaderVersion, true, false, swapped));
    else
        m_node.reply(msg,
                     makeMessage(net::OldBootloaderReply, true, false, (net::BootloaderVersion + swapped) & 0xFFFF));
}

void BootloaderCommands::baudRequest(Message msg)
{
    NodeState &st = m_node.st;
    const int code = messageView(msg).data;
    st.session = true;
    int accepted = 0;
    int answer = 0;
    if (st.spec.oldBaudReply) {
        accepted = 2;
        answer = net::AnyNode;
    } else if (code >= 1 && code <= st.spec.maxBaudCode) {
        accepted = code;
        answer = code;
    }
    if (!accepted) {
        m_node.record(QStringLiteral("rejects baud-rate code %1").arg(code));
        m_node.reply(msg, makeMessage(net::VersionReply, true, false, 1));
        return;
    }
    // The answer still goes out at the old speed; the new one holds from the next byte on.
    m_node.reply(msg, makeMessage(net::BaudAccepted, true, false, answer), [this, accepted] {
        m_node.st.baudCode = accepted;
        m_node.sim.setNetworkBaud(baudOfCode(accepted));
    });
    // A bootloader without regions goes to the frame dialogue at once.
    if (!m_node.regionMode())
        m_node.startByteMode();
}

void BootloaderCommands::beginAt9600(Message msg)
{
    m_node.st.session = true;
    m_node.reply(msg, makeMessage(net::BaudAccepted, true, false, 1), [this] {
        m_node.st.baudCode = 1;
        m_node.sim.setNetworkBaud(9600);
    });
    if (!m_node.regionMode())
        m_node.startByteMode();
}

// ---------------------------------------------------------------- bootloader commands

void BootloaderCommands::command(Message msg, int previous)
{
    const CommandView c = commandView(msg);
    const NodeSpec &spec = m_node.spec();
    m_lastCommand = c.command;
    switch (c.command) {
    case boot::Refusal: bootloaderQuery(msg, c); return; // from the program: ping, revision, transceiver notice
    case boot::Acknowledge: startConfiguration(msg, c); return;
    case boot::SetRegion:
    case boot::SetParameter:
    case boot::Commit: regionCommand(msg); return;
    case boot::SafeModeQuery:
        if (c.subField == 0)
            m_node.reply(msg,
                         makeCommand(boot::SafeModeQuery, 0, true, m_node.st.safeModeDisabled ? 0 : spec.safeMode));
        else
            m_node.refuse(msg, boot::Unknown);
        return;
    case boot::SafeModeOff:
        m_node.st.safeModeDisabled = true;
        m_node.record(QStringLiteral("Safe Mode disabled for this download"));
        m_node.ack(msg, 0, 0);
        return;
    case boot::Initiate:
        if (c.subField == 0 && c.data == net::AnyNode) {
            m_node.ack(msg, 0, net::AnyNode);
            m_node.startByteMode();
        } else {
            m_node.refuse(msg, boot::Unknown);
        }
        return;
    case boot::Cancel: cancel(msg, c); return;
    case boot::Check:
        if (c.subField == 1)
            m_node.reply(msg, makeCommand(boot::Acknowledge, 1, true, 0));
        else
            m_node.refuse(msg, boot::Unknown);
        return;
    case boot::ClockSupport:
        if (!spec.supportsClock) {
            m_node.refuse(msg, boot::NotSupported);
            return;
        }
        m_clockNext = 0;
        m_node.reply(msg, makeCommand(boot::ClockSupport, 0, true, 0));
        return;
    case boot::StartupSets: startupSets(msg, c, previous); return;
    case boot::StartupReset:
        if (c.subField != 0)
            return;
        if (!spec.supportsStartupSets) {
            m_node.refuse(msg, boot::NotSupported);
            return;
        }
        m_node.reply(msg, makeCommand(boot::StartupReset, 0, true, spec.startupAddress));
        return;
    case boot::Parameter: selectParameter(msg, c); return;
    default:
        // 224..239 share their bits with network messages to other nodes: not for us.
        if (c.command >= boot::FirstOwnCommand) {
            m_node.violation(QStringLiteral("unknown bootloader command %1/%2").arg(c.command).arg(c.subField));
            m_node.refuse(msg, boot::Unknown);
        }
        return;
    }
}

void BootloaderCommands::bootloaderQuery(Message msg, const CommandView &c)
{
    NodeState &st = m_node.st;
    st.session = true;
    switch (c.subField) {
    case 0: m_node.ack(msg, 0, net::Bootloader); return;
    case 1: m_node.ack(msg, 1, st.spec.protocolRevision); return;
    case 2:
        st.presenceNotice = c.data;
        m_node.ack(msg, 2, c.data);
        return;
    default: m_node.refuse(msg, boot::Unknown); return;
    }
}

void BootloaderCommands::startConfiguration(Message msg, const CommandView &c)
{
    if (c.subField != 7 || c.data != boot::StartOfConfiguration) {
        m_node.refuse(msg, boot::Unknown);
        return;
    }
    m_node.st.session = true;
    m_node.st.regions.clear();
    m_haveCurrent = false;
    m_node.record(QStringLiteral("region configuration begins"));
    m_node.ack(msg, 7, c.data);
}

void BootloaderCommands::cancel(Message msg, const CommandView &c)
{
    if (c.subField != 7) {
        m_node.refuse(msg, boot::Unknown);
        return;
    }
    m_node.ack(msg, 7, c.data);
    m_node.cancelDownload();
    m_node.record(QStringLiteral("download cancelled"));
}

// ---------------------------------------------------------------- node settings

void BootloaderCommands::startupSets(Message msg, const CommandView &c, int previous)
{
    if (c.subField != 1)
        return;
    const NodeSpec &spec = m_node.spec();
    if (!spec.supportsStartupSets) {
        m_node.refuse(msg, boot::NotSupported);
        return;
    }
    // After a reset request the same command moves the sets to the address given.
    if (previous == boot::StartupReset) {
        m_node.record(QStringLiteral("Startup Command Sets moved to %1").arg(c.data));
        m_node.ack(msg, 1, spec.startupSetCountAfterMove >= 0 ? spec.startupSetCountAfterMove : spec.startupSetCount);
    } else {
        m_node.reply(msg, makeCommand(boot::StartupSets, 1, true, spec.startupSetCount));
    }
}

void BootloaderCommands::selectParameter(Message msg, const CommandView &c)
{
    if (c.subField != 0)
        return;
    const NodeSpec &spec = m_node.spec();
    if (!spec.supportsParameters && !spec.supportsStartupSets) {
        m_node.refuse(msg, boot::NotSupported);
        return;
    }
    m_parameterNext = 1 << 1 | 1 << 2; // its size, or the count of a Startup Command Set reset
    m_paramAddress = c.data;
    m_node.ack(msg, 0, c.data);
}

// 227/1, 227/2 or 227/3 after a 227/0 has selected an address.
void BootloaderCommands::parameterWrite(Message msg)
{
    const CommandView c = commandView(msg);
    NodeState &st = m_node.st;
    m_lastCommand = boot::Parameter;
    switch (c.subField) {
    case 1:
        m_parameterNext = 1 << 3; // the value
        m_node.ack(msg, 1, c.data);
        return;
    case 2:
        if (!st.spec.supportsStartupSets) {
            m_node.refuse(msg, boot::NotSupported);
            return;
        }
        st.startupResetAddress = m_paramAddress;
        st.startupResetCount = c.data;
        m_node.record(
            QStringLiteral("Startup Command Sets reset: address %1, count %2").arg(m_paramAddress).arg(c.data));
        m_node.ack(msg, 2, c.data);
        return;
    case 3:
        if (!st.spec.supportsParameters) {
            m_node.refuse(msg, boot::NotSupported);
            return;
        }
        st.parameters[m_paramAddress] = c.data;
        m_node.record(QStringLiteral("parameter %1 = %2").arg(m_paramAddress).arg(c.data));
        m_node.ack(msg, 3, c.data);
        return;
    default: m_node.refuse(msg, boot::Unknown); return;
    }
}

// 225/x after a 224/0: one field of the clock each.
void BootloaderCommands::clockField(Message msg)
{
    const CommandView c = commandView(msg);
    NodeState &st = m_node.st;
    if (c.subField > 6) {
        m_node.refuse(msg, boot::Unknown);
        return;
    }
    m_lastCommand = boot::ClockField;
    m_clockNext = c.subField < 6 ? c.subField + 1 : -1; // the fields come in order, the year last
    // No real-time clock takes a field outside its range (the year has two digits): a program
    // that sends one has a fault worth seeing.
    static constexpr int kLowest[7] = {0, 0, 0, 1, 1, 1, 0};
    static constexpr int kHighest[7] = {59, 59, 23, 7, 31, 12, 99};
    if (c.data < kLowest[c.subField] || c.data > kHighest[c.subField])
        m_node.violation(QStringLiteral("clock field %1 out of range: %2").arg(c.subField).arg(c.data));
    st.clock[std::size_t(c.subField)] = c.data;
    if (c.subField == 6) {
        m_node.record(QStringLiteral("clock set: %1:%2:%3 weekday %4, %5/%6/%7")
                          .arg(st.clock[2])
                          .arg(st.clock[1], 2, 10, QLatin1Char('0'))
                          .arg(st.clock[0], 2, 10, QLatin1Char('0'))
                          .arg(st.clock[3])
                          .arg(st.clock[5])
                          .arg(st.clock[4])
                          .arg(st.clock[6]));
    }
    m_node.ack(msg, c.subField, c.data);
}

// ---------------------------------------------------------------- region configuration

bool BootloaderCommands::refusedRegion(const QString &key) const
{
    const auto &refused = m_node.spec().refusedRegions;
    return std::any_of(refused.begin(), refused.end(),
                       [&](const QString &r) { return r.compare(key, Qt::CaseInsensitive) == 0; });
}

bool BootloaderCommands::safeLocked() const
{
    return (m_node.spec().safeMode & 2) && !m_node.st.safeModeDisabled;
}

void BootloaderCommands::regionCommand(Message msg)
{
    const CommandView c = commandView(msg);
    m_node.st.session = true;
    switch (c.command) {
    case boot::SetRegion: setRegion(msg, c); return;
    case boot::SetParameter: setParameter(msg, c); return;
    default: commit(msg, c); return;
    }
}

void BootloaderCommands::setRegion(Message msg, const CommandView &c)
{
    if (c.subField == 3) {
        m_pendingUpper = c.data; // for the lower half that comes next
        m_node.ack(msg, 3, c.data);
        return;
    }
    RegionConfig r;
    if (c.subField == 1) {
        r.phase = c.data >> 8;
        r.region = c.data & 0xFF;
    } else if (c.subField == 2) {
        r.byAddress = true;
        r.address = (quint32(std::max(m_upperHalf, 0)) << 16) | quint32(c.data);
    } else {
        m_node.refuse(msg, boot::Unknown);
        return;
    }
    // The bootloader's own area is out of reach while Safe Mode locks it.
    const bool bootArea = r.byAddress ? r.address < 0x10000 : r.phase == 0;
    if (refusedRegion(r.key()) || (bootArea && safeLocked())) {
        m_haveCurrent = false;
        m_node.record(QStringLiteral("refuses region %1").arg(r.key()));
        m_node.refuse(msg, boot::RegionInaccessible);
        return;
    }
    m_current = r;
    m_haveCurrent = true;
    m_node.ack(msg, c.subField, c.data);
}

void BootloaderCommands::setParameter(Message msg, const CommandView &c)
{
    if (!m_haveCurrent) {
        m_node.violation(QStringLiteral("parameter %1 without a current region").arg(c.subField));
        m_node.refuse(msg, boot::OutOfOrder);
        return;
    }
    const auto &refused = m_node.spec().refusedParameters;
    if (std::find(refused.begin(), refused.end(), c.subField) != refused.end()) {
        m_node.refuse(msg, boot::ParameterRefused);
        return;
    }
    m_current.params[std::size_t(c.subField)] = c.data;
    m_node.ack(msg, c.subField, c.data);
}

void BootloaderCommands::commit(Message msg, const CommandView &c)
{
    if (!m_haveCurrent || c.subField != 0) {
        m_node.violation(QStringLiteral("commit without a current region"));
        m_node.refuse(msg, boot::OutOfOrder);
        return;
    }
    auto &regions = m_node.st.regions;
    regions.push_back(m_current);
    m_haveCurrent = false;
    m_node.record(QStringLiteral("region %1 configured, %2 bytes").arg(m_current.key()).arg(m_current.size()));
    m_node.ack(msg, 0, int(regions.size()) - 1);
}

} // namespace orbix::sim
