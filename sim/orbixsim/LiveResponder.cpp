// The live node: network queries addressed to its number.
#include "orbixsim/LiveResponder.h"

#include "orbixsim/SimNode.h"

namespace orbix::sim {

void LiveResponder::onMessage(Message msg)
{
    const MessageView m = messageView(msg);
    switch (m.number) {
    case net::Ping: ping(msg, m); break;
    case net::Mount:
        if (m.data == m_node.st.number)
            m_node.mountRequest(msg, m.state, me());
        break;
    case net::OsVersion: osVersion(msg, m); break;
    case net::HardwareRevision: hardwareRevision(msg, m); break;
    case net::TypeQuery: nodeType(msg, m); break;
    case net::OldTypeQuery: oldNodeType(msg, m); break;
    case net::Jump: jump(m); break;
    case net::ConfirmInvalidate: confirmInvalidate(msg, m); break;
    default: break;
    }
}

int LiveResponder::me() const
{
    return m_node.spec().replies12345 ? net::AnyNode : m_node.st.number;
}

void LiveResponder::ping(Message msg, const MessageView &m)
{
    if (!m.state && m.data == m_node.st.number)
        m_node.reply(msg, makeMessage(net::PingReply, true, false, me()));
}

void LiveResponder::osVersion(Message msg, const MessageView &m)
{
    if (m.data != m_node.st.number)
        return;
    const NodeSpec &spec = m_node.spec();
    // Extended asks for the beta number, with State set in the answer when there is one.
    if (!m.extended)
        m_node.reply(msg, makeMessage(net::VersionReply, false, false, spec.osMajor * 256 + spec.osMinor));
    else
        m_node.reply(msg, makeMessage(net::VersionReply, false, spec.osBeta != 0, spec.osBeta & 0xFF));
}

void LiveResponder::hardwareRevision(Message msg, const MessageView &m)
{
    // Asked of the mounted node, whatever number the data carries.
    if (m.state && m_node.st.mounted)
        m_node.reply(msg, makeMessage(net::VersionReply, true, false, m_node.spec().hardwareRevision));
}

void LiveResponder::nodeType(Message msg, const MessageView &m)
{
    // Old Titans (type 0) know only the old query; type 1 answers with its own reply number.
    const int type = m_node.spec().nodeType;
    if (m.data != m_node.st.number || type == 0)
        return;
    if (type == 1)
        m_node.reply(msg, makeMessage(net::TypeReply, true, false, m_node.st.number));
    else
        m_node.reply(msg, makeMessage(net::TypeQuery, true, false, type));
}

void LiveResponder::oldNodeType(Message msg, const MessageView &m)
{
    if (m.data == m_node.st.number && m_node.spec().nodeType == 0)
        m_node.reply(msg, makeMessage(net::OldTypeReply, true, false, net::AnyNode));
}

void LiveResponder::jump(const MessageView &m)
{
    if (m.data != m_node.st.number)
        return;
    // State set: invalidate the OS on the way.
    if (m.state && m_node.spec().refusesInvalidate) {
        m_rejectedInvalidate = true;
        m_node.record(QStringLiteral("refuses to be invalidated"));
        return;
    }
    m_node.jumpToBootloader(m.state);
}

void LiveResponder::confirmInvalidate(Message msg, const MessageView &m)
{
    if (m.state && m.data == net::Bootloader && m_rejectedInvalidate)
        m_node.reply(msg, makeMessage(net::MountReply, false, false, net::Bootloader));
}

} // namespace orbix::sim
