/*
 * Runs a system plan on one SystemRun in two stages. look() opens the port through the port type's
 * transport and, through lookAt, runs the download's network search and pings each node to build a
 * SystemSurvey. run() then walks the PlanStep list and gives each Download step to the one
 * DownloadRun, as the File and Download buttons would. All reporting passes through Tap, which
 * forwards to the front end's sink, turns phase and progress into per-node listener calls and
 * keeps the message that ended a download. m_stopRequested, once set by a cancel, an abort or a
 * failure, makes every later step skip.
 */
#include "production/SystemRun.h"

#include "transports/OpenTransport.h"

#include "comms/CTransCOMPort.h"
#include "comms/NodeQueries.h"
#include "comms/ORBXComms.h"
#include "engine/DownloadSession.h"
#include "engine/DownloadSteps.h"
#include "engine/StepReport.h"
#include "files/FileSelection.h"
#include "log/LogFiles.h"
#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "platform/SerialDevice.h"
#include "settings/DownloadSettings.h"
#include "transports/PortSelection.h"

#include <QFileInfo>

#include <algorithm>

namespace orbix {

namespace {

// A node that took its download finishes programming, restarts and settles with the rest of the
// network (a Serial Transceiver follows the network's speed back down) before the next node's
// download looks at the network.
constexpr double RestartSettleSeconds = 1.5;

// Node numbers in design order, such as "1, 5, 9", for the plan's log line and message.
QString nodeList(const SystemDesignSet &designs)
{
    QStringList numbers;
    for (const SystemDesign &d : designs.designs)
        numbers << QString::number(d.node());
    return numbers.join(QStringLiteral(", "));
}

} // namespace

// A hyphenated word; NodeResultText turns "already-up-to-date" into "already up to date".
QString NodeResultWord(NodeResult result)
{
    switch (result) {
    case NodeResult::Done: return QStringLiteral("done");
    case NodeResult::AlreadyUpToDate: return QStringLiteral("already-up-to-date");
    case NodeResult::Failed: return QStringLiteral("failed");
    case NodeResult::Cancelled: return QStringLiteral("cancelled");
    case NodeResult::NotFound: return QStringLiteral("not-found");
    case NodeResult::Skipped: break;
    }
    return QStringLiteral("skipped");
}

QString NodeResultText(NodeResult result)
{
    return NodeResultWord(result).replace(QLatin1Char('-'), QLatin1Char(' '));
}

// Keeps the first line of the explanation and cuts it after the first full stop followed by two
// spaces. For example, "No answer.  Check the cable.\nMore" gives "No answer.". An empty
// explanation falls back to the last message, collapsed onto one line.
QString OneLineReason(const QString &explanation, const QString &lastMessage)
{
    QString text = explanation.trimmed();
    if (text.isEmpty())
        return lastMessage.simplified();
    text = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    // The program's texts end a sentence with a full stop and two spaces.
    const qsizetype end = text.indexOf(QStringLiteral(".  "));
    if (end >= 0)
        text = text.left(end + 1);
    return text.simplified();
}

// The front end's sink, with an ear for the running node's phase and progress and for the
// message that ended its download.
class SystemRun::Tap : public IReportSink {
public:
    explicit Tap(IReportSink &to) : m_to(to) {}

    // Resets the per-node state so the next tell() always reaches the new listener, since
    // m_percent starts at -1.
    void beginNode(int index, ISystemRunListener *listener)
    {
        m_index = index;
        m_listener = listener;
        m_phase = 0;
        m_percent = -1;
        m_lastMessage.clear();
    }
    // Between nodes, and during look(), progress reaches no listener.
    void endNode() { m_listener = nullptr; }
    const QString &lastMessage() const { return m_lastMessage; }

