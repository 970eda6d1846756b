// A node: its shared state, its replies, and the changes of mode between its three protocols.
#include "orbixsim/SimNode.h"

namespace orbix::sim {

// A spec that is not live starts the node in its bootloader, already marked invalidated, just as a
// completed jump with invalidation would leave it. A live spec starts in Live with invalidated
// false. The three protocols get only a reference to this node here, before `st` is filled in.
Node::Node(Simulator &simulator, const NodeSpec &nodeSpec)
    : sim(simulator), live(*this), bootloader(*this), dialogue(*this)
{
    st.spec = nodeSpec;
    st.number = nodeSpec.number;
    st.osValid = nodeSpec.osValid;
    st.mode = nodeSpec.live ? NodeMode::Live : NodeMode::Bootloader;
    st.invalidated = !nodeSpec.live;
}

QString Node::name() const
{
    // Only Live gives "node"; a node in Jumping is already named as its bootloader, for example
    // "bootloader 5" for number 5.
    return st.mode == NodeMode::Live ? QStringLiteral("node %1").arg(st.number)
                                     : QStringLiteral("bootloader %1").arg(st.number);
}

void Node::record(const QString &text)
{
    sim.record(name(), text);
}

void Node::violation(const QString &text)
{
    sim.violation(QStringLiteral("%1: %2").arg(name(), text));
}

bool Node::isTarget(const FaultSpec &fault) const
{
    // A negative `fault.node` aims the fault at every node. Otherwise either the present address
    // or the number matches, so one fault can follow a node whose address changes.
    return fault.node < 0 || fault.node == st.address() || fault.node == st.number;
}

void Node::onMessage(Message msg)
{
    // A node in Jumping hears nothing at all. A bootloader in byte mode hears nothing here either,
    // because its bytes reach it through `onByte` instead.
    if (st.mode == NodeMode::Live) {
        // While a bootloader is in a download session the live nodes keep quiet: many bootloader
        // commands share their bits with network messages (228/0 data 1 reads as "node 1, jump").
        // So they do while a download to 99 is under way (Simulator::networkSilenced()).
        if (!sim.liveNodesQuiet())
            live.onMessage(msg);
    } else if (st.mode == NodeMode::Bootloader && !st.byteMode) {
        bootloader.onMessage(msg);
    }
}

void Node::onByte(std::uint8_t b)
{
    // `Simulator::toBus` calls this only for nodes in Bootloader mode with byteMode set, so no
    // further check is made here.
    dialogue.onByte(b);
}

// ---------------------------------------------------------------- replies

void Node::reply(Message request, Message answer, std::function<void()> after)
{
    const int number = messageView(request).number;
    const CommandView asked = commandView(request);
    // A fault with a message number matches on that number alone. Otherwise it matches on the
    // command, and also on the subField when one is given. A fault with neither never matches a
    // reply. Each match also uses up one of the fault's skips or counts in takeFault.
    const FaultSpec *f = sim.takeFault([&](const FaultSpec &x) {
        if (!isTarget(x))
            return false;
        if (x.message >= 0)
            return x.message == number;
        if (x.command >= 0)
            return x.command == asked.command && (x.subField < 0 || x.subField == asked.subField);
        return false;
    });
    QByteArray bytes = frameOf(answer);
    double delay = sim.replyDelay();
    if (f) {
        switch (f->action) {
        case FaultAction::Drop:
            record(QStringLiteral("fault: reply dropped (%1)").arg(describeMessage(answer)));
            // A dropped reply still runs `after`, so the protocol's own change of state goes ahead
            // as if the answer had been sent.
            if (after)
                after();
            return;
        // Only the last byte of the frame is changed (XOR 0x5A); the rest of the frame stays as it
        // was.
        case FaultAction::Corrupt: bytes[FrameSize - 1] = char(bytes[FrameSize - 1] ^ 0x5A); break;
        // The answer is replaced by a Refusal that echoes the request's subField, with the fault's
        // data as its reason.
        case FaultAction::Refuse: bytes = frameOf(makeCommand(boot::Refusal, asked.subField, true, f->data)); break;
        case FaultAction::Busy:
        case FaultAction::Delay: delay += f->seconds; break;
        // Busy and Delay differ only in their name in the record. Nak leaves the answer untouched
        // here, and is only recorded.
        case FaultAction::Nak: break;
        }
        record(QStringLiteral("fault: %1").arg(faultActionName(f->action)));
    }
    sim.networkSend(bytes, delay, std::move(after));
}

void Node::refuse(Message request, int reason)
{
    // The refusal carries the request's own subField, so the program can tell which command was
    // refused.
    reply(request, makeCommand(boot::Refusal, commandView(request).subField, true, reason));
}

void Node::ack(Message request, int subField, int data)
{
    reply(request, makeCommand(boot::Acknowledge, subField, true, data));
}

void Node::mountRequest(Message request, bool mount, int me)
{
    // A release always takes effect and gets no reply. A node whose spec refuses mounts stays
    // silent and unmounted, and its early return also keeps the silence logic from starting.
    if (!mount) {
        st.mounted = false;
        record(QStringLiteral("released"));
    } else if (st.spec.refusesMount) {
        record(QStringLiteral("refuses the mount"));
        return;
    } else {
        st.mounted = true;
        reply(request, makeMessage(net::MountReply, true, false, me));
    }
    // Only a node in its bootloader drives the network's silence. A release there ends the silence
    // only when no other bootloader is still mounted.
    if (st.mode == NodeMode::Bootloader)
        sim.bootloaderMountChanged(mount);
}

// ---------------------------------------------------------------- changes of mode

void Node::jumpToBootloader(bool invalidate)
{
    // The mode changes at once, so the node ignores every message until the posted step below
    // runs.
    st.mode = NodeMode::Jumping;
    st.mounted = false;
    record(invalidate ? QStringLiteral("invalidated; starting its bootloader")
                      : QStringLiteral("jumps to its bootloader"));
    double delay = st.spec.bootDelay;
    // A negative bootDelay means the default for the type. For example, type 3 waits 1.0 s and
    // type 4 waits 0.2 s.
    if (delay < 0) {
        // These types take a while to restart; the program pauses for them.
        const int t = st.spec.nodeType;
        delay = (t == 0 || t == 2 || t == 3 || t == 5) ? 1.0 : 0.2;
    }
    // Through `Simulator::post`, this step is skipped if the simulator has gone in the meantime.
    sim.post(delay, [this, invalidate] {
        st.mode = NodeMode::Bootloader;
        // Invalidation is sticky: a plain jump never clears one set earlier.
        st.invalidated = st.invalidated || invalidate;
        st.session = false;
        st.byteMode = false;
        st.safeModeDisabled = false;
        bootloader.reset();
        record(QStringLiteral("bootloader answers at 99"));
    });
}

void Node::startByteMode()
{
    // While `session` is set, `bootloaderInSession()` keeps every live node quiet. From now on,
    // `toBus` sends each byte to the dialogue rather than building frames.
    st.byteMode = true;
    st.session = true;
    dialogue.begin();
}

void Node::cancelDownload()
{
    st.byteMode = false;
    st.session = false;
    dialogue.stop();
    bootloader.reset();
    // The acknowledgement still goes out at the download's speed.
    sim.post(sim.replyDelay() + 0.001, [this] {
        st.baudCode = 1;
        sim.sessionEnded();
    });
}

void Node::restartAfterDownload(bool osWritten)
{
    // Every restart is counted, including one that leaves the node without a valid OS.
    ++st.downloads;
    if (osWritten)
        st.osValid = true;
    st.byteMode = false;
    st.session = false;
    st.mounted = false;
    dialogue.stop();
    bootloader.reset();
    // A node whose OS was already valid goes live again even when this download wrote no OS.
    if (st.osValid) {
        st.mode = NodeMode::Live;
        st.invalidated = false;
        // Zero or a negative value keeps the present number.
        if (st.spec.numberAfterDownload > 0)
            st.number = st.spec.numberAfterDownload;
        record(QStringLiteral("restarted with its new program"));
    } else {
        record(QStringLiteral("restarted; still no valid OS, waiting at 99"));
    }
    // Unlike cancelDownload, the session ends at once, with no delay.
    st.baudCode = 1;
    sim.sessionEnded();
}

QString RegionConfig::key() const
{
    // `toUpper` also raises the prefix, and `replace` restores it, so address 0x1f00 gives
    // "0x1F00". Phase 2, region 3 gives "2.3".
    return byAddress
               ? QStringLiteral("0x%1").arg(address, 0, 16).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"))
               : QStringLiteral("%1.%2").arg(phase).arg(region);
}

} // namespace orbix::sim
