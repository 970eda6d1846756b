// The bootloader in byte mode: the frame dialogue.
#include "orbixsim/FrameDialogue.h"

#include "orbixsim/SimNode.h"

namespace orbix::sim {

using namespace dialogue;

// A first-generation bootloader (without region configuration) is not ready for frame 0 at once
// after its answer to the baud-rate request: what comes within this time is lost. (The program
// waits it out before frame 0.)
constexpr double FirstGenerationSettleSeconds = 0.3;

void FrameDialogue::begin()
{
    // Resets only the per-download state. m_generation is not reset, so a quiet-time check still
    // pending from before sees the count change and does nothing.
    m_begunAt = m_node.sim.clock();
    m_openRegion = -1;
    m_nextRegion = 0;
    m_sequence = 0;
    m_lastFrameByte = -1;
    m_frameWraps = 0;
    m_plainRegions = 0;
    m_phaseOneWritten = false;
    m_step = Step::Idle;
    m_node.record(QStringLiteral("byte mode: frame dialogue begins"));
    // Without a protocol revision the program starts the first region with its offset byte.
    if (!m_node.regionMode() || m_node.spec().protocolRevision == 0) {
        beginRegion();
        m_step = Step::Offset;
    }
}

void FrameDialogue::onByte(std::uint8_t b)
{
    // Bumped even for a byte that is then lost or ignored, so any byte cancels a pending
    // end-of-download check in endRegion().
    ++m_generation;
    // Only without regions, and only before any frame has been accepted. The 1e-6 keeps a byte
    // that arrives exactly 0.3 s after byte mode began from being lost through floating-point
    // error. For example, a byte at 0.25 s is lost and gets no answer.
    if (!m_node.regionMode() && m_sequence == 0 &&
        m_node.sim.clock() - m_begunAt < FirstGenerationSettleSeconds - 1e-6) {
        m_node.violation(QStringLiteral("byte %1 lost: a first-generation bootloader is not ready for frame 0 "
                                        "within %2 s of its baud-rate answer")
                             .arg(b)
                             .arg(FirstGenerationSettleSeconds));
        return;
    }
    switch (m_step) {
    case Step::Idle: betweenFrames(b); return;
    case Step::Offset: offsetByte(b); return;
    case Step::Data: dataByte(b); return;
    case Step::Checksum: checksumByte(b); return;
    case Step::Busy: return; // prompts while busy are answered when the work is done
    case Step::Finished:
        // Once finished, each further end prompt (135) gets the final 108 again; any other byte is
        // ignored.
        if (b == EndRegion)
            sendByte(Finished);
        return;
    }
}

void FrameDialogue::betweenFrames(std::uint8_t b)
{
    switch (b) {
    case NewRegion: newRegion(); return;
    case FrameRequest: frameRequest(); return;
    case EndRegion: endRegion(); return;
    default: m_node.violation(QStringLiteral("unexpected byte %1 between frames").arg(b)); return;
    }
}

void FrameDialogue::newRegion()
{
    // The violation is only recorded; the new region is still opened.
    if (m_openRegion != -1)
        m_node.violation(QStringLiteral("new region before the end of region %1").arg(openRegionKey()));
    m_node.record(QStringLiteral("99: prepare for a new region"));
    beginRegion();
    // The ready answer is repeated readyRepeats times, 2 ms apart: with 3 repeats at 0, 0.002 and
    // 0.004 s on top of the reply delay.
    for (int i = 0; i < m_node.spec().readyRepeats; ++i)
        sendByte(Ready, 0.002 * i);
}

void FrameDialogue::frameRequest()
{
    // A frame request with no 99 before it opens the next region implicitly.
    if (m_openRegion == -1)
        beginRegion();
    m_step = Step::Offset;
    NodeState &st = m_node.st;
    // The region is full once its image holds at least the configured size. For example, a
    // 512-byte region after two 256-byte frames refuses a third request. The step still moves to
    // Offset either way.
    const bool full = m_node.regionMode() && m_openRegion >= 0 &&
                      quint32(st.images[openRegionKey()].size()) >= st.regions[std::size_t(m_openRegion)].size();
    if (full) {
        m_node.violation(QStringLiteral("frame request after region %1 was complete").arg(openRegionKey()));
        sendByte(FrameCountError);
    } else {
        sendByte(FrameAccepted);
    }
}

void FrameDialogue::offsetByte(std::uint8_t b)
{
    if (m_node.regionMode()) {
        // The byte is the frame length minus one: 0 means 1 byte and 255 means 256 bytes.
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
    m_step = Step::Data;
    sendByte(OffsetAccepted);
}

void FrameDialogue::dataByte(std::uint8_t b)
{
    m_frame.append(char(b));
    // After exactly frameLength bytes the node answers 145 and expects the checksum byte.
    if (m_frame.size() >= m_frameLength) {
        m_step = Step::Checksum;
        sendByte(DataReceived);
    }
}

void FrameDialogue::checksumByte(std::uint8_t b)
{
    // The checksum is the 8-bit sum of the frame's bytes, wrapping at 256: 0x80 and 0x90 give
    // 0x10.
    std::uint8_t sum = 0;
    for (char c : m_frame)
        sum = std::uint8_t(sum + std::uint8_t(c));
    m_step = Step::Idle;
    const bool checksumWrong = sum != b;
    const int sequence = m_sequence;
    // The fault refusal is looked for only when the checksum is right. Because the sequence is not
    // advanced on a refusal, a fault for frame N keeps matching each resend of N until its count
    // is used up.
    const FaultSpec *nak = checksumWrong ? nullptr : m_node.sim.takeFault([&](const FaultSpec &x) {
        return x.action == FaultAction::Nak && x.replyByte == ChecksumOk && m_node.isTarget(x) &&
               (x.frame < 0 || x.frame == sequence);
    });
    if (checksumWrong || nak) {
        m_node.sim.addNak({m_node.st.number, openRegionKey(), m_frameInRegion, m_sequence, checksumWrong});
        m_node.record(QStringLiteral("frame %1 of region %2 refused (%3)")
                          .arg(m_frameInRegion)
                          .arg(openRegionKey(), checksumWrong ? QStringLiteral("checksum") : QStringLiteral("fault")));
        sendByte(SendAgain);
        return;
    }
    storeFrame();
    sendByte(ChecksumOk);
}

QString FrameDialogue::writeBlock(quint32 offset, const QByteArray &data)
{
    if (m_openRegion == -1)
        return QStringLiteral("a region block with no region open");
    NodeState &st = m_node.st;
    QByteArray &image = st.images[openRegionKey()];
    // The block before sent again (its reply was lost) replaces itself.
    if (m_lastBlockOffset >= 0 && offset == quint32(m_lastBlockOffset) && offset < quint32(image.size()))
        image.truncate(qsizetype(offset));
    // Otherwise each block must continue exactly where the image ends.
    if (offset != quint32(image.size()))
        return QStringLiteral("a block at offset %1 of region %2, which holds %3 bytes")
            .arg(offset)
            .arg(openRegionKey())
            .arg(image.size());
    // The size limit applies only with a configuration and a real region; in region mode
    // m_openRegion -2 skips it.
    if (m_node.regionMode() && m_openRegion >= 0 &&
        offset + quint32(data.size()) > st.regions[std::size_t(m_openRegion)].size())
        return QStringLiteral("a block of %1 bytes at offset %2 past the end of region %3")
            .arg(data.size())
            .arg(offset)
            .arg(openRegionKey());
    image.append(data);
    m_lastBlockOffset = qint64(offset);
    ++m_generation;
    return {};
}

void FrameDialogue::endRegion()
{
    NodeState &st = m_node.st;
    if (m_openRegion == -1) {
        // A repeated end (the program prompts again while it waits): answer it again.
        sendByte(EndAcknowledged);
        return;
    }
    const QString key = openRegionKey();
    m_node.record(QStringLiteral("region %1 ends, %2 bytes").arg(key).arg(st.images[key].size()));
    // An incomplete region is only recorded, not treated as a violation.
    if (m_node.regionMode() && m_openRegion >= 0 &&
        quint32(st.images[key].size()) < st.regions[std::size_t(m_openRegion)].size())
        m_node.record(QStringLiteral("region %1 ended incomplete").arg(key));
    // Closed before the acknowledgement, so later end prompts for it take the repeated-end path.
    m_openRegion = -1;
    auto afterAck = [this] {
        const NodeState &st = m_node.st;
        // m_nextRegion is already past the closed region; the download ends once no later region
        // has data.
        if (m_node.regionMode()) {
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
        m_node.sim.post(m_node.sim.scenario().endQuietSeconds, [this, generation] {
            if (generation == m_generation && m_node.st.byteMode && m_step == Step::Idle)
                finish();
        });
    };
    // afterAck runs only after the acknowledgement goes out, whether straight away or after the
    // busy bytes.
    if (st.spec.regionBusySeconds > 0)
        busyThen(st.spec.regionBusySeconds, EndAcknowledged, afterAck);
    else
        sendByte(EndAcknowledged, 0.0, afterAck);
}

void FrameDialogue::finish()
{
    // Set before the answer, so end prompts that come during the final busy time are answered with
    // 108.
    m_step = Step::Finished;
    m_node.record(QStringLiteral("download complete; programming"));
    auto done = [this] {
        // The node restarts 0.2 s after the final answer.
        m_node.sim.post(0.2, [this] {
            // A region download makes the OS valid only when the OS phase was sent.
            m_node.restartAfterDownload(!m_node.regionMode() || m_phaseOneWritten);
        });
    };
    const double busy = m_node.spec().finalBusySeconds;
    if (busy > 0)
        busyThen(busy, Finished, done);
    else
        sendByte(Finished, 0.0, done);
}

// ---------------------------------------------------------------- regions and their images

QString FrameDialogue::openRegionKey() const
{
    // Without a configuration the node only knows the order: the n-th region of the download.
    if (!m_node.regionMode())
        return QStringLiteral("frames.%1").arg(m_plainRegions);
    // Without a configuration the key is "frames.N", where N counts the regions begun in this
    // download; the first is "frames.1" because beginRegion() counts before it uses the key.
    if (m_openRegion >= 0)
        return m_node.st.regions[std::size_t(m_openRegion)].key();
    // Reached for m_openRegion -2 (data beyond the configuration), and also for -1 in region mode.
    return QStringLiteral("extra");
}

void FrameDialogue::beginRegion()
{
    NodeState &st = m_node.st;
    m_frameInRegion = 0;
    // Without a configuration index 0 only marks a region as open; it is never used to look up
    // st.regions.
    if (!m_node.regionMode()) {
        // Each region's frames are numbered from 0 again.
        m_openRegion = 0;
        ++m_plainRegions;
        m_lastFrameByte = -1;
        m_frameWraps = 0;
        st.images[openRegionKey()].clear();
        m_node.record(QStringLiteral("region %1 begins").arg(openRegionKey()));
        return;
    }
    // Regions without data get no frames: the next region with a size is the one that comes.
    int i = m_nextRegion;
    // For example, with region sizes [0, 4096, 0, 1024] and m_nextRegion 0, region 1 opens; the
    // next call skips region 2 and opens region 3.
    while (i < int(st.regions.size()) && st.regions[std::size_t(i)].size() == 0)
        ++i;
    if (i >= int(st.regions.size())) {
        m_node.violation(QStringLiteral("data for a region beyond the configuration"));
        // Data beyond the configuration is still kept, under the key "extra".
        m_openRegion = -2;
    } else {
        m_openRegion = i;
        m_nextRegion = i + 1;
    }
    st.images[openRegionKey()].clear();
    // Cleared so a first block of the new region is not mistaken for a resend of the last block of
    // the region before.
    m_lastBlockOffset = -1;
    m_node.record(QStringLiteral("region %1 begins").arg(openRegionKey()));
}

void FrameDialogue::storeFrame()
{
    NodeState &st = m_node.st;
    QByteArray &image = st.images[openRegionKey()];
    if (m_node.regionMode()) {
        // With a configuration, frames are appended in the order they arrive; the offset byte
        // gives only the length.
        image.append(m_frame);
        if (m_openRegion >= 0) {
            const RegionConfig &r = st.regions[std::size_t(m_openRegion)];
            // A phase-1 region that is not addressed by address marks the OS phase as sent;
            // finish() uses this to decide whether the OS becomes valid.
            if (!r.byAddress && r.phase == 1)
                m_phaseOneWritten = true;
            if (quint32(image.size()) > r.size())
                m_node.violation(QStringLiteral("region %1 received %2 bytes, configured for %3")
                                     .arg(r.key())
                                     .arg(image.size())
                                     .arg(r.size()));
        }
    } else {
        // Without regions each frame goes at its number times 256, and any gap is filled with
        // 0xFF. For example, if frame 2 comes first, the image grows to 768 bytes and bytes 512 to
        // 767 are replaced.
        const qsizetype at = qsizetype(m_frameNumber) * 256;
        if (image.size() < at + m_frame.size())
            image.resize(at + m_frame.size(), char(0xFF));
        image.replace(at, m_frame.size(), m_frame);
    }
    ++m_frameInRegion;
    ++m_sequence;
}

// ---------------------------------------------------------------- answers

void FrameDialogue::sendByte(std::uint8_t b, double extraDelay, std::function<void()> after)
{
    const int sequence = m_sequence;
    // A fault matches on the answer byte and the frame sequence; Nak faults are left to
    // checksumByte().
    const FaultSpec *f = m_node.sim.takeFault([&](const FaultSpec &x) {
        return x.replyByte == b && x.action != FaultAction::Nak && m_node.isTarget(x) &&
               (x.frame < 0 || x.frame == sequence);
    });
    double delay = m_node.sim.replyDelay() + extraDelay;
    if (f) {
        m_node.record(QStringLiteral("fault: %1 on reply %2").arg(faultActionName(f->action)).arg(b));
        switch (f->action) {
        case FaultAction::Drop:
            // A dropped answer still runs `after`, so the dialogue goes on as if the answer had
            // been sent.
            if (after)
                after();
            return;
        case FaultAction::Corrupt: b = 0xEE; break;
        case FaultAction::Busy: busyThen(f->seconds, b, std::move(after)); return;
        case FaultAction::Delay: delay += f->seconds; break;
        default: break;
        }
    }
    m_node.sim.networkSend(QByteArray(1, char(b)), delay, std::move(after));
}

void FrameDialogue::busyThen(double seconds, std::uint8_t b, std::function<void()> after)
{
    // The step from before the busy time is restored afterwards. In finish() that step is already
    // Finished.
    const Step before = m_step;
    m_step = Step::Busy;
    double t = 0.0;
    // A do-while, so at least one 107 goes out even for zero seconds. Two seconds send four: at 0,
    // 0.5, 1.0 and 1.5.
    do {
        m_node.sim.networkSend(QByteArray(1, char(Busy)), m_node.sim.replyDelay() + t);
        t += 0.5;
    } while (t < seconds);
    m_node.sim.post(seconds, [this, b, before, after = std::move(after)]() mutable {
        // The step is restored only if nothing changed it during the busy time, for example
        // stop().
        if (m_step == Step::Busy)
            m_step = before;
        m_node.sim.networkSend(QByteArray(1, char(b)), m_node.sim.replyDelay(), std::move(after));
    });
}

} // namespace orbix::sim
