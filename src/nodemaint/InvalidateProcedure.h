#pragma once

#include "engine/CancelState.h"
#include "platform/CommsError.h"
#include "transports/TransportSet.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orbix {

class Host;
class IReportSink;
class ISerialDevice;
class IUserPrompts;
class NodeTypeTable;
class ORBXComms;

// Whom to invalidate and through which port, as the main window knows them.
struct InvalidateRequest {
    int portNumber = 1;      // the COM number (1..16)
    int portType = 0;        // a PortTypeCode
    int targetNode = 1;      // N
    QString modemInitString; // for the modem transport
};

// How a run ended. Every end but Invalidated leaves the reason in the message shown last.
enum class InvalidateStatus {
    Invalidated,            // "Node N successfully invalidated."
    RemoteNotEnabled,       // a remote port kind: the box only, nothing opened
    TransportNotAvailable,  // direct node USB or modem: this version cannot open them, nothing sent
    PortNotOpened,          // "Error: Cannot open COM port." (also when opening raised an error)
    PassthroughFailed,      // the Serial Transceiver did not enter passthrough
    InvalidatedNodePresent, // a bootloader already answers at 99
    TargetNotFound,         // nothing answered at N
    DuplicateTarget,        // two nodes answered at N
    NotMounted,             // N answered but did not mount
    MultipleBootloaders,    // more than one bootloader answered the mount at 99
    Rejected,               // the node answered the confirmation with 903, State clear
    NotInvalidated,         // nothing confirmed, nothing at 99, and the node still answers at N
    LumenCheckFailed,       // a silent Lumen III bootloader failed the 909/910 or 249/241 check
    Cancelled,              // the user cancelled while it ran
    Error,                  // an error was raised after the port opened (shown with the error report)
};

// The coarse classes of an end, for a caller that only needs to know what kind of end it was
// (orbix-cli's exit status, for one).
enum class InvalidateOutcome {
    Done,          // the node was invalidated
    Failed,        // the network or the node did not allow it, or a transport error
    PortNotOpened, // the port could not be opened, or the port kind cannot be used here
    Cancelled,     // the user cancelled
};
InvalidateOutcome OutcomeOf(InvalidateStatus status);
// A short stable name of the status ("invalidated", "target-not-found", ...) for machine output.
QString StatusName(InvalidateStatus status);

struct InvalidateResult {
    InvalidateStatus status = InvalidateStatus::Cancelled;
    QString message;                 // the last message shown (empty when none was)
    int targetType = 254;            // the target's node type as found; 254: not determined
    int invalidatedType = 254;       // the type of a bootloader found at 99 before the command; 254: none
    bool invalidateSent = false;     // the invalidate command (912) went out
    std::optional<CommsError> error; // the error raised, for Error and PortNotOpened
    QString portError;               // why the port did not open, as the system says it (PortNotOpened)
    InvalidateOutcome outcome() const { return OutcomeOf(status); }
};

// Where the procedure stands, for whoever shows it.
enum class InvalidateStage {
    Started,    // the port is being opened: busy cursor, Yes disabled
    Confirming, // the invalidate command went out and a bootloader was asked to confirm: too late to cancel
    Succeeded,  // the node is invalidated: OK enabled
    Finished,   // the port is closed again (always the last stage, whatever the end)
};

// Invalidates one node: makes it drop its program so that only its bootloader runs, answering
// at 99. Opens the port on a message layer of its own (never the main window's), finds and
// mounts the target, makes sure no other bootloader is on the network, sends the invalidate
// command and checks that the node's bootloader has taken over. Every outcome is a message;
// nothing is raised to the caller: an error from the port or the message layer is shown with
// the program's error report, and the port is closed whatever happened.
//
// No widgets here: frmInvalidate and orbix-cli both drive it. It runs on the caller's thread
// and waits through the Host, so Cancel() may be called from an event (a button, a signal)
// while Run() waits; every wait then ends at once and the run ends at its next check.
class InvalidateProcedure {
public:
    // The serial-port control of the procedure's own message layer, made once per run.
    using SerialDeviceFactory = std::function<std::unique_ptr<ISerialDevice>()>;

    // makeTransports makes the transports of the procedure's message layer (beyond the local
    // COM port); empty: every transport of this build.
    InvalidateProcedure(Host &host, SerialDeviceFactory makeSerialDevice, IUserPrompts &prompts,
                        TransportSetFactory makeTransports = {});
    ~InvalidateProcedure();
    InvalidateProcedure(const InvalidateProcedure &) = delete;
    InvalidateProcedure &operator=(const InvalidateProcedure &) = delete;

