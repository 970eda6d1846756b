/*
 * Invalidates one node. The steps are: open a transport, wake a Serial Transceiver if one is used,
 * find and mount the target, send it to its bootloader, then confirm that a bootloader answers at
 * InvalidatedNodeAddress. Run builds a fresh device, transport set and ORBXComms for each run, and
 * closePort tears them all down whatever the outcome. Each step returns an Ending: empty means
 * carry on, a status ends the run. After every blocking exchange a step checks stopped(), so a
 * cancel from Cancel or from the comms layer ends the run as Cancelled. Texts go through show,
 * which keeps the last one as the result's message.
 */
#include "nodemaint/InvalidateProcedure.h"

#include "buildconfig.h"
#include "comms/BootloaderCommands.h"
#include "comms/CTransCOMPort.h"
#include "comms/NetworkMessages.h"
#include "comms/NodeQueries.h"
#include "comms/ORBXComms.h"
#include "engine/BootloaderCmd.h"
#include "files/NodeTypes.h"
#include "platform/HandlerGuard.h"
#include "platform/ReportSink.h"
#include "platform/SerialDevice.h"
#include "platform/UserPrompts.h"
#include "transports/IDirectUSBController.h"
#include "transports/OpenTransport.h"
#include "transports/PortSelection.h"

