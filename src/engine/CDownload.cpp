/*
 * Sends the selected phases of a phase table to a node's bootloader and reports how the transfer
 * ended. DownloadNode wraps run, a state machine: each phase opens its source, each region is
 * announced, then each frame goes as a request, an offset byte, its data and a checksum, until
 * FindNextFrame finds no more; block mode sends whole blocks through the direct-USB controller
 * instead. Transfer carries the cursor, the counters and the source snapshot through the steps,
 * and waitReady is the shared wait for bootloader replies. Unanswered checksums or a missing
 * finish reply end with a warning, not an error.
 */
#include "engine/CDownload.h"

#include "comms/ITransceiver.h"
#include "comms/ORBXComms.h"
#include "comms/OrbixMessage.h"
#include "engine/CancelState.h"
#include "engine/DownloadPreChecks.h"
#include "engine/EngineWaits.h"
#include "engine/StepReport.h"
#include "engine/TransferErrors.h"
#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"
#include "transports/IDirectUSBController.h"

#include "buildconfig.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>

namespace orbix {

using namespace framebyte;

namespace {

constexpr const char *Class = "CDownload";

// Each value names the next step of run's loop; the step handlers return or lead to the next one,
// and Done ends the loop.
enum State : int {
    Done = 0,
    OpenPhaseFile = 1,
    StartRegion = 2,
    RequestFrame = 3,
    OffsetByte = 4,
    FrameData = 5,
    Checksum = 6,
    NextFrame = 7,
};

// Prompt and listen times of the wait for the bootloader (seconds).
constexpr float FirstListen = 0.0f;
// After the first silent try, the listen before each prompt grows from nothing to this.
constexpr float QuietListen = 1.5f;
constexpr float PromptWait = 0.75f;
// After a Busy reply, the prompt's own wait grows from PromptWait to this.
constexpr float BusyPromptWait = 2.0f;
// Waits of the frame dialogue (seconds).
constexpr float ReadyDrainListen = 0.1f;
constexpr float ReplyWait = 2.0f;
constexpr float DataAckWait = 5.0f;
// Over a modem the acknowledgement of a frame's data gets three times as long.
constexpr float ModemDataAckWait = 15.0f;
// Spent twice before frame 0 of a file-offset region: once listening, once pausing.
constexpr float FirstQuillonDelay = 0.3f;

QString num(qint64 n)
{
    return QString::number(n);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Frames of 256 bytes needed for size bytes, rounded up: 0 gives 0, 256 gives 1, 257 gives 2; the
// 64-bit sum keeps a size near 2^32 from wrapping.
int framesOf(std::uint32_t size)
{
    return int((qint64(size) + 255) / 256);
}

} // namespace

// The cursor and the counters of one transfer.
struct CDownload::Transfer {
    // Holds references only; it lives inside one DownloadNode call, as comms and params do.
    Transfer(ORBXComms &c, const DownloadParams &p) : comms(c), params(p) {}

    ORBXComms &comms;
    const DownloadParams &params;
    // Bytes handed to SendByteStream at a time; run sets it from BufferSizeCode.
    int chunk = 1;
    int blockSize = CDownload::FrameBytes;

    // phase indexes phases from 0, region counts from 1 (currentRegion subtracts one), frame is
    // the frame number within the region.
    int phase = 0;
    int region = 1;
    int frame = 0;
    // Frames the current send covers: 1 for a frame, the block's frame count in block mode;
    // nextFrame advances the cursor by it.
    int step = 0;
    int sends = 0; // sends of the current frame (or block)
    bool firstRegion = true;
    int frameLength = 0;
    // The 8-bit sum of the frame's bytes, made by sendFrameData and sent by sendChecksum.
    std::uint8_t checksum = 0;
    std::uint32_t blockOffset = 0; // block mode: byte offset of the next block within the region
    QStringList unconfirmed;       // positions of the frames whose checksum got no answer

    int regionDone = 0, regionTotal = 0;
    int totalDone = 0, total = 0;

    // Opened per phase to confirm access; the bytes sent come from source.
    QFile file;
    // Every phase's source file as it was when the transfer began: a file rewritten meanwhile
    // must not reach the node half old, half new.
    std::map<QString, QByteArray> sources;
    QByteArray source; // the current phase's

