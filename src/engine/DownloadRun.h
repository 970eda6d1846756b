#pragma once

#include "engine/DownloadPreChecks.h"
#include "engine/FailureExplanation.h"
#include "engine/NetworkStatus.h"
#include "engine/WorkingParameters.h"
#include "remote/CPipeProfile.h"
#include "transports/PortType.h"
#include "transports/TransportSet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orbix {

class DownloadSession;
class FileSelection;
class Host;
class IRemoteFront;
class IReportSink;
class ISerialDevice;
class IStreamSocket;
struct StreamSecurity;
class IUserPrompts;
class NodeOSStore;
class ORBXComms;
struct DownloadSettings;

// What a front end gives the download orchestration once: its event pump, its prompts and its
// report sink, the log it rolls over, and what the explanations name.
struct DownloadRunEnvironment {
    Host *host = nullptr;
    IUserPrompts *prompts = nullptr;
    IReportSink *sink = nullptr;
    // "DLog.wri": a new log begins when it has grown above 262,144 bytes.
    QString logPath;
    // Makes the session apply the node settings of a Lumen download (from "Node Default
    // Settings.res") while its regions are configured, with the download's working options and
    // the clock below; the front end hands in the node maintenance's. Empty: none are applied.
    std::function<void(DownloadSession &, const std::array<std::uint8_t, 4> &workingOptions,
                       const std::function<QDateTime()> &clock)>
        installNodeSettings;
    // The computer's date and time (the log header, a node's clock); empty: the system clock.
    std::function<QDateTime()> clock;
    // The transports of each download's message layer (beyond the local COM port), made with
    // the layer from the services below; empty: every transport of this build.
    TransportSetFactory makeTransports;
    // A serial-port control of its own for a transport that needs one; empty: none.
    std::function<std::unique_ptr<ISerialDevice>()> makeSerialDevice;
    // Reads the port list again (a node's USB device back under another path); empty: nothing.
    std::function<void()> rereadPorts;
    // The Remote Downloader: a stream socket of its own (empty: real TCP or TLS), the front end's
    // users and chat windows, the hook that passes every message shown to the partner while the
    // pipe stands, and the caption of the Remote Downloader option.
    std::function<std::unique_ptr<IStreamSocket>(const StreamSecurity &)> makeStreamSocket;
    IRemoteFront *remoteFront = nullptr;
    std::function<void(std::function<void(const QString &)>)> setRemoteMessageForwarder;
    QString remoteCaption = QStringLiteral("Remote Downloader");
    QString versionComments; // a text with "beta" makes a beta build
    ExplanationCaptions captions = ExplanationCaptions::MainWindow();
    QString supportAddress; // empty: the build's
};

// One press of Download: the selection, the choices and what to open.
struct DownloadRequest {
    FileSelection *selection = nullptr;
    QDateTime selectedModified; // the file's last-modified time when it was selected
    // Selects the changed file again and tells the user about it; empty: the selection does it
    // and describes the file. Afterwards selectedModified must be the file's time again.
    std::function<bool()> reselect;
    NodeOSStore *store = nullptr;
    // The settings the working parameters come from. A download changes them in one place only:
    // the baud-rate option, when the user agrees to 57,600 for a Lumen bootloader 2.0
    // (DownloadSession::adoptBaudCodeAsSetting).
    DownloadSettings *settings = nullptr;
    // Saves the settings when the download begins; empty: nothing is saved (orbix-cli: its
    // options hold for one run only).
    std::function<void()> saveSettings;

    int portType = PortSerialTransceiver; // a PortTypeCode
    bool remote = false;
    // The connection profile chosen for the Remote Downloader (none: not chosen).
    std::optional<CPipeProfile> remoteProfile;
    int comPort = 1;
    int targetNode = 1;
    bool forceFullDownload = false;
    // Beta builds: the right mouse button on Download asked for the Node OS alone.
    bool nodeOSOnly = false;
    // A check without a download: the network is searched and every compatibility check asks
    // its questions, then the download stops where the node would first be changed (before a
    // live target is sent to its bootloader, before a waiting bootloader changes its speed or
    // takes a configuration) and says what it would have sent.
    bool checkOnly = false;

    // The serial-port control of the COM-port transceiver (the Serial and USB Transceivers).
    ISerialDevice *serialControl = nullptr;

    // The message layer now exists (the download runs) or is gone again (null): the front end
    // disables and enables its controls, lights its lamps and routes Esc.
    std::function<void(ORBXComms *)> commsChanged;
    // The checks switched Force Full Download on or off.
    std::function<void(bool)> forceFullDownloadChanged;
};

