/*
 * Plays the far end of the program's serial line: a transceiver, a modem or a USB device, and
 * behind it a network of nodes. Bytes from the program enter at bytesFromHost. In Command state
 * the transceiver's state machine answers the handshake; otherwise the bytes go to toBus. toBus
 * feeds bootloaders in byte mode directly, or builds frames and hands each message to every node.
 * Replies return through networkSend, fromNetwork and toHost, delayed by post, which drops its
 * callbacks once the simulator is destroyed. Faults are used up across all answers by takeFault,
 * and the silence flag decides when live nodes may speak.
 */
#include "orbixsim/Simulator.h"

#include "orbixsim/ModemFarSide.h"
#include "orbixsim/SimNode.h"
#include "orbixsim/UsbFarSide.h"
#include "platform/Host.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QPointer>
#include <algorithm>

namespace orbix::sim {

namespace {

QString hexBytes(const QByteArray &bytes, int limit = 32)
{
    // With the default limit, a 40-byte buffer shows 32 hex pairs followed by " ... (40 bytes)".
    QString text = QString::fromLatin1(bytes.left(limit).toHex(' ')).toUpper();
    if (bytes.size() > limit)
        text += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return text;
}

const char *stateName(TransceiverState s)
{
    switch (s) {
    case TransceiverState::None: return "none";
    case TransceiverState::Command: return "command";
    case TransceiverState::Pending: return "passthrough (57600 capable)";
    case TransceiverState::Passthrough: return "passthrough";
    case TransceiverState::Transparent: return "transparent passthrough";
    }
    return "";
}

QByteArray bytesOf(std::initializer_list<int> values)
{
    // Each value is stored as a char, so only its low byte goes out.
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

} // namespace

// The in-process line: replies go back through the virtual device, which keeps the line rate.
class Simulator::InProcessLink : public ISimLink {
public:
    // The QPointer becomes null when the device is destroyed. After that, sends are dropped and
    // hostBaud falls back to 9600.
    explicit InProcessLink(VirtualSerialDevice &device) : device(&device) {}
    void sendToHost(const QByteArray &bytes) override
    {
        if (device)
            device->deliver(bytes);
    }
    int hostBaud() const override { return device ? device->baud() : 9600; }