    // Where the port's log lines and the error report's lines go (log and error log); may be null.
    void SetLog(IReportSink *log) { m_log = log; }
    // The node type names (the Node OS store's, with the built-in ones behind); null: built-in only.
    void SetNodeTypes(const NodeTypeTable *types) { m_types = types; }
    // Each message as it is shown; every one replaces the one before.
    void SetMessageHandler(std::function<void(const QString &)> handler) { m_onMessage = std::move(handler); }
    void SetStageHandler(std::function<void(InvalidateStage)> handler) { m_onStage = std::move(handler); }
    // Reads the port list again, for a node's USB device that comes back under another path after
    // its restart; may be empty.
    void SetPortRereader(std::function<void()> reread) { m_rereadPorts = std::move(reread); }

    // Runs the whole procedure and returns when the port is closed again. A remote port kind
    // only shows its box. Not re-entered: a call while a run is under way returns Cancelled at once.
    InvalidateResult Run(const InvalidateRequest &request);

    // The user cancels: every wait of the run ends now and the run goes to its closing step.
    // Before Run(), the run ends at once as Cancelled with nothing opened. Once the node has the
    // invalidate command (InvalidateStage::Confirming) a cancel is refused: false.
    bool Cancel();
    // Ends every wait even while the invalidation is confirmed (the user insists).
    void Abort();
    bool Cancelled() const { return m_cancel.cancelled(); }
    bool Running() const { return m_running; }
    // The run's message layer, while a run is under way; null otherwise.
    ORBXComms *Comms() const { return m_comms.get(); }

    // The words of the box a remote port kind gets.
    static QString RemoteNotEnabledText();

private:
    // What the search for the target found.
    struct TargetFound {
        bool found = false;     // it answered its ping
        bool duplicate = false; // two nodes answered at its number
        bool mounted = false;   // it accepted the mount
        int type = 254;         // its node type as it said it; 254: not determined
    };
    // A stage that ends the run says how; nothing: the run goes on to the next stage.
    using Ending = std::optional<InvalidateStatus>;

    InvalidateStatus steps(const InvalidateRequest &request, InvalidateResult &result);
    Ending openPort(const InvalidateRequest &request, InvalidateResult &result);
    Ending initializeTransceiver();
    Ending findTarget(int n, TargetFound &target, InvalidateResult &result);
    // A node's own USB port: the node on it is the target when it identifies as n.
    Ending findTargetOnUsb(int n, TargetFound &target, InvalidateResult &result);
    IDirectUSBController *usbPort() const;
    // A bootloader already answering at 99 would answer together with the target's.
    Ending refuseBesideAnotherBootloader(int n, const TargetFound &target, InvalidateResult &result);
    Ending refuseUnusableTarget(int n, const TargetFound &target);
    Ending sendInvalidate(int n, int targetType, InvalidateResult &result, bool &mountedAt99);
    Ending confirmInvalidated(int n, int targetType, bool mountedAt99);
    // A Lumen III bootloader does not confirm: it shows that it is one and working instead.
    Ending checkLumenIIIBootloader(int n);
    void show(const QString &text);
    void stage(InvalidateStage s);
    bool stopped() const;
    QString typeName(int code) const;
    void reportError(std::uint32_t number, const QString &description, const QString &source);
    // The error report of a failure the procedure found itself (no error number): the log, the
    // error log and a critical box with the text and what it means.
    void reportFailure(const QString &text, const QString &explanation);
    void showErrorBox(const QString &text);
    void closePort();
    bool portOpen() const;
    QString portErrorText() const;

    Host &m_host;
    SerialDeviceFactory m_makeSerialDevice;
    IUserPrompts &m_prompts;
    IReportSink *m_log = nullptr;
    const NodeTypeTable *m_types = nullptr;
    std::function<void(const QString &)> m_onMessage;
    std::function<void(InvalidateStage)> m_onStage;
    std::function<void()> m_rereadPorts;

    TransportSetFactory m_makeTransports;

    std::unique_ptr<ISerialDevice> m_device;
    std::unique_ptr<TransportSet> m_transports;
    std::unique_ptr<ORBXComms> m_comms;
    QString m_lastMessage;
    CancelState m_cancel;
    bool m_running = false;
    bool m_portWasOpen = false; // this run got past opening its port
};

} // namespace orbix