    // Every message is forwarded; only lastMessage skips the two closing lines, so it holds what
    // ended the download.
    void addMessage(const QString &text) override
    {
        m_to.addMessage(text);
        // The closing lines come after whatever ended the download.
        if (text != QLatin1String("Closing port connection...") && text != QLatin1String("Done."))
            m_lastMessage = text;
    }
    void removeMessage() override { m_to.removeMessage(); }
    void addLog(const QString &text) override { m_to.addLog(text); }
    // A new phase is reported at once, at 0 percent when no progress has come yet.
    void updatePhase(int phase, int frame) override
    {
        m_to.updatePhase(phase, frame);
        m_phase = phase;
        tell(std::max(m_percent, 0));
    }
    void updateProgress(int fv, int fm, int tv, int tm) override
    {
        m_to.updateProgress(fv, fm, tv, tm);
        // tm must be positive to divide. tv is clamped and widened so that tv*100 cannot overflow:
        // tv 750 of tm 1000 gives 75.
        if (tm > 0)
            tell(int(qint64(std::clamp(tv, 0, tm)) * 100 / tm));
    }
    void addRawLog(const QString &text) override { m_to.addRawLog(text); }
    void addErrorLog(const QString &text) override { m_to.addErrorLog(text); }
    void clearMessages() override { m_to.clearMessages(); }

private:
    void tell(int percent)
    {
        // The listener hears only changes of percent or phase.
        if (percent == m_percent && m_phase == m_toldPhase)
            return;
        m_percent = percent;
        m_toldPhase = m_phase;
        if (m_listener)
            m_listener->nodeProgress(m_index, m_phase, percent);
    }

