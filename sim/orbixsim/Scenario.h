#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace orbix::sim {

// What the program's port is connected to on the far side of the cable, between it and the
// ORBIX network.
enum class FarSide {
    SerialTransceiver, // the Serial Transceiver of `transceiver`, in whichever of its modes
    Modem,             // a Hayes modem that dials the vehicle's modem module of `modem`
    UsbLumen3,         // a Lumen III's own USB interface (`usb`) in front of one of the nodes
};

// How the vehicle's modem module behind the called modem answers.
enum class ModemModuleMode {
    Present,            // answers its commands and passes data through after "\p"
    Absent,             // the call connects, but nothing answers the module commands
    RefusesPassthrough, // answers "\v" but never "\p" with ACK
    SilentToVersion,    // no answer to "\v"; the rest as present
};

// A number the modem can dial and how the call ends.
struct ModemNumber {
    QString number;                                   // digits, as dialled
    QString result = QStringLiteral("CONNECT 28800"); // the final result line; "CONNECT..." connects
};

// The dial-up modem on the program's port and the call it makes.
struct ModemSpec {
    std::vector<ModemNumber> numbers;                         // numbers it can reach; others: `otherResult`
    QString otherResult = QStringLiteral("NO ANSWER");        // the result for any other number
    std::vector<QString> intermediate;                        // lines before the final result ("RINGING")
    double dialDelay = 2.0;                                   // seconds from ATD to the final result
    QString identity = QStringLiteral("ORBIX Sim Modem 56K"); // the answer to ATI3
    ModemModuleMode module = ModemModuleMode::Present;
    QString moduleVersion = QStringLiteral("2.10"); // the module's answer to "\v"
    int lineRate = 28800;                           // bits per second through the call
    int dropAfterBytes = -1;                        // the carrier drops after this many data bytes; -1: never
    double dropAfterSeconds = -1;                   // the carrier drops this long after connecting; -1: never
};

// When a Lumen III's USB interface leaves identity requests unanswered.
enum class IdentifySilence { Never, Always, AfterJump };

// A Lumen III's own USB interface (farSide `usb-lumen3`) in front of one node of the network.
struct UsbSpec {
    int node = -1;               // the number of the node it belongs to; -1: the first node
    double restartSeconds = 1.5; // after the jump to the bootloader, input is lost this long
    bool recreateDevice = false; // the device goes away while it restarts and comes back
    double latency = 0.0;        // added to every transfer, as USB adds it
    IdentifySilence identifySilent = IdentifySilence::Never;
    bool refuseNetworkAccess = false;
    int refuseBlock = -1;         // this region block (0-based, counted over the download) is refused ...
    int refuseTimes = 1;          // ... this many times
    double splitReplySeconds = 0; // above 0: every reply comes in two pieces this far apart
    int lateBlock = -1;           // the reply to this block (0-based) comes only after lateSeconds
    double lateSeconds = 2.5;
};

// The states of the Serial Transceiver between the computer's serial port and the ORBIX network.
enum class TransceiverMode {
    Absent,             // nothing: the port reaches the network directly, at the network's speed
    Present,            // a Serial Transceiver that waits for the handshake bytes
    AlreadyPassthrough, // a Serial Transceiver left in passthrough: handshake bytes go to the network
    RefusesPassthrough, // answers ping, version and date, but never enters passthrough
};

struct TransceiverSpec {
    TransceiverMode mode = TransceiverMode::Present;
    int maxBaudCode = 2; // 2: answers 0xA5 (57,600 capable); 1: answers only 0x9E (9,600)
    int versionMajor = 2;
    int versionMinor = 1;
    int month = 6, day = 15, year = 4; // the date bytes of the 0x98 answer (year: 2000 + byte below 98)
    bool confirmAtNewSpeed = true;     // sends the unsolicited 0x80 after raising its speed
    // A passthrough that no bootloader's download session ended keeps its speed until the power is
    // recycled; false: found silent to its ping by the next download, it passes bytes at whatever
    // speed the program's port uses.
    bool keepsSpeedUntilRecycled = false;
};

