#include "engine/DownloadRun.h"

#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "engine/CDownload.h"
#include "engine/CompatibilityChecks.h"
#include "engine/DownloadParams.h"
#include "engine/DownloadSession.h"
#include "engine/DownloadSteps.h"
#include "engine/StepReport.h"
#include "files/FileSelection.h"
#include "files/NodeOSStore.h"
#include "log/LogFiles.h"
#include "log/MessageKinds.h"
#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "platform/SerialDevice.h"
#include "platform/UserPrompts.h"
#include "settings/DownloadSettings.h"

#include "buildconfig.h"
#include "transports/OpenTransport.h"
#include "transports/PortSelection.h"

#include <QDate>
#include <QFileInfo>

#include <map>
#include <optional>

namespace orbix {

namespace {

// The front end's sink, with an ear for what the run reports on: the last line that reported an
// error, a Serial Transceiver assumed to be in passthrough, and the phase the transfer is in.
class RunSink : public IReportSink {
public:
    explicit RunSink(IReportSink &to) : m_to(to) {}

    void addMessage(const QString &text) override
    {
        if (text == QLatin1String(runtext::AssumingPassthrough))
            passthroughAssumed = true;
        else if (IsErrorMessage(text))
            lastError = text;
        m_to.addMessage(text);
    }
    void removeMessage() override { m_to.removeMessage(); }
    void addLog(const QString &text) override { m_to.addLog(text); }
    void updatePhase(int phase, int frame) override
    {
        if (phase != this->phase) {
            this->phase = phase;
            // What was sent before the transfer named its first phase (the start of its region)
            // belongs to that phase.
            phaseBytes[phase] += unplacedBytes;
            unplacedBytes = 0;
        }
        m_to.updatePhase(phase, frame);
    }
    void updateProgress(int fv, int fm, int tv, int tm) override { m_to.updateProgress(fv, fm, tv, tm); }
    void addRawLog(const QString &text) override { m_to.addRawLog(text); }
    void addErrorLog(const QString &text) override { m_to.addErrorLog(text); }
    void clearMessages() override { m_to.clearMessages(); }

    // Bytes the port took during the transfer, counted to the phase it is in.
    void countTransferBytes(qint64 count)
    {
        if (phase < 0)
            unplacedBytes += count;
        else
            phaseBytes[phase] += count;
    }

    bool passthroughAssumed = false;
    QString lastError;
    int phase = -1;
    std::map<int, qint64> phaseBytes;
    qint64 unplacedBytes = 0;

private:
    IReportSink &m_to;
};

// The phases to send as the checks left them, with the bytes the port took for each.
std::vector<PhaseSummary> phaseSummaries(const PhaseTable &phases, const std::map<int, qint64> &sent)
{
    std::vector<PhaseSummary> list;
    for (int i = 0; i < PhaseCount; ++i) {
        const DownloadPhase &phase = phases.phases[std::size_t(i)];
        if (!phase.inUse || !phase.selected)
            continue;
        PhaseSummary p;
        p.phase = i;
        p.file = phase.sourceFile;
        for (const CDownloadRegion &region : phase.regions) {
            if (!region.download)
                continue;
            ++p.regions;
            p.dataBytes += region.size;
        }
        const auto it = sent.find(i);
        p.bytesSent = it == sent.end() ? 0 : it->second;
        if (p.regions > 0)
            list.push_back(p);
    }
    return list;
}

bool endedAsFailure(DownloadOutcome outcome)
{
    switch (outcome) {
    case DownloadOutcome::Failed:
    case DownloadOutcome::Unconfirmed:
    case DownloadOutcome::PortNotOpened:
    case DownloadOutcome::TransportUnavailable: return true;
    default: return false;
    }
}

} // namespace

struct DownloadRun::Run {
    Run(const DownloadRequest &r, IReportSink &to) : request(r), sink(to) {}