    const DownloadPhase &currentPhase(const PhaseTable &table) const { return table.phases[std::size_t(phase)]; }
    const CDownloadRegion &currentRegion(const PhaseTable &table) const
    {
        return currentPhase(table).regions[std::size_t(region - 1)];
    }
    // Gives, e.g., "1.2.37" for phase 1, region 2, frame 37, for log lines and errors.
    QString position() const { return num(phase) + QLatin1Char('.') + num(region) + QLatin1Char('.') + num(frame); }
};

CDownload::CDownload(const PhaseTable &phases, IReportSink &events, IUserPrompts &prompts)
    : m_phases(phases), m_events(events), m_prompts(prompts)
{
}

CDownload::~CDownload() = default;

void CDownload::raise(std::uint32_t number, const char *description)
{
    raiseCommsError(number, QString::fromLatin1(description), errorSource(Class, "DownloadNode"));
}

// ---------------------------------------------------------------- waiting for the bootloader

int CDownload::WaitForBootloaderReady(ORBXComms &comms, int prompt, int attempts, bool verbose)
{
    // Keeps only the reply; the leftLine flag serves callers inside this class.
    return waitReady(comms, prompt, attempts, verbose).reply;
}

// Listens, then prompts when nothing came, until a reply ends the wait or attempts silent tries
// are used up; prompt -1 only listens. Busy, and Finished while prompting, keep it going without
// using attempts, up to BusyLimitSeconds from the first such reply. Returns the last reply (NoMsg
// when nothing decisive came) and whether it left a message line.
CDownload::ReadyWait CDownload::waitReady(ORBXComms &comms, int prompt, int attempts, bool verbose)
{
    // E.g. EndRegion gives "finish the current region", FrameRequest "prepare for the next frame",
    // any other prompt "prepare for the next step".
    const QString what = (prompt == -1 || prompt == EndRegion) ? QStringLiteral("finish the current")
                                                               : QStringLiteral("prepare for the next");
    const QString unit = (prompt == -1 || prompt == NewRegion || prompt == EndRegion) ? QStringLiteral("region")
                         : prompt == FrameRequest                                     ? QStringLiteral("frame")
                                                                                      : QStringLiteral("step");
    const QString words = what + QLatin1Char(' ') + unit;

    Host &host = comms.host();
    const double started = host.steadySeconds();
    ReadyWait result;
    int reply = NoMsg;
    // The first listen only takes what is already waiting before the prompt goes out.
    float listen = FirstListen;
    float promptWait = PromptWait;
    int used = 0;
    bool busy = false;
    bool busyShown = false;
    bool keptWaiting = false;
    bool gaveUp = false;
    float keptWaitingSince = 0.0f;

    for (;;) {
        // Only a try that heard nothing uses up an attempt: a busy node stretches the wait.
        if (reply == NoMsg) {
            if (used >= attempts)
                break;
            ++used;
        }
        reply = enginewait::ListenAny(comms, listen);
        if (reply == NoMsg && prompt != -1)
            reply = enginewait::SendAndListenAny(comms, prompt, promptWait);

        if (verbose) {
            if (reply == Busy && !busyShown) {
                m_events.addMessage(QStringLiteral("Waiting for node to program memory..."));
                busyShown = true;
                result.leftLine = true;
            }
            const auto ms = std::llround((host.steadySeconds() - started) * 1000.0);
            m_events.addLog(QStringLiteral("Waiting to ") + words + QStringLiteral(".  Reply from bootloader: ") +
                            num(reply) + QStringLiteral("; Elapsed time: ") + num(ms) + QStringLiteral(" ms"));
        }

        if (reply == NoMsg) {
            listen = QuietListen;
            // Shown at most once, when the first counted try hears nothing.
            if (verbose && used == 1) {
                m_events.addMessage(QStringLiteral("Waiting for node to ") + words + QStringLiteral("..."));
                result.leftLine = true;
            }
            continue;
        }
        // With prompt -1 the wait is for Finished itself, so Finished ends it there; any reply
        // other than Busy or that Finished ends the wait and is returned.
        const bool keepWaiting = reply == Busy || (reply == Finished && prompt != -1);
        if (!keepWaiting)
            break;
        if (reply == Busy) {
            busy = true;
            listen = QuietListen;
            promptWait = BusyPromptWait;
        }
        // The busy limit counts from the first reply that kept the wait going, not from the start
        // of the wait.
        const float now = host.now();
        if (!keptWaiting) {
            keptWaiting = true;
            keptWaitingSince = now;
        } else if (elapsedSince(keptWaitingSince, now) > BusyLimitSeconds) {
            // Waiting for ever would leave the user no way out but to kill the program.
            m_events.addLog(QStringLiteral("!Warning: Node has reported busy for more than %1 seconds; treating it "
                                           "as not responding.")
                                .arg(int(BusyLimitSeconds)));
            // Callers then treat the node as silent.
            reply = NoMsg;
            gaveUp = true;
            break;
        }
    }

    if (verbose) {
        if (reply == NoMsg)
            m_events.addLog(QStringLiteral("No response indicating bootloader is ready to ") + words +
                            QStringLiteral("."));
        // "...OK" only when the node did finish programming; a node cut off by the busy limit
        // keeps its "Waiting for node to program memory..." line.
        if (busy && !gaveUp) {
            // Replaces the earlier "Waiting for node to program memory..." line.
            m_events.removeMessage();
            m_events.addMessage(QStringLiteral("Waiting for node to program memory...OK"));
            result.leftLine = true;
        }
    }
    result.reply = reply;
    return result;
}

// ---------------------------------------------------------------- the transfer

TransferOutcome CDownload::DownloadNode(ORBXComms &comms, const DownloadParams &params)
{
    // Results of an earlier call must not survive into this one.
    m_unconfirmed.clear();
    m_warning.clear();
    Transfer t(comms, params);
    try {
        return run(t);
    } catch (const CommsError &e) {
        t.file.close();
        // A lost or refused port gets only a message line; other errors are logged with the
        // position where they struck. All but the transfer's own errors are raised again as coming
        // from DownloadNode.
        if (err::IsCommunicationError(e.number())) {
            const bool remoteDenied = comms.TargetPort() == TransportRemote && e.number() == err::PortNoTransmitRight;
            m_events.addMessage(remoteDenied
                                    ? QStringLiteral("Remote User has denied network access!  Download aborted.")
                                    : QString::fromLatin1(runtext::PortLost));
        } else {
            m_events.addLog(QStringLiteral("!Error: An unhandled error has occured at region ") + t.position() +
                            QStringLiteral(": ") + e.description() + QStringLiteral(" (Error #") +
                            HexNumber(e.number()) + QStringLiteral(")"));
            // The transfer's own failures already carry this routine's source.
            if (err::IsTransferError(e.number()))
                throw;
        }
        raiseCommsError(e.reraisedFrom(errorSource(Class, "DownloadNode")));
    }
}

TransferOutcome CDownload::run(Transfer &t)
{
    LogStepBanner(m_events, QStringLiteral("Download Node"));

    // Clamped to 0..15, the code sets chunk to 2^code bytes (3 gives 8) and the block size to code
    // × 512 rounded down to whole FrameBytes, never below FrameBytes.
    const int code = std::clamp(int(t.params.BufferSizeCode), 0, 15);
    t.chunk = 1 << code;
    t.blockSize = std::max(FrameBytes, code * 512 / FrameBytes * FrameBytes);

    t.phase = 0;
    t.region = 1;
    t.frame = 0;
    // A step of 0 puts the cursor on the first frame to send; false means nothing selected has
    // data.
    if (!FindNextFrame(m_phases, t.phase, t.region, t.frame, 0)) {
        m_events.addLog(QStringLiteral("No data to download. ('Find Next Frame' routine returned 0.)"));
        return TransferOutcome::NoData;
    }

    // The overall total counts only selected phases and regions marked for download, as the
    // cursor's walk does.
    for (const DownloadPhase &phase : m_phases.phases) {
        if (!phase.selected)
            continue;
        for (const CDownloadRegion &region : phase.regions)
            if (region.download)
                t.total += framesOf(region.size);
    }
    t.regionTotal = framesOf(t.currentRegion(m_phases).size);
    m_events.updateProgress(0, t.regionTotal, 0, t.total);
    m_events.addMessage(QStringLiteral("Beginning node data transfer..."));
    Host &host = t.comms.host();
    const float started = host.now();
    t.comms.SetRetainInbox(true);
    // A file shared by several phases is read once; a file that cannot be opened now is left out
    // and read later by openPhaseFile.
    for (const DownloadPhase &phase : m_phases.phases) {
        if (!phase.selected || t.sources.count(phase.sourceFile))
            continue;
        QFile f(phase.sourceFile);
        if (f.open(QIODevice::ReadOnly))
            t.sources[phase.sourceFile] = f.readAll();
    }

    int state = OpenPhaseFile;
    while (state != Done) {
        switch (state) {
        case OpenPhaseFile:
            if (!openPhaseFile(t))
                return TransferOutcome::Cancelled;
            state = StartRegion;
            break;
        case StartRegion:
            startRegion(t);
            // A revision-0 bootloader takes its first region without a frame request, so the first
            // step is the offset byte.
            state = (t.params.ProtocolRevision == 0 && t.firstRegion) ? OffsetByte : RequestFrame;
            t.firstRegion = false;
            break;
        case RequestFrame:
            if (t.params.BlockMode) {
                // Block mode skips the offset, data and checksum steps: sendBlock returns
                // NextFrame or RequestFrame itself.
                state = sendBlock(t);
            } else {
                requestFrame(t);
                state = OffsetByte;
            }
            break;
        case OffsetByte:
            sendOffsetByte(t);
            state = FrameData;
            break;
        case FrameData:
            sendFrameData(t);
            state = Checksum;
            break;
        case Checksum: state = sendChecksum(t); break;
        case NextFrame: state = nextFrame(t); break;
        }
    }

    t.file.close();
    // The node programs what it was sent and says when it is done.
    const int finished = waitReady(t.comms, -1, 3, true).reply;
    const float elapsed = elapsedSince(started, host.now());
    if (elapsed > 0)
        m_events.addMessage(QStringLiteral("Data transfer time: ") + QString::number(elapsed, 'f', 1) +
                            QStringLiteral(" seconds"));

    // Sending a frame again could store it twice, so an unanswered checksum let the transfer go
    // on; but a frame nobody confirmed is not a delivered frame.
    m_unconfirmed = t.unconfirmed;
    const auto warn = [this](const QString &what, TransferOutcome outcome) {
        m_warning = QStringLiteral("Warning: The node did not confirm ") + what +
                    QStringLiteral(".  Its data may be incomplete: download the file again.");
        m_events.addMessage(m_warning);
        return outcome;
    };
    // Unconfirmed frames take precedence over a missing finish reply.
    if (!m_unconfirmed.isEmpty())
        return warn(QStringLiteral("frame(s) ") + m_unconfirmed.join(QStringLiteral(", ")),
                    TransferOutcome::Unconfirmed);
    if (finished == NoMsg)
        return warn(QStringLiteral("that it finished programming"), TransferOutcome::Unfinished);
    return TransferOutcome::Completed;
}

bool CDownload::openPhaseFile(Transfer &t)
{
    // Closes the previous phase's file, if one is open.
    t.file.close();
    const QString name = t.currentPhase(m_phases).sourceFile;
    m_events.addLog(QStringLiteral("-> Downloading Phase ") + num(t.phase));
    m_events.addLog(QStringLiteral("Opening source file: ") + quoted(name));

    // The node is told the region ends before the transfer stops as Cancelled.
    if (!QFileInfo::exists(name)) {
        m_events.addMessage(QStringLiteral("Error - Source file is not found!  Download cannot continue."));
        MessageBoxRequest box;
        box.title = QStringLiteral(ORBIX_PRODUCT_NAME);
        box.icon = PromptIcon::Critical;
        box.buttons = PromptButtons::Ok;
        box.text =
            QStringLiteral("The source file that contains the data to be downloaded has been moved or "
                           "deleted!  Because of this, the download must be aborted.\n\nThe missing file is: \n") +
            name +
            QStringLiteral("\n\nPlease locate the missing file, choose the design you are trying to download "
                           "again by clicking the 'File' button, and retry the download.");
        m_prompts.messageBox(box);
        t.comms.SendMsg(EndRegion);
        m_events.addMessage(QStringLiteral("** Download cancelled **"));
        return false;
    }

    t.file.setFileName(name);
    // Tries the open again for as long as the user answers OK.
    while (!t.file.open(QIODevice::ReadOnly)) {
        MessageBoxRequest box;
        box.title = QStringLiteral("Source File Access Denied");
        box.icon = PromptIcon::Exclamation;
        box.buttons = PromptButtons::OkCancel;
        box.text = QStringLiteral("The file ") + quoted(name) +
                   QStringLiteral(" is currently open or in use by another program or user.\n\nPlease close the file, "
                                  "then click 'OK' to continue the download.  If the file resides on a network, please "
                                  "verify that you have access to that network location.");
        if (m_prompts.messageBox(box) != PromptAnswer::Ok) {
            t.comms.SendMsg(EndRegion);
            m_events.addMessage(QString::fromLatin1(CancelState::CancelledLine));
            return false;
        }
    }
    // The snapshot taken at the start wins over the file's current contents.
    const auto copy = t.sources.find(name);
    if (copy != t.sources.end()) {
        t.source = copy->second;
    } else {
        // Not readable when the transfer began: read now, once, for the whole phase.
        t.source = t.file.readAll();
        t.sources[name] = t.source;
    }
    return true;
}

void CDownload::startRegion(Transfer &t)
{
    const CDownloadRegion &r = t.currentRegion(m_phases);
    QString detail;
    switch (r.placementType) {
    case PlacementRegion:
        detail = QStringLiteral("Region ID ") + num(r.regionNumber) + QStringLiteral(", Size ") + HexNumber(r.size);
        break;
    // E.g. address 0x1000 with size 0x200 shows 0x1000--0x11FF; a size of 0 shows the start
    // address as both ends.
    case PlacementAddress:
        // The range shown is inclusive: its last byte.
        detail = QStringLiteral("Address ") + HexNumber(r.address) + QStringLiteral("--") +
                 HexNumber(r.address + std::max<std::uint32_t>(r.size, 1) - 1) + QStringLiteral(", Size ") +
                 HexNumber(r.size);
        break;
    // Any other placement shows its first and last frame numbers.
    default:
        detail = QStringLiteral("Address ") + HexNumber(r.firstFrame) + QStringLiteral("--") + HexNumber(r.lastFrame) +
                 QStringLiteral(", Size ") + HexNumber(r.size);
        break;
    }
    m_events.addLog(QStringLiteral("Region ") + num(t.phase) + QLatin1Char('.') + num(t.region) + QStringLiteral(" (") +
                    detail + QStringLiteral(")"));
    t.regionDone = 0;
    t.regionTotal = framesOf(r.size);
    t.blockOffset = 0;
    m_events.updateProgress(t.regionDone, t.regionTotal, t.totalDone, t.total);

    // Only a bootloader that told its revision (1 or more) is prompted for a new region: a
    // first-generation bootloader (0) takes any byte here as a frame number, and one that did not
    // answer the question (-1) is not known to understand the prompt.
    if (t.params.ProtocolRevision < 1)
        return;
    // The region is announced with NewRegion and Ready awaited over up to three silent tries.
    const ReadyWait w = waitReady(t.comms, NewRegion, 3, true);
    if (w.reply != Ready) {
        // The wait's own "Waiting for node..." line gives way to the verdict.
        if (w.leftLine)
            m_events.removeMessage();
        m_events.addMessage(QStringLiteral("Unexpected reply when preparing for new region."));
        // Revision 1 stops here; a later revision only shows the message and goes on.
        if (t.params.ProtocolRevision <= 1)
            raise(err::RegionNotReady, "Unexpected reply when preparing for new region");
    }
    // A node may say it is ready more than once. A node that never stops saying it would hold
    // the transfer here for good, so the draining is bounded like a busy node.
    Host &host = t.comms.host();
    const Deadline limit = Deadline::in(host, BusyLimitSeconds);
    // Each extra Ready heard within 0.1 s is taken and the listen repeated; silence or the limit
    // ends the loop.
    while (enginewait::ListenFor(t.comms, Ready, ReadyDrainListen) != NoMsg && !limit.passed(host)) {
    }
    // Nothing heard around the announcement may be taken for a frame's reply.
    t.comms.FlushInputBuffer();
}

QByteArray CDownload::readSource(Transfer &t, qint64 position, qint64 length)
{
    const qint64 size = t.source.size();
    // A read past the end of the snapshot is an error, never a short read.
    if (position + length > size) {
        m_events.addLog(QStringLiteral("!Error: (") + t.position() +
                        QStringLiteral(") Reading past end of source file: ") + num(position) + QStringLiteral("++") +
                        num(length) + QStringLiteral(" from file of size ") + num(size));
        // Padding the missing bytes would program the node with data that is not in the file
        // and still report success.
        raise(err::SourceFileShort, "The source file ends before the data of the region");
    }
    return t.source.mid(position, length);
}

namespace {

// Where frame f of a region lies in its source file.
qint64 filePosition(const CDownloadRegion &r, int frame)
{
    // For file-offset placement frames are numbered from firstFrame: fileStartOffset 0x100,
    // firstFrame 4, frame 6 gives 0x100 + 2 × 256 = 0x300. Other placements number from 0.
    const int first = r.placementType == PlacementFileOffset ? r.firstFrame : 0;
    return qint64(r.fileStartOffset) + qint64(frame - first) * 256;
}

// Bytes of the region from frame f to its end.
qint64 bytesFrom(const CDownloadRegion &r, int frame)
{
    // File-offset: lastFrame 9 at frame 6 leaves 4 × 256 = 1024 bytes. Otherwise from size: 1000
    // bytes at frame 3 leave 232.
    if (r.placementType == PlacementFileOffset)
        return qint64(r.lastFrame - frame + 1) * 256;
    return qint64(r.size) - qint64(frame) * 256;
}

} // namespace

int CDownload::sendBlock(Transfer &t)
{
    const CDownloadRegion &r = t.currentRegion(m_phases);
    m_events.updatePhase(t.phase, t.frame);
    // The last block of a region is cut to what remains of it.
    const qint64 length = std::min<qint64>(t.blockSize, bytesFrom(r, t.frame));
    const QByteArray block = readSource(t, filePosition(r, t.frame), length);
    t.step = framesOf(std::uint32_t(length));
    ++t.sends;
    if (!m_usb)
        raiseCommsError(err::NoTransceiver, QStringLiteral("the direct-USB controller is missing"),
                        errorSource(Class, "DownloadNode"));
    // blockOffset counts from the region's start (startRegion resets it) and moves only when the
    // node takes the block.
    if (m_usb->SendDownloadRegion(t.blockOffset, block)) {
        t.blockOffset += std::uint32_t(length);
        return NextFrame;
    }
    m_events.addLog(QStringLiteral("Note: (") + t.position() +
                    QStringLiteral(") Node requested the frame be sent again..."));
    // sends counts the tries of this block; nextFrame resets it once the cursor moves on.
    if (t.sends < MaxSendsPerFrame)
        return RequestFrame;
    raise(err::FrameRefused, "The node refused the frame three times");
}

void CDownload::requestFrame(Transfer &t)
{
    // One quiet attempt: no prompt retries and no log lines from the wait.
    const int reply = waitReady(t.comms, FrameRequest, 1, false).reply;
    // A frame count error is only noted; the frame is still sent.
    if (reply == FrameCountError) {
        m_events.addLog(QStringLiteral("Note: (") + t.position() + QStringLiteral(") Frame Count Error."));
    } else if (reply == NoMsg) {
        m_events.addMessage(QStringLiteral("Error: Bootloader did not respond to frame request."));
        raise(err::FrameRequestUnanswered, "Bootloader did not respond to frame request");
    } else if (reply != FrameAccepted) {
        m_events.addMessage(QStringLiteral(">> Bootloader responded to frame ") + num(t.frame) +
                            QStringLiteral(" request with an unexpected reply..."));
        m_events.addLog(QStringLiteral("Note: (") + t.position() + QStringLiteral(") Unexpected reply was: ") +
                        num(reply));
    }
    // Events are processed first, then everything received is dropped before the offset byte goes
    // out.
    t.comms.host().doEvents();
    t.comms.FlushInputBuffer();
}

void CDownload::sendOffsetByte(Transfer &t)
{
    const CDownloadRegion &r = t.currentRegion(m_phases);
    m_events.updatePhase(t.phase, t.frame);
    t.step = 1;
    ++t.sends;
    int reply = NoMsg;
    // File-offset regions send the frame number's low byte (frame 300 sends 44) and always a full
    // frame; others send the frame length minus one, e.g. 231 for a last frame of 232 bytes.
    if (r.placementType == PlacementFileOffset) {
        // Frame 0 for a node that is not RegionCompatible gets a 0.3 s listen and a 0.3 s pause
        // first.
        if (t.frame == 0 && !t.params.RegionCompatible) {
            enginewait::ListenAny(t.comms, FirstQuillonDelay);
            m_events.addLog(QStringLiteral("Delaying 300ms for Frame ") + num(t.frame) +
                            QStringLiteral(" to accomodate known issue with first-generation Quillons."));
            enginewait::Pause(t.comms.host(), FirstQuillonDelay);
        }
        t.frameLength = FrameBytes;
        reply = enginewait::SendAndListenAny(t.comms, t.frame & 0xFF, ReplyWait);
    } else {
        t.frameLength = int(std::min<qint64>(bytesFrom(r, t.frame), FrameBytes));
        reply = enginewait::SendAndListenAny(t.comms, t.frameLength - 1, ReplyWait);
    }
    // Only logged; the frame's data is still sent.
    if (reply != OffsetAccepted)
        m_events.addLog(QStringLiteral("!Error: (") + t.position() +
                        QStringLiteral(") No 140 received after frame offset byte.  Received: ") + num(reply));
}

void CDownload::sendFrameData(Transfer &t)
{
    const CDownloadRegion &r = t.currentRegion(m_phases);
    qint64 position = filePosition(r, t.frame);
    int remaining = t.frameLength;
    std::uint8_t sum = 0;
    // E.g. 256 bytes with chunk 8 go as 32 writes, with ModemPacing paused between them but not
    // after the last.
    while (remaining > 0) {
        const int n = std::min(t.chunk, remaining);
        const QByteArray bytes = readSource(t, position, n);
        // The sum wraps at 256.
        for (char c : bytes)
            sum = std::uint8_t(sum + std::uint8_t(c));
        t.comms.SendByteStream(bytes);
        position += n;
        remaining -= n;
        if (t.params.ModemPacing > 0 && remaining > 0)
            enginewait::Pause(t.comms.host(), t.params.ModemPacing);
    }
    t.checksum = sum;

    t.comms.host().doEvents();
    const float wait = t.comms.TargetPort() == TransportModem ? ModemDataAckWait : DataAckWait;
    // Each Retry waits the full time again; anything but DataReceived counts as lost data.
    for (;;) {
        const int reply = enginewait::ListenAny(t.comms, wait);
        if (reply == DataReceived)
            return;
        m_events.addMessage(QStringLiteral(">> Data loss detected!"));
        m_events.addLog(QStringLiteral("!Error: (") + t.position() +
                        QStringLiteral(") frame not received (no 145 ACK).  Received: ") + num(reply));
        MessageBoxRequest box;
        box.title = QStringLiteral(ORBIX_PRODUCT_NAME);
        box.icon = PromptIcon::Question;
        box.buttons = PromptButtons::RetryCancel;
        box.text = QStringLiteral(
            "A response was not heard from the node.  Would you like to continue waiting for the node to respond?");
        if (m_prompts.messageBox(box) != PromptAnswer::Retry) {
            m_events.addMessage(QStringLiteral(">> Data loss was unrecoverable - the download must be aborted."));
            raise(err::FrameDataLost, "Frame data was not acknowledged");
        }
        m_events.addLog(QStringLiteral("User has chosen to continue to wait for node response."));
    }
}

int CDownload::sendChecksum(Transfer &t)
{
    // Any reply already waiting other than SendAgain ends the transfer; a waiting SendAgain is let
    // through and the checksum still goes out.
    const int pending = enginewait::TakeWaiting(t.comms);
    if (pending != NoMsg && pending != SendAgain) {
        m_events.addLog(QStringLiteral("!Error: (") + t.position() +
                        QStringLiteral(") A reply was pending before checksum byte was sent.  Received: ") +
                        num(pending));
        raise(err::FrameRefused, "A reply was pending before the checksum byte was sent");
    }
    const int reply = enginewait::SendAndListenAny(t.comms, t.checksum, ReplyWait);
    switch (reply) {
    case ChecksumOk: return NextFrame;
    case SendAgain:
        m_events.addLog(QStringLiteral("Note: (") + t.position() +
                        QStringLiteral(") Node requested the frame be sent again..."));
        // sends grows with each offset byte of this frame, so a frame goes out at most
        // MaxSendsPerFrame times.
        if (t.sends < MaxSendsPerFrame)
            return RequestFrame;
        raise(err::FrameRefused, "The node refused the frame three times");
    case NoMsg:
        m_events.addMessage(QStringLiteral(">> Bootloader did not respond to frame ") + num(t.frame) +
                            QStringLiteral(" checksum..."));
        t.unconfirmed << t.position();
        return NextFrame;
    // Any other reply is logged and the frame counts as done.
    default:
        m_events.addMessage(QStringLiteral(">> Bootloader responded to frame ") + num(t.frame) +
                            QStringLiteral(" checksum with an unexpected reply..."));
        m_events.addLog(QStringLiteral("Note: (") + t.position() + QStringLiteral(") Unexpected reply was: ") +
                        num(reply));
        return NextFrame;
    }
}

int CDownload::nextFrame(Transfer &t)
{
    // Progress advances by the frames just sent.
    t.regionDone += t.step;
    t.totalDone += t.step;
    m_events.updateProgress(t.regionDone, t.regionTotal, t.totalDone, t.total);

    const int phase = t.phase, region = t.region, frame = t.frame;
    const bool found = FindNextFrame(m_phases, t.phase, t.region, t.frame, t.step);
    // A new frame starts with a fresh count of sends; past the end the count is no longer used.
    if (found)
        t.sends = 0;
    // More frames in the same region: straight on to the next request.
    if (found && t.phase == phase && t.region == region)
        return RequestFrame;
    // Past the last frame the cursor stays on it, so that a later report names a real place.
    const int nextPhase = t.phase, nextRegion = t.region, nextFrame = t.frame;
    t.phase = phase;
    t.region = region;
    t.frame = frame;

    m_events.addLog(QStringLiteral("Region complete."));
    // The region's end is announced with EndRegion and awaited over up to five silent tries.
    const int reply = waitReady(t.comms, EndRegion, 5, true).reply;
    if (reply == EndAcknowledged) {
        m_events.addLog(QStringLiteral("Bootloader has acknowledged end of region ") + num(phase) + QLatin1Char('.') +
                        num(region) + QStringLiteral(".  Received: ") + num(reply));
    } else if (reply == NoMsg) {
        m_events.addMessage(QStringLiteral("Error: Bootloader did not acknowledge end of phase."));
        raise(err::RegionEndUnanswered, "Bootloader did not acknowledge end of region");
    } else if (reply != FrameCountError) {
        m_events.addMessage(QStringLiteral("Error: Bootloader responded to end of phase with invalid reply."));
        m_events.addLog(QStringLiteral("Invalid reply was: ") + num(reply));
        raise(err::RegionEndInvalid, "Bootloader responded to end of region with an invalid reply");
    }
    if (!found)
        return Done;
    t.phase = nextPhase;
    t.region = nextRegion;
    t.frame = nextFrame;
    // A new phase needs its own source file; a new region of the same phase needs only its
    // announcement.
    return nextPhase != phase ? OpenPhaseFile : StartRegion;
}

} // namespace orbix