// One node of the network and its Quillon bootloader.
struct NodeSpec {
    int number = 1;
    int nodeType = 0;
    bool live = true; // false: invalidated, waiting in its bootloader at address 99
    bool osValid = true;
    int osMajor = 1, osMinor = 0, osBeta = 0;
    int hardwareRevision = 0x100;
    int quillonVersion = 0x0107; // high byte major, low byte minor
    bool regionCompatible = true;
    int protocolRevision = 1;
    int safeMode = 0;               // bit 0: Safe Mode active; bit 1: the bootloader area is locked by it
    int maxBaudCode = 5;            // highest baud-rate code the bootloader accepts
    bool oldBaudReply = false;      // answers every baud request with 12345 and runs at 57,600
    bool replies12345 = false;      // answers pings and mounts with 12345 instead of its number
    bool nodeTypeReplyZero = false; // the bootloader answers node type queries with message 0
    bool supportsClock = true;
    bool supportsStartupSets = true;
    bool supportsParameters = true;
    // The answer to 226/1 once a reset request has moved the sets; -1: startupSetCount.
    int startupSetCountAfterMove = -1;
    int startupSetCount = 32;       // the answer to the Startup Command Set support query
    int startupAddress = 126;       // the answer to the reset request
    bool confirmsInvalidate = true; // the bootloader answers 911 at address 99
    bool refusesInvalidate = false; // the live node ignores 912 and answers 911 with a rejection
    bool refusesMount = false;
    std::vector<int> refusedParameters{};  // parameter numbers refused with 240
    std::vector<QString> refusedRegions{}; // "phase.region" or an address "0x8000"
    double bootDelay = -1;                 // seconds from the jump to answering at 99; -1: by node type
    double regionBusySeconds = 0;          // reports busy (107) this long before acknowledging a region end
    double finalBusySeconds = 0.3;         // reports busy this long before the final 108
    int readyRepeats = 1;                  // how many 115 bytes answer one 99
    int numberAfterDownload = -1;          // the number it takes after a complete download; -1: its own
};

enum class FaultAction {
    Drop,    // the reply is not sent
    Corrupt, // the reply is sent damaged (a frame with a bad checksum, a wrong byte)
    Nak,     // a checksum answer 150 becomes 201 and the frame is not kept
    Refuse,  // a bootloader command is answered with the refusal 240 and `data`
    Busy,    // busy bytes 107 for `seconds` before the reply
    Delay,   // the reply comes `seconds` later
};

// A misbehaviour on cue. Exactly one trigger is set; `node`, `frame`, `count` and `skip` narrow it.
struct FaultSpec {
    int node = -1;      // the node's number (or 99 for a bootloader); -1: any node
    int replyByte = -1; // a byte of the frame dialogue the node answers with (115, 130, 140, ...)
    int message = -1;   // the message number of a request (901, 909, ...)
    int command = -1;   // a bootloader command of a request (243, 247, ...)
    int subField = -1;  // with command: only this sub-field
    int handshake = -1; // a Serial Transceiver handshake byte (0x90, 0xA5, ...)
    int frame = -1;     // with replyByte: only this frame (0-based count of distinct frames)
    FaultAction action = FaultAction::Drop;
    int count = 1; // how many times; -1: every time
    int skip = 0;  // matches let pass before the first action
    double seconds = 0;
    int data = 0; // the refusal's reason
};

struct Scenario {
    QString name;
    QString description;
    FarSide farSide = FarSide::SerialTransceiver;
    TransceiverSpec transceiver;
    ModemSpec modem;
    UsbSpec usb;
    std::vector<NodeSpec> nodes;
    std::vector<FaultSpec> faults;
    double replyDelay = 0.002;    // a device's reaction time
    double endQuietSeconds = 0.5; // without region configuration: silence after a region end that ends the download
    // Live nodes silenced by a download to 99 speak again only when that download ends; false:
    // also once nothing was sent to 99 for ten seconds.
    bool silentUntilDownloadEnds = false;
};

// Reads a scenario from JSON; on failure returns nothing and says why in error.
std::optional<Scenario> scenarioFromJson(const QByteArray &json, QString *error = nullptr);
std::optional<Scenario> scenarioFromJsonObject(const QJsonObject &object, QString *error = nullptr);
QJsonObject scenarioToJson(const Scenario &scenario);

QStringList builtinScenarioNames();
std::optional<Scenario> builtinScenario(const QString &name);

// A built-in scenario by name, else the scenario file of that path (named after the file when
// it has no name). On failure returns nothing; unreadable tells whether the file could not be
// read (error is then empty) rather than read and refused (error says why).
std::optional<Scenario> scenarioByNameOrFile(const QString &which, bool *unreadable, QString *error);

// The names scenario files use for the far sides, modes and actions.
const std::vector<std::pair<QString, FarSide>> &farSideNames();
const std::vector<std::pair<QString, TransceiverMode>> &transceiverModeNames();
const std::vector<std::pair<QString, ModemModuleMode>> &modemModuleModeNames();
const std::vector<std::pair<QString, IdentifySilence>> &identifySilenceNames();
const std::vector<std::pair<QString, FaultAction>> &faultActionNames();
QString farSideName(FarSide farSide);
QString transceiverModeName(TransceiverMode mode);
QString faultActionName(FaultAction action);

// The tables of every scenario key (Markdown: key, values, default, meaning), as sim/README.md
// shows them and `orbix-sim --keys` prints them.
QString scenarioKeyTables();

} // namespace orbix::sim