    QPointer<VirtualSerialDevice> device;
};

Simulator::Simulator(Host &host, Scenario scenario) : m_host(host), m_scenario(std::move(scenario))
{
    for (const NodeSpec &spec : m_scenario.nodes)
        m_nodes.push_back(std::make_unique<Node>(*this, spec));
    // One use record per fault, matched by index to m_scenario.faults.
    m_faultUse.resize(m_scenario.faults.size());
    // A Modem or UsbLumen3 far side then overrides this to None, so their bytes never meet the
    // handshake.
    switch (m_scenario.transceiver.mode) {
    case TransceiverMode::Absent: m_tx = TransceiverState::None; break;
    case TransceiverMode::AlreadyPassthrough: m_tx = TransceiverState::Transparent; break;
    default: m_tx = TransceiverState::Command; break;
    }
    if (m_scenario.farSide == FarSide::Modem) {
        m_tx = TransceiverState::None;
        m_modem = std::make_unique<ModemFarSide>(*this, m_scenario.modem);
    }
    m_txWindow.fill(0xFF);
    m_busWindow.fill(0xFF);
    if (m_scenario.farSide == FarSide::UsbLumen3) {
        // The node's own USB interface reaches the network without a transceiver.
        m_tx = TransceiverState::None;
        m_usb = std::make_unique<UsbFarSide>(*this, m_scenario.usb);
    }
    // The first reading only sets the baseline, so simulated time starts at construction.
    clock();
}

void Simulator::leftInPassthrough()
{
    // A ping between two frames, with no bootloader in a download session: a new download
    // begins, and finds the transceiver a previous one left in passthrough. As the program
    // assumes then, it passes bytes on at whatever speed the program's port uses; the nodes
    // still hear only bytes at the network's speed. Kept strictly, it stays at its own speed
    // until its power is recycled.
    if (m_scenario.transceiver.keepsSpeedUntilRecycled || !m_txAtBoundary || bootloaderInSession())
        return;
    if (m_tx != TransceiverState::Pending && m_tx != TransceiverState::Passthrough)
        return;
    m_tx = TransceiverState::Transparent;
    event(QStringLiteral("transceiver left in passthrough, silent to the ping: bytes pass at the program's speed"));
}

void Simulator::recycleTransceiverPower()
{
    // With no transceiver, recycling changes nothing.
    if (m_tx == TransceiverState::None)
        return;
    // Back to its power-up state: only the handshake at 9600 is answered, and frame tracking
    // restarts.
    m_tx = TransceiverState::Command;
    m_txSpeed = 9600;
    m_txAtBoundary = false;
    m_txWindow.fill(0xFF);
    event(QStringLiteral("transceiver power recycled: waiting for the handshake at 9600 baud"));
}

Simulator::~Simulator()
{
    // The device may outlive us; it must not hand bytes to a simulator that is gone.
    if (m_ownLink && m_ownLink->device && m_ownLink->device->peer() == this)
        m_ownLink->device->setPeer(nullptr);
}

void Simulator::attach(VirtualSerialDevice &device)
{
    // A later attach replaces the previous own link. Both `m_link` and the destructor then use
    // this one.
    m_ownLink = std::make_unique<InProcessLink>(device);
    m_link = m_ownLink.get();
    device.setPeer(this);
    if (m_usb) {
        // A USB device that restarts goes away and comes back.
        QPointer<VirtualSerialDevice> d(&device);
        // The callback holds a QPointer, so a restart after the device is destroyed does nothing.
        m_usb->setDeviceRestart([d](bool gone) {
            if (!d)
                return;
            if (gone)
                d->unplug(QStringLiteral("the USB device has gone"));
            else
                d->setPresent(true);
        });
    }
}

void Simulator::setLink(ISimLink *link)
{
    // The given link is not owned here, and `m_ownLink`, if any, is kept.
    m_link = link;
}

void Simulator::setTranscript(std::function<void(const QString &)> sink)
{
    m_transcript = std::move(sink);
    // Every transcript opens with the scenario's name and description.
    transcript(QStringLiteral("**"),
               QStringLiteral("scenario \"%1\": %2").arg(m_scenario.name, m_scenario.description));
}

double Simulator::clock() const
{
    // A running count of host seconds, unaffected by the midnight wrap of now().
    const float now = m_host.now();
    // `clock()` is const but advances the mutable running count; each call adds the time since the
    // previous call.
    if (m_lastNow >= 0.0f)
        m_clock += elapsedSince(m_lastNow, now);
    m_lastNow = now;
    return m_clock;
}

void Simulator::post(double delay, std::function<void()> fn)
{
    std::weak_ptr<int> alive = m_alive;
    // `alive` expires when the simulator, and its `m_alive`, are destroyed, so a late callback
    // never touches it.
    m_host.post(delay, [alive, fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

void Simulator::transcript(const QString &tag, const QString &text)
{
    if (m_transcript)
        m_transcript(QStringLiteral("%1 %2 %3")
                         .arg(m_transcriptClock ? m_transcriptClock() : clock(), 11, 'f', 6)
                         .arg(tag, text));
}

void Simulator::record(const QString &source, const QString &text)
{
    // Records also feed the summary's "commands", unlike event(), which only writes to the
    // transcript.
    m_commands.push_back({clock(), source, text});
    transcript(QStringLiteral("**"), source + QStringLiteral(": ") + text);
}

void Simulator::event(const QString &text)
{
    transcript(QStringLiteral("**"), text);
}

void Simulator::violation(const QString &text)
{
    m_violations << text;
    transcript(QStringLiteral("!!"), text);
}

int Simulator::nodeCount() const
{
    return int(m_nodes.size());
}

const NodeState &Simulator::node(int index) const
{
    // `at` throws on a bad index, where nodeObject returns null.
    return m_nodes.at(std::size_t(index))->st;
}

const NodeState *Simulator::nodeByNumber(int number) const
{
    // This searches by the present number, which a download may change. nodeObjectByNumber
    // searches by the spec's number.
    for (const auto &n : m_nodes)
        if (n->st.number == number)
            return &n->st;
    return nullptr;
}

Node *Simulator::nodeObject(int index) const
{
    return index >= 0 && index < int(m_nodes.size()) ? m_nodes[std::size_t(index)].get() : nullptr;
}

Node *Simulator::nodeObjectByNumber(int number) const
{
    for (const auto &n : m_nodes)
        if (n->st.spec.number == number)
            return n.get();
    return nullptr;
}

int Simulator::pcSpeed() const
{
    // A modem finds the program's speed from its "AT".
    if (m_modem)
        return m_link ? m_link->hostBaud() : 57600;
    switch (m_tx) {
    case TransceiverState::Command:
    // Until the speed is raised, the handshake and Pending both run at 9600.
    case TransceiverState::Pending: return 9600;
    case TransceiverState::Passthrough: return m_txSpeed;
    case TransceiverState::None:
    case TransceiverState::Transparent: return m_networkBaud;
    }
    return 9600;
}

int Simulator::transceiverBaud() const
{
    return pcSpeed();
}

bool Simulator::bootloaderMounted() const
{
    for (const auto &n : m_nodes)
        if (n->st.mode == NodeMode::Bootloader && n->st.mounted)
            return true;
    return false;
}

bool Simulator::bootloaderInSession() const
{
    for (const auto &n : m_nodes)
        if (n->st.mode == NodeMode::Bootloader && n->st.session)
            return true;
    return false;
}

bool Simulator::networkSilenced() const
{
    return m_silenced;
}

bool Simulator::liveNodesQuiet() const
{
    // During a bootloader's download session the live nodes keep quiet in any case: its commands
    // share their bits with network messages (228/0 data 1 reads as "node 1, jump"), and the
    // program may wait for the user in the middle of one.
    return bootloaderInSession() || networkSilenced();
}

const FaultSpec *Simulator::takeFault(const std::function<bool(const FaultSpec &)> &matches)
{
    // Faults are tried in scenario order, and a negative count means no limit. A fault that skips
    // a call lets a later fault take it. With skip 2 and count 1, the first two matching calls
    // pass by, the third returns the fault, and later calls do not.
    for (std::size_t i = 0; i < m_scenario.faults.size(); ++i) {
        const FaultSpec &f = m_scenario.faults[i];
        FaultUse &use = m_faultUse[i];
        if (f.count >= 0 && use.used >= f.count)
            continue;
        if (!matches(f))
            continue;
        if (use.skipped < f.skip) {
            ++use.skipped;
            continue;
        }
        ++use.used;
        return &f;
    }
    return nullptr;
}

// ---------------------------------------------------------------- the line to the program

void Simulator::baudChanged(int baud)
{
    event(QStringLiteral("program's port now at %1 baud").arg(baud));
}

double LineCounts::wireSeconds() const
{
    double seconds = 0.0;
    // Ten bits per byte: 960 bytes at 9600 baud count as 1.0 s.
    for (const auto *direction : {&fromProgram, &toProgram})
        for (const auto &[baud, bytes] : *direction)
            if (baud > 0) // speed 0: USB, which has no line time of its own
                seconds += double(bytes) * 10.0 / double(baud);
    return seconds;
}

void Simulator::countLine(bool fromProgram, qint64 bytes, int baud)
{
    (fromProgram ? m_line.fromProgram : m_line.toProgram)[baud] += bytes;
    const int direction = fromProgram ? 1 : 2;
    if (m_lineDirection != 0 && m_lineDirection != direction)
        ++m_line.turnarounds;
    m_lineDirection = direction;
}

void Simulator::bytesFromHost(const QByteArray &data)
{
    transcript(QStringLiteral("->"), hexBytes(data));
    if (m_usb) {
        // USB knows no line speed.
        countLine(true, data.size(), 0);
        m_usb->fromProgram(data);
        return;
    }
    const int host = m_link ? m_link->hostBaud() : pcSpeed();
    countLine(true, data.size(), host);
    if (m_modem) {
        m_modem->fromHost(data);
        return;
    }
    // Only the first byte of each chunk is checked for a ping.
    if (!data.isEmpty() && std::uint8_t(data[0]) == 0x90)
        leftInPassthrough();
    // A mismatch drops the whole chunk; no byte reaches the transceiver.
    if (host != pcSpeed()) {
        // Two ends at different speeds read each other's bytes as noise.
        violation(QStringLiteral("%1 byte(s) lost: the program sends at %2 baud, the line runs at %3")
                      .arg(data.size())
                      .arg(host)
                      .arg(pcSpeed()));
        return;
    }
    for (char c : data)
        transceiverByte(std::uint8_t(c));
}

void Simulator::fromUsb(const QByteArray &bytes)
{
    // With m_tx None, these bytes pass straight through transceiverByte to the bus.
    for (char c : bytes)
        transceiverByte(std::uint8_t(c));
}

void Simulator::usbToProgram(const QByteArray &bytes)
{
    transcript(QStringLiteral("<-"), hexBytes(bytes));
    countLine(false, bytes.size(), 0);
    if (m_link)
        m_link->sendToHost(bytes);
}

void Simulator::toHost(const QByteArray &bytes)
{
    if (m_usb) {
        m_usb->fromNetwork(bytes);
        return;
    }
    const int host = m_link ? m_link->hostBaud() : pcSpeed();
    // A mismatch drops the whole reply and records a violation.
    if (host != pcSpeed()) {
        violation(QStringLiteral("%1 byte(s) to the program lost: the line runs at %2 baud, the program's port at %3")
                      .arg(bytes.size())
                      .arg(pcSpeed())
                      .arg(host));
        return;
    }
    transcript(QStringLiteral("<-"), hexBytes(bytes));
    countLine(false, bytes.size(), pcSpeed());
    if (m_link)
        m_link->sendToHost(bytes);
}

void Simulator::fromNetwork(const QByteArray &bytes)
{
    if (m_modem) {
        m_modem->fromNetwork(bytes);
        return;
    }
    // Only Command state holds replies back; in every other state they reach the program.
    if (m_tx == TransceiverState::Command) {
        event(QStringLiteral("network reply not passed on: the transceiver is not in passthrough (%1)")
                  .arg(hexBytes(bytes)));
        return;
    }
    toHost(bytes);
}

void Simulator::networkSend(const QByteArray &bytes, double delay, std::function<void()> after)
{
    post(delay, [this, bytes, after = std::move(after)] {
        // Only a whole frame that decodes to a message is described; every reply goes on
        // regardless, and `after` runs after delivery.
        if (bytes.size() == FrameSize)
            if (const Message m = messageOfFrame(reinterpret_cast<const std::uint8_t *>(bytes.constData()));
                m != NoMessage)
                transcript(QStringLiteral("<<"), describeMessage(m));
        fromNetwork(bytes);
        if (after)
            after();
    });
}

void Simulator::setNetworkBaud(int baud)
{
    // No event is recorded when the speed does not change.
    if (baud == m_networkBaud)
        return;
    m_networkBaud = baud;
    event(QStringLiteral("network now at %1 baud").arg(baud));
}

void Simulator::sessionEnded()
{
    setNetworkBaud(9600);
    silenceEnds(QStringLiteral("the download to 99 has ended"));
    // Left in passthrough, the transceiver now follows the network's speed, silent to the
    // handshake until its power is recycled.
    if (m_tx == TransceiverState::Pending || m_tx == TransceiverState::Passthrough) {
        m_tx = TransceiverState::Transparent;
        event(QStringLiteral("transceiver stays in passthrough at the network's speed"));
    }
}

// ---------------------------------------------------------------- the silenced network

// The live nodes take a download to 99 as begun when they hear the jump for 99 (the program's
// imitation of one) or a bootloader's mount, and as over when it ends: the node at 99 restarts,
// is cancelled or released, or nothing reaches it for ten seconds. Kept strictly
// (silentUntilDownloadEnds), only the end of a bootloader's download session (a restart or a
// cancel) counts.
constexpr double SilenceLapseSeconds = 10.0;

void Simulator::silenceBegins(const QString &why)
{
    // A repeated start refreshes the time of the last message to 99 without logging again.
    m_last99 = clock();
    if (m_silenced)
        return;
    m_silenced = true;
    event(QStringLiteral("live nodes keep quiet: %1").arg(why));
    checkSilence();
}

void Simulator::silenceEnds(const QString &why)
{
    if (!m_silenced)
        return;
    m_silenced = false;
    event(QStringLiteral("live nodes speak again: %1").arg(why));
}

void Simulator::heardBy99()
{
    m_last99 = clock();
}

void Simulator::checkSilence()
{
    // Strict scenarios never lapse. `m_silenceCheckDue` keeps at most one check pending at a time.
    if (!m_silenced || m_scenario.silentUntilDownloadEnds || m_silenceCheckDue)
        return;
    // Example: last heard at 3 s and checked at 5 s, so the next check runs 8 s later, at 13 s. If
    // heardBy99 has moved m_last99 by then, the check reschedules for the remainder.
    const double quiet = clock() - m_last99;
    // The small tolerance lets a check posted exactly ten seconds on count as a lapse despite
    // rounding.
    if (quiet >= SilenceLapseSeconds - 1e-6) {
        silenceEnds(QStringLiteral("nothing was sent to 99 for %1 s").arg(SilenceLapseSeconds));
        return;
    }
    m_silenceCheckDue = true;
    post(SilenceLapseSeconds - quiet, [this] {
        m_silenceCheckDue = false;
        checkSilence();
    });
}

void Simulator::bootloaderMountChanged(bool mounted)
{
    if (mounted)
        silenceBegins(QStringLiteral("a bootloader is mounted"));
    else if (!m_scenario.silentUntilDownloadEnds && !bootloaderMounted())
        silenceEnds(QStringLiteral("the node at 99 was released"));
}

// ---------------------------------------------------------------- Serial Transceiver

void Simulator::transceiverByte(std::uint8_t b)
{
    // In Command every byte is a handshake. In Pending only 0xA5 at a frame boundary is; any other
    // byte, including 0xA5 inside a frame, passes on as data.
    switch (m_tx) {
    case TransceiverState::Command: handshake(b); return;
    case TransceiverState::Pending:
        // The request to raise the speed comes between two frames, never inside one.
        if (b == 0xA5 && m_txAtBoundary) {
            handshake(b);
            return;
        }
        break;
    default: break;
    }
    // The window slides by one byte. When its last bytes form a message, that byte ends a frame,
    // and the window is refilled so no byte of that frame is counted again.
    std::copy(m_txWindow.begin() + 1, m_txWindow.end(), m_txWindow.begin());
    m_txWindow.back() = b;
    m_txAtBoundary = messageOfFrame(m_txWindow.data()) != NoMessage;
    if (m_txAtBoundary)
        m_txWindow.fill(0xFF);
    toBus(b);
}

void Simulator::transceiverSend(const QByteArray &bytes, std::uint8_t request, std::function<void()> after)
{
    // Faults match handshake answers by the request byte. Actions other than Drop, Corrupt, Delay
    // and Busy are only recorded.
    const FaultSpec *f = takeFault([&](const FaultSpec &x) { return x.handshake == request; });
    QByteArray out = bytes;
    double delay = m_scenario.replyDelay;
    if (f) {
        record(QStringLiteral("transceiver"), QStringLiteral("fault: %1 on the answer to 0x%2")
                                                  .arg(faultActionName(f->action))
                                                  .arg(request, 2, 16, QLatin1Char('0')));
        // A dropped answer means the transceiver did not take the byte: it stays as it was.
        if (f->action == FaultAction::Drop)
            return;
        if (f->action == FaultAction::Corrupt)
            out[0] = char(out[0] ^ 0x5A);
        if (f->action == FaultAction::Delay || f->action == FaultAction::Busy)
            delay += f->seconds;
    }
    // `after` runs only once the answer has been delivered, so the answer still leaves at the old
    // speed.
    post(delay, [this, out, after = std::move(after)] {
        toHost(out);
        if (after)
            after();
    });
}

void Simulator::handshake(std::uint8_t b)
{
    // Every byte is kept in `m_handshake`, including ignored ones.
    m_handshake.append(char(b));
    const TransceiverSpec &t = m_scenario.transceiver;
    const bool refuses = t.mode == TransceiverMode::RefusesPassthrough;
    auto log = [&](const char *what) {
        record(QStringLiteral("transceiver"),
               QStringLiteral("0x%1 %2").arg(b, 2, 16, QLatin1Char('0')).arg(QLatin1String(what)));
    };
    switch (b) {
    case 0x90:
        log("ping");
        transceiverSend(QByteArray(1, char(0x80)), b);
        return;
    case 0x96:
        log("version query");
        transceiverSend(bytesOf({t.versionMajor, t.versionMinor}), b);
        return;
    case 0x98:
        log("date query");
        transceiverSend(bytesOf({t.month, t.day, t.year}), b);
        return;
    case 0xA5:
        // A second 0xA5, accepted by transceiverByte only at a frame boundary in Pending,
        // completes the rise to 57600.
        if (m_tx == TransceiverState::Pending) {
            log("raise the speed to 57600");
            // The answer goes out at 9,600; the confirmation follows at the new speed.
            transceiverSend(QByteArray(1, char(0xA7)), b, [this] {
                m_tx = TransceiverState::Passthrough;
                m_txSpeed = 57600;
                m_txAtBoundary = false;
                event(QStringLiteral("transceiver now at 57600 baud"));
                if (m_scenario.transceiver.confirmAtNewSpeed)
                    post(0.05, [this] { toHost(QByteArray(1, char(0x80))); });
            });
            return;
        }
        log("passthrough request (57600)");
        // A refusing transceiver, or one that cannot reach 57600, gives no answer at all.
        if (refuses || t.maxBaudCode < 2)
            return;
        transceiverSend(QByteArray(1, char(0xA7)), b, [this] {
            m_tx = TransceiverState::Pending;
            // Set to true so that the 0xA5 following at once is accepted as a handshake.
            m_txAtBoundary = true;
            event(QStringLiteral("transceiver in %1").arg(QLatin1String(stateName(m_tx))));
        });
        return;
    case 0x9E:
        log("passthrough request (9600)");
        if (refuses)
            return;
        transceiverSend(QByteArray(1, char(0x8A)), b, [this] {
            // 0x9E goes straight to passthrough without the Pending step.
            m_tx = TransceiverState::Passthrough;
            m_txSpeed = 9600;
            event(QStringLiteral("transceiver in passthrough at 9600 baud"));
        });
        return;
    default: log("ignored (not a handshake byte)"); return;
    }
}

// ---------------------------------------------------------------- the network

void Simulator::toBus(std::uint8_t b)
{
    // Each bootloader in byte mode gets the byte. While any node is in byte mode, no frames are
    // built.
    bool byteMode = false;
    for (const auto &n : m_nodes)
        if (n->st.mode == NodeMode::Bootloader && n->st.byteMode) {
            byteMode = true;
            n->onByte(b);
        }
    if (byteMode) {
        m_busHadByteMode = true;
        heardBy99();
        return;
    }
    if (m_busHadByteMode) {
        // Bytes left from before byte mode must not join the first frame after it.
        m_busWindow.fill(0xFF);
        m_busHadByteMode = false;
    }
    std::copy(m_busWindow.begin() + 1, m_busWindow.end(), m_busWindow.begin());
    m_busWindow.back() = b;
    const Message msg = messageOfFrame(m_busWindow.data());
    if (msg == NoMessage)
        return;
    m_busWindow.fill(0xFF);
    busMessage(msg);
}

void Simulator::busMessage(Message msg)
{
    m_messages.push_back(msg);
    record(QStringLiteral("network"), describeMessage(msg));
    // The jump for 99 is how a download to an invalidated node begins: the live nodes fall
    // silent so that the bootloader can be heard.
    const MessageView view = messageView(msg);
    // While a bootloader is mounted or in session, every message counts as heard by 99 and keeps
    // the silence from lapsing.
    if (view.data == net::Bootloader || bootloaderMounted() || bootloaderInSession())
        heardBy99();
    if (view.number == net::Jump && view.data == net::Bootloader)
        silenceBegins(QStringLiteral("a download to 99 begins"));
    // A node that changes state (a jump, a release) must not change who hears this message.
    std::vector<Node *> listeners;
    for (const auto &n : m_nodes)
        listeners.push_back(n.get());
    for (Node *n : listeners)
        n->onMessage(msg);
}

// ---------------------------------------------------------------- inspection

std::vector<RegionConfig> Simulator::regionConfig() const
{
    std::vector<RegionConfig> all;
    for (const auto &n : m_nodes)
        all.insert(all.end(), n->st.regions.begin(), n->st.regions.end());
    return all;
}

QByteArray Simulator::image(const QString &key) const
{
    // The first node holding the key wins; an unknown key gives an empty array.
    for (const auto &n : m_nodes) {
        const auto it = n->st.images.find(key);
        if (it != n->st.images.end())
            return it->second;
    }
    return {};
}

QJsonObject Simulator::summary() const
{
    QJsonArray commands;
    for (const SimEvent &e : m_commands)
        commands.append(QJsonObject{{"time", e.time}, {"source", e.source}, {"text", e.text}});
    QJsonArray nodes;
    for (const auto &n : m_nodes) {
        const NodeState &s = n->st;
        QJsonArray regions;
        for (const RegionConfig &r : s.regions) {
            QJsonArray params;
            for (int p : r.params)
                params.append(p);
            QJsonObject o{{"key", r.key()}, {"size", qint64(r.size())}, {"params", params}};
            if (r.byAddress)
                o["address"] = qint64(r.address);
            else {
                o["phase"] = r.phase;
                o["region"] = r.region;
            }
            regions.append(o);
        }
        QJsonArray images;
        // Images are summarised by length and SHA-256 rather than their contents.
        for (const auto &[key, data] : s.images)
            images.append(QJsonObject{
                {"region", key},
                {"length", qint64(data.size())},
                {"sha256", QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex())}});
        QJsonObject parameters;
        for (const auto &[address, value] : s.parameters)
            parameters[QString::number(address)] = value;
        static const char *modes[] = {"live", "jumping", "bootloader", "restarting"};
        QJsonObject o{{"number", s.number},
                      {"type", s.spec.nodeType},
                      {"mode", QLatin1String(modes[int(s.mode)])},
                      {"osValid", s.osValid},
                      {"invalidated", s.invalidated},
                      {"downloads", s.downloads},
                      {"regions", regions},
                      {"images", images},
                      {"parameters", parameters}};
        // A negative first element leaves "clock" out of the node's entry.
        if (s.clock[0] >= 0) {
            QJsonArray clock;
            for (int c : s.clock)
                clock.append(c);
            o["clock"] = clock;
        }
        // A negative count leaves "startupReset" out.
        if (s.startupResetCount >= 0)
            o["startupReset"] = QJsonObject{{"address", s.startupResetAddress}, {"count", s.startupResetCount}};
        nodes.append(o);
    }
    QJsonArray naks;
    for (const NakRecord &k : m_naks)
        naks.append(QJsonObject{{"node", k.node},
                                {"region", k.region},
                                {"frame", k.frameInRegion},
                                {"sequence", k.sequence},
                                {"cause", k.checksumWrong ? "checksum" : "fault"}});
    const auto byBaud = [](const std::map<int, qint64> &bytes) {
        QJsonObject o;
        for (const auto &[baud, count] : bytes)
            o[QString::number(baud)] = count;
        return o;
    };
    const QJsonObject line{{"fromProgram", byBaud(m_line.fromProgram)},
                           {"toProgram", byBaud(m_line.toProgram)},
                           {"turnarounds", m_line.turnarounds},
                           {"wireSeconds", m_line.wireSeconds()}};
    QJsonObject o{{"scenario", m_scenario.name},
                  {"transceiver", QLatin1String(stateName(m_tx))},
                  {"commands", commands},
                  {"nodes", nodes},
                  {"naks", naks},
                  {"line", line},
                  {"violations", QJsonArray::fromStringList(m_violations)}};
    if (m_usb)
        o["usb"] = m_usb->summary();
    return o;
}

} // namespace orbix::sim