// How a download ended.
enum class DownloadOutcome {
    AlreadyRunning,       // another download runs; nothing happened
    FileMissing,          // the selected file is gone; nothing happened
    FileRefused,          // the changed file was refused when selected again; nothing happened
    Declined,             // the user said no before the download began; nothing happened
    NoRemoteProfile,      // the Remote Downloader without a usable connection profile; nothing happened
    PortNotOpened,        // the port could not be opened, or not for both directions
    TransportUnavailable, // the port type's transport is not in this version; nothing was sent
    Failed,               // a step failed (errorCode, errorNumber say why)
    Cancelled,            // the user cancelled (Esc twice), or the transfer stopped before its end
    AlreadyUpdated,       // the node already holds the file; nothing was sent
    Unconfirmed,          // every frame was sent, but the node did not confirm some (unconfirmedFrames)
    Done,                 // every frame was sent and confirmed, and the node finished programming
    Checked,              // checkOnly: every check passed and a download would go ahead; the node is unchanged
};

// One phase a download sends (or, checked, would send): its file, its regions and their bytes,
// and the bytes the port took while the transfer was in it.
struct PhaseSummary {
    int phase = 0;
    QString file;
    int regions = 0;
    qint64 dataBytes = 0;
    qint64 bytesSent = 0;
    bool operator==(const PhaseSummary &) const = default;
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Failed;
    NetworkStatus status;          // what the steps found
    std::uint32_t errorNumber = 0; // an error raised by the transfer or the message layer
    QString errorSource;
    QString errorDescription;
    QString explanation; // what the failure box said (empty: none)
    // The frames (phase.region.frame) whose checksum the node left unanswered.
    QStringList unconfirmedFrames;
    QString portError; // why the port did not open, as the system said it
    // What the download ran with (the session's, as it ended).
    WorkingParameters working;
    int baudCode = -1;    // the baud-rate code the download ran at
    int cancelState = 0;  // at the end
    qint64 bytesSent = 0; // bytes the transport wrote
    double seconds = 0.0; // from Download pressed to Done
    // The phases to send after the checks, in order, with the bytes of each.
    std::vector<PhaseSummary> phases;
    // The Node OS was due (Full Download asked for it, or the node's Node OS falls short of what
    // the Design fully uses while the file on this computer would give it) and is not sent.
    bool osSkipped = false;
    // The line that said why a download that did not end as done failed ("Download failed: "
    // and the reason); empty for a download that was done, checked or cancelled.
    QString failureLine;
    // The download got past its pre-checks (a log entry was written).
    bool began() const
    {
        return outcome != DownloadOutcome::AlreadyRunning && outcome != DownloadOutcome::FileMissing &&
               outcome != DownloadOutcome::FileRefused && outcome != DownloadOutcome::Declined &&
               outcome != DownloadOutcome::NoRemoteProfile;
    }
};

// One download from Download pressed to "Done." and the explanation, without widgets: the
// pre-checks with their boxes, the log header, the working parameters, the transport, the
// engine's steps in order with the cancel state, the closing lines and the explanation of a
// failure. The main window and orbix-cli each keep one and call run() for every download.
class DownloadRun {
public:
    explicit DownloadRun(DownloadRunEnvironment environment);
    ~DownloadRun();
    DownloadRun(const DownloadRun &) = delete;
    DownloadRun &operator=(const DownloadRun &) = delete;

    // Runs one download to its end. Returns at once (with a box) while another one runs.
    DownloadResult run(const DownloadRequest &request);

    // While a download runs: its message layer (null before the port opens) and its state.
    bool running() const { return m_running; }
    ORBXComms *comms() const { return m_comms.get(); }
    DownloadSession *session() const { return m_session.get(); }
    // The cancel state of the running download (0 when none runs).
    int cancelState() const;
    // Bytes the running download's transport has written so far (the last download's total
    // once it ended).
    qint64 bytesSent() const;
    // Esc: the first press arms, the second cancels; from the transfer on it does nothing.
    void Escape();
    // Cancels the running download (what Esc twice does): the line that says the user
    // cancelled, or `note` in the log instead (orbix-cli: a question nobody was there to
    // answer). From the transfer on it does nothing; false then, or when nothing runs.
    bool Cancel(const QString &note = {});
    // Ends every wait of the running download even during the transfer (Ctrl-C pressed again
    // while the node is programmed): the port closes and the download ends. `note` goes to the log.
    void Abort(const QString &note = {});

private:
    struct Run;
    bool openTransport(Run &r);
    void runSteps(Run &r);
    void reportCheck(Run &r);
    void close(Run &r);
    bool nodeOSSkipped(Run &r);
    QString explanationOf(Run &r);
    void explain(Run &r);

    DownloadRunEnvironment m_env;
    bool m_running = false;
    qint64 m_lastBytesSent = 0;
    std::unique_ptr<TransportSet> m_transports;
    std::unique_ptr<ORBXComms> m_comms;
    std::unique_ptr<DownloadSession> m_session;
};

// The message of a transport this version cannot open yet; nothing is sent through it.
QString TransportUnavailableMessage(int portType);

} // namespace orbix