    IReportSink &m_to;
    ISystemRunListener *m_listener = nullptr;
    int m_index = 0;
    int m_phase = 0;
    // -1 so the very first report is never taken as a repeat.
    int m_toldPhase = -1;
    int m_percent = -1;
    QString m_lastMessage;
};

SystemRun::SystemRun(SystemRunSetup setup) : m_setup(std::move(setup))
{
    // The DownloadRun gets a copy of the environment whose sink is the tap, so each download's
    // messages and progress pass through it.
    m_tap = std::make_unique<Tap>(*m_setup.environment.sink);
    DownloadRunEnvironment env = m_setup.environment;
    env.sink = m_tap.get();
    m_download = std::make_unique<DownloadRun>(env);
}

SystemRun::~SystemRun() = default;

int SystemRun::cancelState() const
{
    // While looking the look's session answers; otherwise the download does, and Idle is returned
    // when there is neither.
    if (m_lookSession)
        return m_lookSession->cancelState().value();
    return m_download ? m_download->cancelState() : CancelState::Idle;
}

// Null between steps and outside a look, so Escape and Cancel then do nothing.
CancelState *SystemRun::currentCancel() const
{
    if (m_lookSession)
        return &m_lookSession->cancelState();
    if (m_download->running() && m_download->session())
        return &m_download->session()->cancelState();
    return nullptr;
}

void SystemRun::Escape()
{
    if (CancelState *c = currentCancel()) {
        c->escape();
        // A stop is requested only when the escape became a cancel.
        if (c->cancelled())
            m_stopRequested = true;
    }
}

bool SystemRun::Cancel()
{
    CancelState *c = currentCancel();
    // False when nothing is running or the cancel was refused; the run goes on then.
    if (!c || !c->cancel())
        return false;
    m_stopRequested = true;
    return true;
}

void SystemRun::Abort(const QString &note)
{
    // Set before anything else, so later steps skip even when nothing is running to abort.
    m_stopRequested = true;
    if (CancelState *c = currentCancel())
        c->abort(note);
}

SystemSurvey SystemRun::look(const SystemDesignSet &designs)
{
    SystemSurvey survey;
    IReportSink &sink = *m_tap;
    const int portType = m_setup.portType;
    // The outcome stays at its default of Failed; nothing is opened or sent.
    if (designs.designs.empty()) {
        survey.reason = QStringLiteral("no Design to plan");
        return survey;
    }
    if (portType != PortUsbTransceiver && portType != PortSerialTransceiver) {
        survey.outcome = SystemSurvey::Unavailable;
        survey.reason = QString::fromLatin1(SystemThroughTransceiverOnly);
        sink.addMessage(survey.reason);
        return survey;
    }

    const QString &logPath = m_setup.environment.logPath;
    // The log is trimmed once, before the look writes to it.
    if (!logPath.isEmpty())
        deleteLogIfTooLarge(logPath);
    // Without a factory no device is made; the transports get the same factory for their own use.
    std::unique_ptr<ISerialDevice> device = m_setup.makeSerialDevice ? m_setup.makeSerialDevice() : nullptr;
    TransportServices services;
    services.host = m_setup.environment.host;
    services.makeSerialDevice = m_setup.makeSerialDevice;
    services.sink = &sink;
    services.prompts = m_setup.environment.prompts;
    const std::unique_ptr<TransportSet> transports =
        m_setup.environment.makeTransports ? m_setup.environment.makeTransports(services) : MakeTransportSet(services);
    ORBXComms comms(*m_setup.environment.host, device.get());
    comms.SetLog(&sink);
    comms.SetTransportProvider(transports.get());
    // The front end is given the look's comms here and null once the port is closed.
    m_looking = true;
    sink.clearMessages();
    if (m_setup.commsChanged)
        m_setup.commsChanged(&comms);

    const QString system = designs.designs.front().system;
    sink.addRawLog(QString());
    sink.addRawLog(QStringLiteral("*** System plan: ") +
                   (system.isEmpty() ? QStringLiteral("(no system name)") : system) + QStringLiteral(", nodes ") +
                   nodeList(designs) + QStringLiteral(" ***"));
    sink.addMessage(QStringLiteral("Looking at the network for nodes ") + nodeList(designs) + QStringLiteral("..."));

    const int n = m_setup.comPort;
    // The port opens as a download opens it, through the port type's transport.
    ConnectRequest connect;
    connect.portType = m_setup.portType;
    connect.comPort = n;
    connect.modemInitString = m_setup.settings->modemInitString;
    connect.message = [&sink](const QString &text) { sink.addMessage(text); };
    OpenResult open;
    // A CommsError from opening is treated like any port that did not open.
    try {
        open = OpenTransport(comms, transports.get(), connect, &sink);
    } catch (const CommsError &) {
        open.kind = OpenResult::NotOpened;
    }
    const bool opened = open.kind == OpenResult::Opened;
    // A transport that cannot be used is also reported as PortNotOpened, with the transport's own
    // message.
    if (open.kind == OpenResult::Unavailable) {
        survey.reason = TransportUnavailableMessage(m_setup.portType);
        sink.addMessage(survey.reason);
        survey.outcome = SystemSurvey::PortNotOpened;
    } else if (!opened) {
        survey.outcome = SystemSurvey::PortNotOpened;
        // The system's reason comes first, then the device's last error; with neither the report
        // carries no detail.
        survey.portError = !open.systemReason.isEmpty() ? open.systemReason : device ? device->lastError() : QString();
        ReportPortNotOpened(sink, n, survey.portError);
        survey.reason = QStringLiteral("COM%1 could not be opened").arg(n) +
                        (survey.portError.isEmpty() ? QString() : QStringLiteral(": ") + survey.portError);
    } else {
        try {
            lookAt(comms, designs, survey);
        } catch (const CommsError &e) {
            sink.addLog(UnexpectedErrorLine(e, QStringLiteral("SystemRun::look")));
            // Whether the throw came from a cancel is read from comms, not from the error.
            survey.outcome = comms.Cancelled() ? SystemSurvey::Cancelled : SystemSurvey::Failed;
            survey.reason = e.description();
        }
        // The port is closed whether or not lookAt threw; an error on closing is only logged.
        try {
            if (comms.PortOpen())
                comms.ClosePort();
        } catch (const CommsError &e) {
            sink.addLog(UnexpectedErrorLine(e, QStringLiteral("ClosePort")));
        }
    }

    if (m_setup.commsChanged)
        m_setup.commsChanged(nullptr);
    m_looking = false;
    // A cancelled look makes a following run() skip every download.
    if (survey.outcome == SystemSurvey::Cancelled)
        m_stopRequested = true;
    return survey;
}

void SystemRun::lookAt(ORBXComms &comms, const SystemDesignSet &designs, SystemSurvey &survey)
{
    // The download's own search, for the plan's first node: the transceiver, a live system and
    // a node at 99, with every line a download shows and logs.
    const FileInfo &first = designs.designs.front().file;
    // An empty phase table: the session searches the network but has nothing to send.
    PhaseTable nothingToSend;
    DownloadSession session(first, nothingToSend, *m_setup.store, *m_setup.settings, *m_setup.environment.prompts,
                            *m_tap);
    session.setComms(&comms);
    session.setTargetNode(first.nodeNumber);
    session.setPortType(m_setup.portType);
    session.cancelState().begin(&comms, m_tap.get());
    // m_lookSession points at this stack session. Forget is declared after the session, so it ends
    // the cancel state and clears the pointer before the session is destroyed, on every exit
    // including a throw.
    m_lookSession = &session;
    struct Forget {
        SystemRun *run;
        ~Forget()
        {
            run->m_lookSession->cancelState().end();
            run->m_lookSession = nullptr;
        }
    } forget{this};
    const auto cancelled = [&session] { return session.cancelState().cancelled(); };

    survey.status = GetNetworkStatus(session);
    if (cancelled()) {
        survey.outcome = SystemSurvey::Cancelled;
        survey.reason = QStringLiteral("cancelled by the user");
        return;
    }
    // Any nonzero code fails the look; codes without their own text get the general one.
    switch (survey.status.ErrorCode) {
    case 0: break;
    case 1: survey.reason = QStringLiteral("the Serial Transceiver did not enter passthrough mode"); break;
    case 11: survey.reason = QStringLiteral("more than one node answers at node %1").arg(first.nodeNumber); break;
    case 13: survey.reason = QStringLiteral("more than one node waits at 99"); break;
    default: survey.reason = QStringLiteral("the network search failed"); break;
    }
    if (survey.status.ErrorCode != 0) {
        survey.outcome = SystemSurvey::Failed;
        return;
    }

    // The other nodes are only asked whether they are there: two nodes at one number are found
    // by that node's own download, as they are for the first node above.
    for (const SystemDesign &d : designs.designs) {
        // Each node the loop reaches gets an entry, Absent unless proven live.
        NodeOnNetwork &seen = survey.nodes[d.node()];
        // Without a live system no node is pinged and all stay Absent.
        if (!survey.status.LiveSystem)
            continue;
        // The first node reuses the search's answer instead of being pinged again; the ping's
        // reply and single flags are not used.
        bool answered = survey.status.TargetAnswered;
        if (d.node() != first.nodeNumber) {
            std::int32_t reply = 0;
            bool single = false;
            answered = comms.PingNode(d.node(), reply, 2, 2.0f, single);
        }
        if (cancelled())
            break;
        if (!answered)
            continue;
        seen.state = NodeOnNetwork::Live;
        // When the version cannot be read the node is still live, with osRead false.
        seen.osRead = comms.GetOSVersion(d.node(), seen.osMajor, seen.osMinor, 2, 2.0f);
        if (cancelled())
            break;
    }
    // The type at 99 is asked for only when the search found a node there; otherwise it keeps its
    // default.
    if (!cancelled() && survey.status.InvalidNodeFound)
        survey.typeAt99 = GetNodeType(comms, true, InvalidatedNodeAddress, NodeTypeUnknown, 1.5f);
    if (cancelled()) {
        survey.outcome = SystemSurvey::Cancelled;
        survey.reason = QStringLiteral("cancelled by the user");
        return;
    }
    // The waiting node is assigned only after a complete, uncancelled look.
    AssignWaitingNode(designs, survey);
    survey.outcome = SystemSurvey::Looked;
}

std::vector<NodeRunOutcome> SystemRun::run(const std::vector<PlanStep> &plan, ISystemRunListener *listener)
{
    std::vector<NodeRunOutcome> outcomes;
    QString stopReason;
    // Once the waiting node's download ends badly, every later live node is skipped, because a
    // node at 99 still blocks them.
    int stillWaiting = 0; // the node at 99 whose download did not end well
    for (int i = 0; i < int(plan.size()); ++i) {
        const PlanStep &step = plan[std::size_t(i)];
        NodeRunOutcome o;
        o.step = step;
        o.after = step.before();
        // NotFound and Blocked steps keep their own reasons even after a stop, because these
        // checks come first.
        if (step.action == PlanStep::NotFound) {
            o.result = NodeResult::NotFound;
            o.reason = step.why;
        } else if (step.action == PlanStep::Blocked) {
            o.reason = step.why;
        } else if (m_stopRequested) {
            o.reason = stopReason.isEmpty() ? QStringLiteral("the run was stopped") : stopReason;
        } else if (stillWaiting != 0 && !step.waiting) {
            o.reason = QStringLiteral("node %1 still waits at 99: no live node can be downloaded while it waits")
                           .arg(stillWaiting);
        } else {
            // Only here does a step actually run; the listener hears nodeBegins for these steps
            // alone, but nodeEnds for every step.
            o = runStep(i, step, listener);
            const bool good = o.result == NodeResult::Done || o.result == NodeResult::AlreadyUpToDate;
            if (!good && step.waiting)
                stillWaiting = step.node();
            // A cancel always stops the run; a failure stops it only when keepGoing is off.
            if (o.result == NodeResult::Cancelled) {
                m_stopRequested = true;
                stopReason = QStringLiteral("the run was cancelled at node %1").arg(step.node());
            } else if (!good && !m_setup.keepGoing) {
                m_stopRequested = true;
                stopReason = QStringLiteral("the run stopped when node %1 failed").arg(step.node());
            }
        }
        if (listener)
            listener->nodeEnds(i, o);
        outcomes.push_back(o);
    }
    return outcomes;
}

NodeRunOutcome SystemRun::runStep(int index, const PlanStep &step, ISystemRunListener *listener)
{
    NodeRunOutcome o;
    o.step = step;
    o.after = step.before();
    if (listener)
        listener->nodeBegins(index, step);
    // The End guard detaches the listener from the tap on every return from this step.
    m_tap->beginNode(index, listener);
    struct End {
        Tap &tap;
        ~End() { tap.endNode(); }
    } end{*m_tap};

    // The File button, then Download, as the user would do for this Design.
    const QString &path = step.design.file.path;
    FileSelection selection(*m_setup.store, *m_setup.environment.prompts, *m_tap);
    // A file the selection refuses fails the step without any download being attempted.
    if (!selection.selectFile(path, KindNone)) {
        DownloadResult refused;
        refused.outcome = DownloadOutcome::FileRefused;
        o.download = refused;
        o.result = NodeResult::Failed;
        o.reason = QStringLiteral("the file could not be selected");
        return o;
    }
    // Uses the environment's clock when there is one, so the description is dated on the host's
    // time.
    const QDate today = m_setup.environment.clock ? m_setup.environment.clock().date() : QDate::currentDate();
    selection.describeSelectedFile(today);

    // A fresh serial device for each node's download.
    std::unique_ptr<ISerialDevice> device = m_setup.makeSerialDevice ? m_setup.makeSerialDevice() : nullptr;
    DownloadRequest request;
    request.selection = &selection;
    request.selectedModified = QFileInfo(path).lastModified();
    request.store = m_setup.store;
    request.settings = m_setup.settings;
    request.saveSettings = m_setup.saveSettings;
    request.portType = m_setup.portType;
    request.comPort = m_setup.comPort;
    request.targetNode = step.node();
    // Choosing the Node OS inside the Design ticks Full Download, as in the window.
    request.forceFullDownload = m_setup.forceFullDownload || selection.embeddedOSChosen();
    request.serialControl = device.get();
    request.commsChanged = m_setup.commsChanged;
    // The download reports through the tap, so lastMessage and progress belong to this node.
    const DownloadResult r = m_download->run(request);
    o.download = r;
    o.seconds = r.seconds;
    // Once committed, the host pauses for RestartSettleSeconds on its own clock before the next
    // node.
    if (r.cancelState == CancelState::Committed) {
        Host &host = *m_setup.environment.host;
        host.pause(Deadline::steadyIn(host, RestartSettleSeconds));
    }

    switch (r.outcome) {
    case DownloadOutcome::Done: o.result = NodeResult::Done; break;
    case DownloadOutcome::AlreadyUpdated: o.result = NodeResult::AlreadyUpToDate; break;
    case DownloadOutcome::Declined: o.result = NodeResult::Cancelled; break;
    // Any other outcome is a cancel only when the cancel state says so.
    default:
        // A transfer that stopped because its file went away is a failure, not a cancel.
        o.result = r.cancelState == CancelState::Cancelled ? NodeResult::Cancelled : NodeResult::Failed;
        break;
    }
    // The setup's hook may reclassify a failed download as the user's choice.
    if (o.result == NodeResult::Failed && m_setup.declinedByUser && m_setup.declinedByUser(r))
        o.result = NodeResult::Cancelled;

    switch (o.result) {
    case NodeResult::Done:
    case NodeResult::AlreadyUpToDate: o.after = QStringLiteral("live, Design ") + step.designVersion(); break;
    default:
        // Once the bootloader took the download the node's program is gone until one ends well.
        if (r.cancelState == CancelState::Committed)
            o.after = QStringLiteral("waiting at 99 (incomplete)");
        // A real cancel gives the short text; otherwise a port error names the port, and anything
        // else is cut to one line from the explanation or the tap's last message.
        if (o.result == NodeResult::Cancelled && r.outcome != DownloadOutcome::Failed)
            o.reason = QStringLiteral("cancelled by the user");
        else if (!r.portError.isEmpty())
            o.reason = QStringLiteral("COM%1 could not be opened: ").arg(m_setup.comPort) + r.portError;
        else
            o.reason = OneLineReason(r.explanation, m_tap->lastMessage());
        break;
    }
    return o;
}

} // namespace orbix