    const DownloadRequest &request;
    RunSink sink;
    DownloadResult result;
    FileInfo file;
    PhaseTable phases; // this download's copy of the selection's phases
    std::optional<CommsError> error;
    bool connectCancelled = false; // the user cancelled while the transport connected
    // Preparing found nothing the node lacks, and nothing was sent.
    bool nodeAlreadyUpdated = false;
    bool inTransfer = false;
    bool transferred = false;
    TransferOutcome transfer = TransferOutcome::NoData;
    QString transferWarning; // why a transfer that sent every frame did not succeed
    bool portLost = false;   // the port went away during the download
};

QString TransportUnavailableMessage(int portType)
{
    switch (portType) {
    case PortRemote:
        return QStringLiteral("The Remote Downloader is not available in this version yet: no data was sent.");
    case PortDirectUsb:
        return QStringLiteral("Downloads through the Lumen III USB Direct port are not available in this version "
                              "yet: no data was sent.");
    case PortModem:
        return QStringLiteral("Downloads through a modem are not available in this version yet: no data was sent.");
    default: return QStringLiteral("This port type is not available in this version: no data was sent.");
    }
}

DownloadRun::DownloadRun(DownloadRunEnvironment environment) : m_env(std::move(environment)) {}

DownloadRun::~DownloadRun() = default;

qint64 DownloadRun::bytesSent() const
{
    return m_comms ? m_comms->BytesSent() : m_lastBytesSent;
}

int DownloadRun::cancelState() const
{
    return m_session ? m_session->cancelState().value() : 0;
}

void DownloadRun::Escape()
{
    if (m_session)
        m_session->cancelState().escape();
}

bool DownloadRun::Cancel(const QString &note)
{
    return m_session && m_running && m_session->cancelState().cancel(note);
}

void DownloadRun::Abort(const QString &note)
{
    if (m_session && m_running)
        m_session->cancelState().abort(note);
}

DownloadResult DownloadRun::run(const DownloadRequest &request)
{
    Host &host = *m_env.host;
    IUserPrompts &prompts = *m_env.prompts;
    FileSelection &selection = *request.selection;

    // The checks before anything happens; one that fails leaves everything as it was.
    PreCheckInput checks;
    checks.downloadRunning = m_running;
    checks.selected = [&selection]() -> const FileInfo & { return selection.selected(); };
    checks.selectedModified = request.selectedModified;
    checks.remote = request.portType == PortRemote;
    checks.remoteProfile = request.remoteProfile ? &*request.remoteProfile : nullptr;
    checks.remoteCaption = m_env.remoteCaption;
    checks.reselect = request.reselect ? request.reselect : [&selection] {
        if (!selection.selectFile(selection.selected().path, KindNone))
            return false;
        selection.describeSelectedFile(QDate::currentDate());
        return true;
    };
    DownloadResult early;
    switch (RunPreChecks(checks, prompts)) {
    case PreCheckResult::Passed: break;
    case PreCheckResult::AlreadyRunning: early.outcome = DownloadOutcome::AlreadyRunning; return early;
    case PreCheckResult::FileMissing: early.outcome = DownloadOutcome::FileMissing; return early;
    case PreCheckResult::FileRefused: early.outcome = DownloadOutcome::FileRefused; return early;
    case PreCheckResult::Declined: early.outcome = DownloadOutcome::Declined; return early;
    case PreCheckResult::NoProfile: early.outcome = DownloadOutcome::NoRemoteProfile; return early;
    }

    // The download begins: the message layer exists from here to the closing lines.
    m_running = true;
    const double started = host.steadySeconds();
    Run r(request, *m_env.sink);
    r.file = selection.selected();
    r.phases = selection.phases();
    TransportServices services;
    services.host = &host;
    services.makeSerialDevice = m_env.makeSerialDevice;
    services.rereadPorts = m_env.rereadPorts;
    services.sink = &r.sink;
    services.prompts = &prompts;
    services.makeStreamSocket = m_env.makeStreamSocket;
    services.remoteFront = m_env.remoteFront;
    services.setRemoteMessageForwarder = m_env.setRemoteMessageForwarder;
    m_transports = m_env.makeTransports ? m_env.makeTransports(services) : MakeTransportSet(services);
    m_comms = std::make_unique<ORBXComms>(host, request.serialControl);
    m_comms->SetLog(&r.sink);
    m_comms->SetTransportProvider(m_transports.get());
    m_lastBytesSent = 0;
    // The transfer's bytes are told to the phase they belong to.
    QObject::connect(m_comms.get(), &ORBXComms::BytesCounted, m_comms.get(), [&r](qint64 count) {
        if (r.inTransfer)
            r.sink.countTransferBytes(count);
    });
    m_session = std::make_unique<DownloadSession>(r.file, r.phases, *request.store, *request.settings, prompts, r.sink);
    m_session->setIgnoreMinimumOSWithoutStoreVersion(selection.embeddedOSChosen());
    m_session->setCheckOnly(request.checkOnly);
    if (!m_env.supportAddress.isEmpty())
        m_session->setSupportAddress(m_env.supportAddress);
    m_session->cancelState().begin(m_comms.get(), m_env.sink);
    r.sink.clearMessages();
    if (request.commsChanged)
        request.commsChanged(m_comms.get());

    try {
        // A log that has grown too large begins anew.
        if (!m_env.logPath.isEmpty())
            deleteLogIfTooLarge(m_env.logPath);
        // The header of this download's entry.
        const QDateTime now = m_env.clock ? m_env.clock() : QDateTime::currentDateTime();
        for (const QString &line : LogHeaderLines(r.file, m_env.versionComments, now))
            r.sink.addRawLog(line);
        // The settings are saved as the download begins.
        if (request.saveSettings)
            request.saveSettings();
        r.sink.addMessage(QStringLiteral("Begin Download..."));
        host.doEvents();
        // What this download runs with: the session keeps the one copy, and its baud-rate code
        // starts from it.
        m_session->setWorking(WorkingParametersFor(request.portType, request.remote, request.comPort,
                                                   request.targetNode, request.forceFullDownload, r.file.nodeType,
                                                   *request.settings));
        const WorkingParameters &w = m_session->working();
        m_session->setForceFullDownload(w.forceFullDownload);
        m_session->setForceFullDownloadListener(request.forceFullDownloadChanged);
        // The node settings a Lumen download applies while its regions are configured.
        // Applied once, however often the region configuration is retried.
        if (m_env.installNodeSettings)
            m_env.installNodeSettings(*m_session, w.nodeOptions, m_env.clock);
        // Beta builds: the Node OS alone, when the user asked for it.
        if (IsBetaBuild(m_env.versionComments) && request.nodeOSOnly && KeepNodeOSPhaseOnly(r.phases))
            r.sink.addMessage(QString::fromLatin1(runtext::NodeOSOnly));
        // The user's options, in the log.
        for (const QString &line : UserOptionsLines(w, r.file.nodeType))
            r.sink.addRawLog(line);
        if (request.checkOnly)
            r.sink.addLog(QStringLiteral("Note: Check only: the download stops before the node is changed."));
        // Phases whose files are gone are emptied; Force Full Download decides the Node OS phase.
        UpkeepPhases(r.phases, r.file.path, w.forceFullDownload);
        // The transport opens, and the engine's steps run through it.
        if (openTransport(r))
            runSteps(r);
    } catch (const CommsError &e) {
        r.error = e;
        if (!r.inTransfer)
            r.sink.addLog(UnexpectedErrorLine(e, QStringLiteral("DownloadRun")));
    } catch (const std::exception &e) {
        r.sink.addLog(QStringLiteral("!Error: \"") + QString::fromLocal8Bit(e.what()) +
                      QStringLiteral("\" in 'DownloadRun()'"));
        if (r.result.status.ErrorCode == 0)
            r.result.status.ErrorCode = -1;
    }

    // Closing: whatever happened, the port is closed and the controls come back.
    close(r);
    r.result.seconds = host.steadySeconds() - started;
    // A failure is explained in a box.
    explain(r);
    return r.result;
}

bool DownloadRun::openTransport(Run &r)
{
    const WorkingParameters &w = m_session->working();
    const QString port = QStringLiteral("!Error: COM Port ") + QString::number(w.comPort);
    ConnectRequest request;
    request.portType = w.portType;
    request.comPort = w.comPort;
    request.targetNode = w.targetNode;
    request.modemInitString = r.request.settings->modemInitString;
    request.baudOption = w.baudRateOption;
    request.message = [&r](const QString &text) { r.sink.addMessage(text); };
    request.remoteProfile = r.request.remoteProfile ? &*r.request.remoteProfile : nullptr;

    const OpenResult opened = OpenTransport(*m_comms, m_transports.get(), request, &r.sink);
    switch (opened.kind) {
    case OpenResult::Opened:
        m_session->setComms(m_comms.get());
        // A node's own USB port: the one seam its steps and the transfer go through.
        if (w.portType == PortDirectUsb)
            if (ITransport *t = m_transports->transport(TransportDirectUsb))
                m_session->setDirectUSB(t->usbPortController());
        return true;
    case OpenResult::Unavailable:
        r.sink.addMessage(TransportUnavailableMessage(w.portType));
        r.result.outcome = DownloadOutcome::TransportUnavailable;
        return false;
    case OpenResult::NotOpened:
        r.result.portError = opened.systemReason;
        ReportPortNotOpened(r.sink, w.comPort, r.result.portError);
        r.result.outcome = DownloadOutcome::PortNotOpened;
        // A modem that could not dial says why: its error is what the explanation tells.
        if (w.portType == PortModem && opened.error) {
            r.error = opened.error;
            r.sink.addLog(UnexpectedErrorLine(*opened.error, QStringLiteral("OpenTransport")));
        }
        return false;
    case OpenResult::NoRxTx:
        r.sink.addMessage(QStringLiteral("Unable to establish a connection with the node!"));
        r.sink.addLog(port + QStringLiteral(" unable to gain Rx/Tx access."));
        r.result.status.ErrorCode = opened.errorCode;
        r.result.outcome = DownloadOutcome::PortNotOpened;
        return false;
    case OpenResult::Refused:
        // The connect step found the port unfit (another node on a node's own USB port).
        r.sink.addMessage(opened.message);
        r.result.status.ErrorCode = opened.errorCode;
        r.result.outcome = DownloadOutcome::Failed;
        return false;
    case OpenResult::Cancelled:
        r.connectCancelled = true;
        r.result.outcome = DownloadOutcome::Cancelled;
        return false;
    }
    return false;
}

void DownloadRun::runSteps(Run &r)
{
    DownloadSession &s = *m_session;
    NetworkStatus &status = r.result.status;
    const auto cancelled = [&s] { return s.cancelState().cancelled(); };

    r.result.outcome = DownloadOutcome::Failed;
    // Esc may have been pressed twice while the download began: nothing is sent then.
    if (cancelled())
        return;
    // A port that went away (the adapter pulled, the far end hung up) ends the download at once,
    // whatever the step made of its silence.
    const auto portLost = [this] { return m_comms->PortLost(); };
    status = GetNetworkStatus(s);
    if (status.ErrorCode != 0 || cancelled() || portLost())
        return;
    if (!InvokeTargetBootloader(s, status) || cancelled() || portLost()) {
        reportCheck(r);
        return;
    }
    const Preparation prepared = PrepareForDownload(s, status);
    r.nodeAlreadyUpdated = prepared == Preparation::NodeAlreadyUpdated;
    if (prepared != Preparation::Ready || cancelled() || portLost()) {
        reportCheck(r);
        return;
    }

    // From here on the bootloader has taken the download: stopping now would leave the node
    // half written, so Esc no longer cancels.
    s.cancelState().commit();
    const WorkingParameters &w = s.working();
    DownloadParams p;
    p.PortType = w.portType;
    p.BufferSizeCode = w.bufferSize;
    p.ModemPacing = w.modemPacing;
    p.NodeType = status.NodeType;
    p.RegionCompatible = status.RegionCompatible;
    p.ProtocolRevision = status.ProtocolRevision;
    p.BlockMode = BlockModeFor(p.PortType, status.NodeType, status.QuillonVersion);
    CDownload transfer(s.phases(), r.sink, s.prompts());
    transfer.SetUSBPortController(s.directUSB());
    r.inTransfer = true;
    r.transfer = transfer.DownloadNode(*m_comms, p);
    r.transferred = true;
    r.result.unconfirmedFrames = transfer.unconfirmedFrames();
    r.transferWarning = transfer.warning();
}

void DownloadRun::reportCheck(Run &r)
{
    if (!m_session->checkComplete())
        return;
    r.sink.addMessage(QString::fromLatin1(runtext::CheckComplete));
    for (const PhaseSummary &p : phaseSummaries(r.phases, {}))
        r.sink.addMessage(QStringLiteral("  A download would send Phase %1%2: %3, %4 region%5, %6 bytes")
                              .arg(p.phase)
                              .arg(p.phase == NodeOSPhase ? QStringLiteral(" (Node OS)") : QString())
                              .arg(QFileInfo(p.file).fileName())
                              .arg(p.regions)
                              .arg(p.regions == 1 ? QString() : QStringLiteral("s"))
                              .arg(p.dataBytes));
}

void DownloadRun::close(Run &r)
{
    DownloadResult &result = r.result;
    const int cancel = m_session->cancelState().value();
    r.portLost = m_comms->PortLost();
    if (r.portLost) {
        // The transfer says so itself when the loss reaches it; a step before it only ended.
        if (!(r.error && r.inTransfer))
            r.sink.addMessage(QString::fromLatin1(runtext::PortLost));
        if (!r.error)
            r.error = CommsError(err::PortNotOpen, QStringLiteral("data could not be received"),
                                 errorSource("DownloadRun", "runSteps"));
    }
    if (r.error) {
        result.errorNumber = r.error->number();
        result.errorSource = r.error->source();
        result.errorDescription = r.error->description();
    }
    if (r.connectCancelled || (result.outcome == DownloadOutcome::PortNotOpened && cancel == CancelState::Cancelled)) {
        // The user cancelled while the port opened: whatever the port did then, it was the user's choice.
        result.outcome = DownloadOutcome::Cancelled;
    } else if (result.outcome != DownloadOutcome::PortNotOpened &&
               result.outcome != DownloadOutcome::TransportUnavailable) {
        if (r.transferred) {
            switch (r.transfer) {
            case TransferOutcome::Completed: result.outcome = DownloadOutcome::Done; break;
            case TransferOutcome::NoData: result.outcome = DownloadOutcome::AlreadyUpdated; break;
            case TransferOutcome::Cancelled: result.outcome = DownloadOutcome::Cancelled; break;
            case TransferOutcome::Unconfirmed: result.outcome = DownloadOutcome::Unconfirmed; break;
            case TransferOutcome::Unfinished: result.outcome = DownloadOutcome::Failed; break;
            }
        } else if (cancel == CancelState::Cancelled) {
            result.outcome = DownloadOutcome::Cancelled;
        } else if (m_session->checkComplete() && !r.error && result.status.ErrorCode == 0) {
            result.outcome = DownloadOutcome::Checked;
        } else if (!r.error && result.status.ErrorCode == 0 && r.nodeAlreadyUpdated) {
            result.outcome = DownloadOutcome::AlreadyUpdated;
        } else {
            result.outcome = DownloadOutcome::Failed;
        }
    }
    if (r.portLost)
        result.outcome = DownloadOutcome::Failed;
    result.working = m_session->working();
    result.baudCode = m_session->selectedBaudCode();
    result.cancelState = cancel;
    result.phases = phaseSummaries(r.phases, r.sink.phaseBytes);
    result.osSkipped = nodeOSSkipped(r);
    result.explanation = explanationOf(r);

    bool open = false;
    try {
        open = m_comms->PortOpen();
    } catch (const CommsError &) {
        open = false;
    }
    if (open) {
        r.sink.addMessage(QStringLiteral("Closing port connection..."));
        try {
            CloseTransport(*m_comms, m_transports.get());
        } catch (const CommsError &e) {
            r.sink.addLog(UnexpectedErrorLine(e, QStringLiteral("ClosePort")));
        }
    }
    r.sink.addRawLog(QStringLiteral("\nEnd of download."));
    if (endedAsFailure(result.outcome)) {
        // The list says at a glance that this download failed, and why: its last error, or what
        // the explanation box is about to say.
        QString reason = WithoutErrorMarker(r.sink.lastError);
        if (reason.isEmpty())
            reason = FirstSentence(result.explanation);
        result.failureLine = reason.isEmpty() ? QStringLiteral("Download failed.")
                                              : QString::fromLatin1(runtext::DownloadFailed) + reason;
        if (r.sink.passthroughAssumed && IsLostCommunication(r.sink.lastError))
            result.failureLine += QStringLiteral("  ") + QString::fromLatin1(runtext::RecyclePower);
        r.sink.addMessage(result.failureLine);
    }
    r.sink.addMessage(QStringLiteral("Done."));

    result.bytesSent = m_comms->BytesSent();
    m_lastBytesSent = result.bytesSent;
    m_session->setComms(nullptr);
    m_session->cancelState().end();
    if (r.request.commsChanged)
        r.request.commsChanged(nullptr);
    m_comms.reset();
    m_transports.reset();
    m_running = false;
}

bool DownloadRun::nodeOSSkipped(Run &r)
{
    // Judged as the Node OS check judged, once it has run (its answers from the node are kept,
    // so nothing is asked again).
    DownloadSession &s = *m_session;
    NetworkStatus &status = r.result.status;
    if (!s.versionsApproved() || r.file.kind != KindDesign || !s.store().types().hasOwnNodeOS(r.file.nodeType))
        return false;
    const OSVersionTerms terms = OSVersionTermsOf(s, status);
    const bool due = r.result.working.forceFullDownload ||
                     (terms.nodeState != VersionFit::Fully && terms.fileState == VersionFit::Fully);
    const DownloadPhase &os = r.phases.phases[NodeOSPhase];
    return due && !(os.inUse && os.selected);
}

QString DownloadRun::explanationOf(Run &r)
{
    const DownloadResult &result = r.result;
    // A cancel is the user's choice, not a fault to explain; a check that passed has nothing to.
    if (result.outcome == DownloadOutcome::Cancelled || result.outcome == DownloadOutcome::Checked)
        return {};
    ExplanationContext context;
    context.captions = m_env.captions;
    context.supportAddress = m_session->supportAddress();
    const int type = result.status.NodeType;
    context.nodeTypeName = type != NoNodeType ? r.request.store->types().name(type) : r.file.nodeTypeName;
    context.baudCode = result.baudCode;
    context.bufferSize = result.working.bufferSize;

    QString text;
    // A lost port is what went wrong, whatever the step that met it recorded.
    if (!r.portLost)
        text = ExplainNetworkStatusError(result.status.ErrorCode, context);
    if (text.isEmpty() && r.error)
        text = ExplainTransferError(*r.error, context);
    if (text.isEmpty())
        text = r.transferWarning;
    return text;
}

void DownloadRun::explain(Run &r)
{
    m_session.reset();
    const QString &text = r.result.explanation;
    if (!text.isEmpty()) {
        m_env.prompts->messageBox(
            {text, QStringLiteral(ORBIX_APP_TITLE), PromptButtons::Ok, PromptIcon::Exclamation, 1});
    }
}

} // namespace orbix
