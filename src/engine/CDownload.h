#pragma once

#include "engine/DownloadParams.h"
#include "files/PhaseTable.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace orbix {

class IDirectUSBController;
class IReportSink;
class IUserPrompts;
class ORBXComms;

// Bytes of the frame dialogue with the bootloader (byte mode).
namespace framebyte {
constexpr int NewRegion = 99;        // to node: prepare for a new region
constexpr int Ready = 115;           // ready for the new region (may repeat)
constexpr int FrameRequest = 120;    // to node
constexpr int FrameAccepted = 130;   // frame request accepted
constexpr int FrameCountError = 210; // frame request: count error; region end: end accepted
constexpr int EndRegion = 135;       // to node: finish the region or end the download
constexpr int OffsetAccepted = 140;  // frame offset byte accepted
constexpr int DataReceived = 145;    // frame data received
constexpr int EndAcknowledged = 147; // end of region acknowledged
constexpr int ChecksumOk = 150;      // checksum correct
constexpr int SendAgain = 201;       // send the frame again
constexpr int Busy = 107;            // busy programming memory
constexpr int Finished = 108;        // finished
} // namespace framebyte

// How a transfer that raised no error ended.
enum class TransferOutcome {
    Completed, // every frame was sent and the node was told the download is over
    NoData,    // no selected phase had data: nothing was sent
    Cancelled, // the source file was missing or the user cancelled; the node was told to stop
    // Every frame was sent, but the node left some checksums unanswered (unconfirmedFrames()
    // names them): it may lack those frames, so the download did not succeed.
    Unconfirmed,
    // Every frame was sent and confirmed, but the node never said it finished programming.
    Unfinished,
};

// Moves the data of every selected phase into a node whose bootloader waits in byte mode,
// frame by frame (or block by block on the node's own USB port). Reports only through the
// report sink's five download events and asks the user only through the prompts. One object
// per download.
class CDownload {
public:
    static constexpr int FrameBytes = 256;
    static constexpr int MaxSendsPerFrame = 3;
    // A node that keeps reporting busy longer than this in one wait is treated as silent:
    // once the bootloader has taken the download the user can no longer cancel.
    static constexpr float BusyLimitSeconds = 60.0f;

    CDownload(const PhaseTable &phases, IReportSink &events, IUserPrompts &prompts);
    ~CDownload();
    CDownload(const CDownload &) = delete;
    CDownload &operator=(const CDownload &) = delete;

    // The direct-USB controller that takes blocks in block mode.
    void SetUSBPortController(IDirectUSBController *controller) { m_usb = controller; }

    // Runs the whole transfer. Failures are raised as CommsError: 0x80040301..0x80040307 from
    // the transfer itself (source "<title>.CDownload.DownloadNode"), errors of the message
    // layer re-raised with that source in front of theirs.
    TransferOutcome DownloadNode(ORBXComms &comms, const DownloadParams &params);

    // Waits for the bootloader, sending prompt (-1: none) whenever a listen hears nothing,
    // for up to attempts silent tries. Returns the last byte heard, or -1.
    int WaitForBootloaderReady(ORBXComms &comms, int prompt, int attempts, bool verbose);

    // After a transfer: the positions (phase.region.frame) of the frames whose checksum got no
    // answer, and the warning that ended an Unconfirmed or Unfinished transfer.
    const QStringList &unconfirmedFrames() const { return m_unconfirmed; }
    const QString &warning() const { return m_warning; }

private:
    struct Transfer;
    // How a wait for the bootloader ended (not the host's WaitResult: this one carries the byte).
    struct ReadyWait {
        int reply = -1;
        bool leftLine = false; // a "Waiting for node..." line of this wait is the newest message
    };

    ReadyWait waitReady(ORBXComms &comms, int prompt, int attempts, bool verbose);
    TransferOutcome run(Transfer &t);
    bool openPhaseFile(Transfer &t);
    void startRegion(Transfer &t);
    int sendBlock(Transfer &t);
    void requestFrame(Transfer &t);
    void sendOffsetByte(Transfer &t);
    void sendFrameData(Transfer &t);
    int sendChecksum(Transfer &t);
    int nextFrame(Transfer &t);
    QByteArray readSource(Transfer &t, qint64 position, qint64 length);
    [[noreturn]] void raise(std::uint32_t number, const char *description);

    const PhaseTable &m_phases;
    IReportSink &m_events;
    IUserPrompts &m_prompts;
    IDirectUSBController *m_usb = nullptr;
    QStringList m_unconfirmed;
    QString m_warning;
};

} // namespace orbix