namespace orbix {

namespace {

// The bootloader command of the Lumen III check, and the baud-rate code it asks for.
constexpr int Baud9600Code = 1;

// Where the error report says an error happened.
const char *const ProcedureName = "InvalidateNode";

QString num(int n)
{
    return QString::number(n);
}

QString productName()
{
    return QStringLiteral(ORBIX_PRODUCT_NAME);
}

} // namespace

InvalidateOutcome OutcomeOf(InvalidateStatus status)
{
    // The three ways of never reaching the node all map to PortNotOpened. Every other failure,
    // including InvalidatedNodePresent and Error, maps to Failed.
    switch (status) {
    case InvalidateStatus::Invalidated: return InvalidateOutcome::Done;
    case InvalidateStatus::RemoteNotEnabled:
    case InvalidateStatus::TransportNotAvailable:
    case InvalidateStatus::PortNotOpened: return InvalidateOutcome::PortNotOpened;
    case InvalidateStatus::Cancelled: return InvalidateOutcome::Cancelled;
    default: return InvalidateOutcome::Failed;
    }
}

QString StatusName(InvalidateStatus status)
{
    switch (status) {
    case InvalidateStatus::Invalidated: return QStringLiteral("invalidated");
    case InvalidateStatus::RemoteNotEnabled: return QStringLiteral("remote-not-enabled");
    case InvalidateStatus::TransportNotAvailable: return QStringLiteral("transport-not-available");
    case InvalidateStatus::PortNotOpened: return QStringLiteral("port-not-opened");
    case InvalidateStatus::PassthroughFailed: return QStringLiteral("passthrough-failed");
    case InvalidateStatus::InvalidatedNodePresent: return QStringLiteral("invalidated-node-present");
    case InvalidateStatus::TargetNotFound: return QStringLiteral("target-not-found");
    case InvalidateStatus::DuplicateTarget: return QStringLiteral("duplicate-target");
    case InvalidateStatus::NotMounted: return QStringLiteral("not-mounted");
    case InvalidateStatus::MultipleBootloaders: return QStringLiteral("multiple-bootloaders");
    case InvalidateStatus::Rejected: return QStringLiteral("rejected");
    case InvalidateStatus::NotInvalidated: return QStringLiteral("not-invalidated");
    case InvalidateStatus::LumenCheckFailed: return QStringLiteral("lumen-check-failed");
    case InvalidateStatus::Cancelled: return QStringLiteral("cancelled");
    case InvalidateStatus::Error: return QStringLiteral("error");
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return QStringLiteral("error");
}

InvalidateProcedure::InvalidateProcedure(Host &host, SerialDeviceFactory makeSerialDevice, IUserPrompts &prompts,
                                         TransportSetFactory makeTransports)
    : m_host(host), m_makeSerialDevice(std::move(makeSerialDevice)), m_prompts(prompts),
      m_makeTransports(std::move(makeTransports))
{
}

InvalidateProcedure::~InvalidateProcedure() = default;

QString InvalidateProcedure::RemoteNotEnabledText()
{
    return QStringLiteral("Invalidating nodes over a remote connection is not enabled in this version of Downloader.");
}

bool InvalidateProcedure::Cancel()
{
    // Passes the request to the cancel state; a running step sees it through stopped() once its
    // current exchange returns.
    return m_cancel.cancel();
}

void InvalidateProcedure::Abort()
{
    m_cancel.abort();
}

bool InvalidateProcedure::stopped() const
{
    // Stops on this procedure's own cancel, or on one the comms layer reports. m_comms is null
    // outside Run, so only the first applies then.
    return m_cancel.cancelled() || (m_comms && m_comms->Cancelled());
}

void InvalidateProcedure::show(const QString &text)
{
    // The last text shown becomes InvalidateResult::message.
    m_lastMessage = text;
    if (m_onMessage)
        m_onMessage(text);
}

void InvalidateProcedure::stage(InvalidateStage s)
{
    // The node has the command: a cancel would only leave the outcome unknown.
    if (s == InvalidateStage::Confirming)
        m_cancel.commit();
    if (m_onStage)
        m_onStage(s);
}

QString InvalidateProcedure::typeName(int code) const
{
    // A node type table, when one is set, names the types; otherwise the built-in names are used.
    return m_types ? m_types->name(code) : BuiltInNodeTypeName(code);
}

InvalidateResult InvalidateProcedure::Run(const InvalidateRequest &request)
{
    InvalidateResult result;
    // A second Run during an active one returns a default result at once and touches nothing.
    if (m_running)
        return result;
    // Over a remote connection the node would be invalidated on another user's network.
    if (request.portType == PortRemote) {
        // The refusal is shown as a box, before any port or comms object is made.
        m_prompts.messageBox({RemoteNotEnabledText(), productName(), PromptButtons::Ok, PromptIcon::Exclamation, 1});
        result.status = InvalidateStatus::RemoteNotEnabled;
        return result;
    }

    // Cancelled before it began: nothing is opened.
    if (m_cancel.cancelled())
        return result;

    // Everything per-run is rebuilt from the same host and factories, so nothing carries over from
    // an earlier run.
    m_running = true;
    m_portWasOpen = false;
    m_lastMessage.clear();
    m_device = m_makeSerialDevice ? m_makeSerialDevice() : nullptr;
    TransportServices services;
    services.host = &m_host;
    services.makeSerialDevice = m_makeSerialDevice;
    services.sink = m_log;
    services.prompts = &m_prompts;
    services.rereadPorts = m_rereadPorts;
    // A supplied factory replaces the transport set; without one, MakeTransportSet builds it from
    // the same services.
    m_transports = m_makeTransports ? m_makeTransports(services) : MakeTransportSet(services);
    m_comms = std::make_unique<ORBXComms>(m_host, m_device.get());
    m_comms->SetLog(m_log);
    m_comms->SetTransportProvider(m_transports.get());
    // The cancel state is bound to this run's comms until closePort ends it.
    m_cancel.begin(m_comms.get(), nullptr);

    try {
        // Both exception kinds are stored in result.error and reported once through
        // ReportRaisedError under ProcedureName. The status from steps is then replaced below.
        result.status = steps(request, result);
    } catch (const CommsError &e) {
        result.error = e;
        reportError(e.number(), e.description(), e.source());
    } catch (const std::exception &e) {
        result.error = CommsError(0, QString::fromLocal8Bit(e.what()), QString());
        reportError(0, result.error->description(), QString());
    }
    if (result.error) {
        // An error before the port was open is a port that could not be opened, and the
        // dialog says so rather than going on showing "Opening port...".
        if (!m_portWasOpen && !portOpen()) {
            show(QStringLiteral("Error: Cannot open COM port."));
            result.status = InvalidateStatus::PortNotOpened;
            // portError holds the device's last error text, or is empty when no device was made.
            result.portError = portErrorText();
        } else {
            result.status = InvalidateStatus::Error;
        }
    }

    // Closing the port, clearing m_running and the Finished stage happen on every path once the
    // run has begun, including after an exception.
    closePort();
    result.message = m_lastMessage;
    m_running = false;
    stage(InvalidateStage::Finished);
    return result;
}

bool InvalidateProcedure::portOpen() const
{
    // Asking a port without a control raises; that port is not open either.
    try {
        return m_comms && m_comms->PortOpen();
    } catch (...) {
        return false;
    }
}

QString InvalidateProcedure::portErrorText() const
{
    return m_device ? m_device->lastError() : QString();
}

void InvalidateProcedure::closePort()
{
    // The closing step: errors here are past caring about.
    try {
        // Errors from closing are swallowed so the release always follows in this order: cancel
        // state, comms, transports, device. Comms goes before the device it was built on.
        if (m_comms)
            CloseTransport(*m_comms, m_transports.get());
    } catch (...) {
    }
    m_cancel.end();
    m_comms.reset();
    m_transports.reset();
    m_device.reset();
}

void InvalidateProcedure::reportError(std::uint32_t number, const QString &description, const QString &source)
{
    ReportRaisedError(m_log, &m_prompts, CommsError(number, description, source), QLatin1String(ProcedureName));
}

void InvalidateProcedure::reportFailure(const QString &text, const QString &explanation)
{
    // The line goes to both the download log and the error log. The box repeats the text and adds
    // the explanation after a blank line.
    const QString line = QStringLiteral("!Error: ") + text;
    if (m_log) {
        m_log->addLog(line);
        m_log->addErrorLog(line);
    }
    showErrorBox(text + QStringLiteral("\n\n") + explanation);
}

void InvalidateProcedure::showErrorBox(const QString &text)
{
    try {
        // A box that throws is ignored, so reporting a failure never raises out of the procedure.
        m_prompts.messageBox({text, productName(), PromptButtons::Ok, PromptIcon::Critical, 1});
    } catch (...) {
    }
}

// The steps from opening the port to the node's confirmation, stage by stage: returns how the
// run ended; the closing step is the caller's.
InvalidateStatus InvalidateProcedure::steps(const InvalidateRequest &request, InvalidateResult &result)
{
    const int n = request.targetNode;
    stage(InvalidateStage::Started);
    show(QStringLiteral("Opening port..."));
    // An Ending with a value ends the run with that status, and it is returned as is.
    if (const Ending end = openPort(request, result))
        return *end;
    // From here on, a raised error is reported as Error rather than PortNotOpened.
    m_portWasOpen = true;
    // The Serial Transceiver passes the network through only once it has been asked to.
    if (request.portType == PortSerialTransceiver) {
        if (const Ending end = initializeTransceiver())
            return *end;
    }

    TargetFound target;
    // On the node's own USB port the node names itself, so the network search and the check for
    // another bootloader are skipped.
    if (request.portType == PortDirectUsb) {
        if (const Ending end = findTargetOnUsb(n, target, result))
            return *end;
    } else {
        if (const Ending end = findTarget(n, target, result))
            return *end;
        if (const Ending end = refuseBesideAnotherBootloader(n, target, result))
            return *end;
    }
    // Shared by both paths: a target that was not found, is duplicated or could not be mounted
    // ends the run here.
    if (const Ending end = refuseUnusableTarget(n, target))
        return *end;

    bool mountedAt99 = false;
    if (const Ending end = sendInvalidate(n, target.type, result, mountedAt99))
        return *end;
    // From here on the cancel state is committed.
    stage(InvalidateStage::Confirming);
    if (const Ending end = confirmInvalidated(n, target.type, mountedAt99))
        return *end;

    show(QStringLiteral("Node ") + num(n) + QStringLiteral(" successfully invalidated."));
    stage(InvalidateStage::Succeeded);
    return InvalidateStatus::Invalidated;
}

InvalidateProcedure::Ending InvalidateProcedure::openPort(const InvalidateRequest &request, InvalidateResult &result)
{
    using S = InvalidateStatus;
    ConnectRequest connect;
    connect.portType = request.portType;
    connect.comPort = request.portNumber;
    connect.targetNode = request.targetNode;
    connect.modemInitString = request.modemInitString;
    connect.invalidating = true;
    connect.message = [this](const QString &text) { show(text); };
    // Only Opened lets the run continue; every other kind maps to a status below.
    const OpenResult opened = OpenTransport(*m_comms, m_transports.get(), connect, nullptr);
    switch (opened.kind) {
    case OpenResult::Opened: return std::nullopt;
    case OpenResult::Unavailable:
        show(request.portType == PortDirectUsb
                 ? QStringLiteral("Invalidating a node through its Lumen III USB Direct port is not available in "
                                  "this version yet.")
                 : QStringLiteral("Invalidating a node over a modem is not available in this version yet."));
        return S::TransportNotAvailable;
    // A raised port error is thrown on to Run's catch. That catch reports it and chooses
    // PortNotOpened or Error by whether the port is open.
    case OpenResult::NotOpened:
        // What the port raised gets the error report before the message.
        if (opened.error)
            throw *opened.error;
        // Reached only when nothing was raised: the system's reason goes into portError.
        show(QStringLiteral("Error: Cannot open COM port."));
        result.portError = opened.systemReason;
        return S::PortNotOpened;
    case OpenResult::NoRxTx:
        show(QStringLiteral("Error: Cannot open COM port."));
        result.portError = portErrorText();
        return S::PortNotOpened;
    // The transport's own refusal text is shown as it is.
    case OpenResult::Refused: show(opened.message); return S::PortNotOpened;
    case OpenResult::Cancelled: return S::Cancelled;
    }
    return std::nullopt;
}

InvalidateProcedure::Ending InvalidateProcedure::initializeTransceiver()
{
    using S = InvalidateStatus;
    ORBXComms &comms = *m_comms;
    show(QStringLiteral("Attempting to initialize Transceiver..."));
    // stopped() is checked after each blocking call, so no further exchange follows a cancel.
    const bool answered = comms.TransceiverPing();
    if (stopped())
        return S::Cancelled;
    if (answered) {
        const int code = comms.TransceiverPassthroughInit();
        if (stopped())
            return S::Cancelled;
        // A passthrough code below 1 counts as failure: 0 ends the run with PassthroughFailed.
        if (code < 1) {
            show(QStringLiteral("Error: Passthrough mode failed."));
            return S::PassthroughFailed;
        }
        show(QStringLiteral("Serial Transceiver has been initialized."));
    } else {
        // A transceiver left in passthrough is silent to its ping and passes everything on.
        show(QStringLiteral("Assuming the Transceiver's power has not been recycled..."));
        comms.Pause(1.5f);
        if (stopped())
            return S::Cancelled;
    }
    return std::nullopt;
}

InvalidateProcedure::Ending InvalidateProcedure::findTarget(int n, TargetFound &target, InvalidateResult &result)
{
    using S = InvalidateStatus;
    ORBXComms &comms = *m_comms;
    const QString node = num(n);
    show(QStringLiteral("Searching for Node ") + node + QStringLiteral("..."));
    std::int32_t replyData = 0;
    bool singleAtN = true;
    // target.duplicate is the inverse of the flag PingNode leaves in singleAtN. This lets a failed
    // search still be told apart as a node number used twice.
    target.found = comms.PingNode(n, replyData, 3, 2.5f, singleAtN);
    if (stopped())
        return S::Cancelled;
    target.duplicate = !singleAtN;

    if (target.found) {
        show(QStringLiteral("Mounting Node ") + node + QStringLiteral("..."));
        bool single = true;
        // Mounting is tried only for a found node, and its single flag is not looked at.
        target.mounted = comms.MountNode(n, replyData, 2, 2.0f, single);
        if (stopped())
            return S::Cancelled;
    }
    show(QStringLiteral("Detecting node type..."));
    // The type is asked for even when the node was not found, and it is recorded in the result
    // either way.
    target.type = GetNodeType(comms, false, n, NodeTypeUnknown, 1.5f);
    if (stopped())
        return S::Cancelled;
    result.targetType = target.type;
    return std::nullopt;
}

IDirectUSBController *InvalidateProcedure::usbPort() const
{
    // Returns null unless both the transport set and comms exist and the current port's transport
    // has a USB controller. Callers use null to skip every USB-only step.
    ITransport *t = m_transports && m_comms ? m_transports->transport(m_comms->TargetPort()) : nullptr;
    return t ? t->usbPortController() : nullptr;
}

InvalidateProcedure::Ending InvalidateProcedure::findTargetOnUsb(int n, TargetFound &target, InvalidateResult &result)
{
    using S = InvalidateStatus;
    const QString node = num(n);
    show(QStringLiteral("Searching for Node ") + node + QStringLiteral("..."));
    IDirectUSBController *usb = usbPort();
    int type = NodeTypeUnknown, number = -1;
    const bool identified = usb && usb->IdentifyNode(type, number);
    if (stopped())
        return S::Cancelled;
    // A node reporting the invalidated address is already in its bootloader, so the run ends with
    // that node's type recorded.
    if (identified && number == InvalidatedNodeAddress) {
        result.invalidatedType = type;
        show(QStringLiteral("Node ") + node +
             QStringLiteral(" was not detected in the system.  However, there is an invalidated ") + typeName(type) +
             QStringLiteral(" node already in the system."));
        return S::InvalidatedNodePresent;
    }
    // No answer, or a node with another number, is reported as a port problem and ends as
    // TargetNotFound.
    if (!identified || number != n) {
        show(QStringLiteral("There was a problem opening the Direct Node USB port."));
        return S::TargetNotFound;
    }
    target.found = true;
    target.type = type;
    result.targetType = type;
    show(QStringLiteral("Mounting Node ") + node + QStringLiteral("..."));
    std::int32_t replyData = 0;
    bool single = true;
    target.mounted = m_comms->MountNode(n, replyData, 2, 2.0f, single);
    if (stopped())
        return S::Cancelled;
    return std::nullopt;
}

InvalidateProcedure::Ending InvalidateProcedure::refuseBesideAnotherBootloader(int n, const TargetFound &target,
                                                                               InvalidateResult &result)
{
    using S = InvalidateStatus;
    ORBXComms &comms = *m_comms;
    show(QStringLiteral("Checking for other bootloaders..."));
    std::int32_t replyData = 0;
    bool noCheck = false;
    // Only whether anything answers at InvalidatedNodeAddress matters here; the other outputs of
    // PingNode are not read.
    const bool invalidatedPresent = comms.PingNode(InvalidatedNodeAddress, replyData, 3, 2.5f, noCheck);
    if (stopped())
        return S::Cancelled;
    if (!invalidatedPresent)
        return std::nullopt;

    const int otherType = GetNodeType(comms, false, InvalidatedNodeAddress, NodeTypeUnknown, 1.5f);
    if (stopped())
        return S::Cancelled;
    result.invalidatedType = otherType;
    // "another" when the invalidated node has the target's type, "an" otherwise. When the target
    // was not found, the text says that instead. Both cases end as InvalidatedNodePresent.
    if (target.found)
        show(QStringLiteral("Cannot invalidate node: There is ") +
             (otherType == target.type ? QStringLiteral("another") : QStringLiteral("an")) +
             QStringLiteral(" invalidated ") + typeName(otherType) + QStringLiteral(" node already in this system."));
    else
        show(QStringLiteral("Node ") + num(n) +
             QStringLiteral(" was not detected in the system.  However, there is an invalidated ") +
             typeName(otherType) + QStringLiteral(" node already in the system."));
    return S::InvalidatedNodePresent;
}

InvalidateProcedure::Ending InvalidateProcedure::refuseUnusableTarget(int n, const TargetFound &target)
{
    using S = InvalidateStatus;
    const QString node = num(n);
    if (!target.found) {
        // For a node that was not found, a duplicate number is reported ahead of a plain absence.
        if (target.duplicate) {
            show(QStringLiteral("Cannot invalidate node: Another Node ") + node +
                 QStringLiteral(" exists on the network."));
            return S::DuplicateTarget;
        }
        show(QStringLiteral("Node ") + node + QStringLiteral(" was not detected in the system."));
        return S::TargetNotFound;
    }
    if (!target.mounted) {
        show(QStringLiteral("Cannot invalidate node: Could not mount Node ") + node + QStringLiteral("."));
        return S::NotMounted;
    }
    return std::nullopt;
}

InvalidateProcedure::Ending InvalidateProcedure::sendInvalidate(int n, int targetType, InvalidateResult &result,
                                                                bool &mountedAt99)
{
    using S = InvalidateStatus;
    ORBXComms &comms = *m_comms;
    // The command itself; the node restarts into its bootloader (a Lumen III quickly).
    show(QStringLiteral("Invalidating Node ") + num(n) + QStringLiteral("..."));
    // invalidateSent is set right after sending, so the result shows the node may have restarted
    // even if a later step stops the run.
    comms.BuildAndSendMsg(netmsg::JumpToBootloader, true, false, n);
    result.invalidateSent = true;
    // A Lumen III target waits 0.25 before the next exchange, any other type 2.0.
    comms.Pause(targetType == NodeTypeLumenIII ? 0.25f : 2.0f);
    if (stopped())
        return S::Cancelled;
    // The node's own USB device restarts with its bootloader: the port is opened again.
    if (IDirectUSBController *usb = usbPort()) {
        usb->Reconnect();
        if (stopped())
            return S::Cancelled;
    }

    std::int32_t replyData = 0;
    bool singleAt99 = true;
    // The restarted node is looked for at InvalidatedNodeAddress. The outcome is passed to
    // confirmInvalidated through mountedAt99.
    mountedAt99 = comms.MountNode(InvalidatedNodeAddress, replyData, 3, 2.5f, singleAt99);
    if (stopped())
        return S::Cancelled;
    // Only a failed mount with more than one answer ends the run here. A mount that failed through
    // silence goes on to confirmation.
    if (!mountedAt99 && !singleAt99) {
        comms.BuildAndSendMsg(netmsg::Mount, false, false, InvalidatedNodeAddress); // State clear: released
        show(QStringLiteral("Cannot invalidate node: Multiple bootloaders present on network."));
        return S::MultipleBootloaders;
    }
    return std::nullopt;
}

InvalidateProcedure::Ending InvalidateProcedure::confirmInvalidated(int n, int targetType, bool mountedAt99)
{
    using S = InvalidateStatus;
    ORBXComms &comms = *m_comms;
    const QString node = num(n);
    // Expects a mount reply from InvalidatedNodeAddress with its state ignored, so both an
    // accepting and a rejecting reply come back here.
    const OrbixMsg confirmed = comms.ExchangeMsg(
        BuildMsg(netmsg::ConfirmInvalidate, true, false, InvalidatedNodeAddress),
        MsgPattern::exact(BuildMsg(netmsg::MountReply, true, false, InvalidatedNodeAddress)).ignoringState(), 1.0f);
    if (stopped())
        return S::Cancelled;

    // No confirmation and no mount at InvalidatedNodeAddress.
    if (confirmed == NoMsg && !mountedAt99) {
        // Silence is no proof: a node that ignored the command is still running its program at
        // N. One more search tells them apart; a node still restarting answers nowhere.
        std::int32_t replyData = 0;
        bool single = true;
        // A reply from more than one node at n counts as an answer too.
        const bool answered = comms.PingNode(n, replyData, 3, 2.5f, single) || !single;
        if (stopped())
            return S::Cancelled;
        if (answered) {
            const QString text = QStringLiteral("Node ") + node + QStringLiteral(" did not accept the invalidation.");
            show(text);
            reportFailure(text, QStringLiteral("It still answers at its own number after the invalidate command, so "
                                               "its program is still running."));
            return S::NotInvalidated;
        }
        // Silence at n as well is taken as success: the node is assumed to be restarting.
        return std::nullopt;
    }
    // Mounted at InvalidatedNodeAddress but not confirmed.
    if (confirmed == NoMsg) {
        // A Lumen III bootloader does not confirm; it has to show that it is one and working. On
        // its own USB port the node says what it is.
        int typeAt99 = NodeTypeUnknown, numberAt99 = -1;
        IDirectUSBController *usb = usbPort();
        // When the USB port cannot identify the node, GetNodeType asks over the network, passing
        // the target's type instead of NodeTypeUnknown.
        if (!usb || !usb->IdentifyNode(typeAt99, numberAt99))
            typeAt99 = GetNodeType(comms, false, InvalidatedNodeAddress, targetType, 1.5f);
        if (stopped())
            return S::Cancelled;
        if (typeAt99 == NodeTypeLumenIII)
            return checkLumenIIIBootloader(n);
        // Any other type that mounted without confirming is accepted as invalidated.
        return std::nullopt;
    }
    const MsgFields reply = ExtractMsg(confirmed);
    // Every reply other than a mount reply with a clear state counts as confirmation.
    if (reply.cmd == netmsg::MountReply && !reply.state) {
        show(QStringLiteral("Cannot invalidate node: Node ") + node +
             QStringLiteral(" rejected the invalidate command."));
        return S::Rejected;
    }
    return std::nullopt;
}

InvalidateProcedure::Ending InvalidateProcedure::checkLumenIIIBootloader(int n)
{
    using S = InvalidateStatus;
    ORBXComms &comms = *m_comms;
    const MsgPattern baudAccepted =
        MsgPattern::exact(BuildMsg(netmsg::BaudAccepted, true, false, Baud9600Code)).ignoringExtended();
    const OrbixMsg baud =
        comms.ExchangeMsg(BuildMsg(netmsg::BaudRequest, false, false, Baud9600Code), baudAccepted, 2.0f);
    if (stopped())
        return S::Cancelled;
    bool checked = false;
    // The acknowledge check runs only if the baud request was accepted. Otherwise checked stays
    // false and the run ends with LumenCheckFailed.
    if (baud != NoMsg && baudAccepted.matches(baud)) {
        const MsgPattern acknowledged =
            MsgPattern::exact(BuildCommandMsg(BootloaderAcknowledge, 1, true, 0)).ignoringExtended();
        const OrbixMsg ack = comms.ExchangeMsg(BuildCommandMsg(bootcmd::LumenCheck, 1, false, 0), acknowledged, 2.0f);
        if (stopped())
            return S::Cancelled;
        // A short pause after the acknowledge, before the session is ended.
        comms.Pause(0.25f);
        if (stopped())
            return S::Cancelled;
        checked = ack != NoMsg && acknowledged.matches(ack);
    }
    // Ends the bootloader's session; whether it answers does not matter.
    comms.ExchangeMsg(
        CancelDownloadMsg(),
        MsgPattern::exact(BuildCommandMsg(BootloaderAcknowledge, CancelDownloadSub, false, CancelDownloadData)), 0.25f);
    if (stopped())
        return S::Cancelled;
    // This is reached only after the session-ending message was sent, whichever way the check
    // went.
    if (!checked) {
        show(QStringLiteral("A ") + typeName(NodeTypeLumenIII) + QStringLiteral(" Node ") + num(n) +
             QStringLiteral(" was found, but the invalidate process failed."));
        return S::LumenCheckFailed;
    }
    return std::nullopt;
}

} // namespace orbix
