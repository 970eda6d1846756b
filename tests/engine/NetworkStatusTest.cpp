// The network search at the start of a download, against the simulated network: what it finds,
// the words it shows and logs, and the handshake bytes it sends the Serial Transceiver.
#include "NetworkFixture.h"

#include "transports/PortType.h"

#include <functional>

using namespace orbix;
using namespace orbix::test;

namespace {

// The first log entry of every search. It is one entry with embedded newlines, so the table's
// `log` lists only the lines after it and the test checks it apart, through `sink.log.first()`.
const char *const Banner = "--------------------------------------\n"
                           "Beginning 'Get Network Status' routine\n"
                           "--------------------------------------";

// The expected values of the NetworkStatus fields the search fills, compared one by one in
// FindsWhatIsThereAndSaysSo. Omitted members take their defaults, so a row names only what differs
// from "nothing found".
struct Found {
    bool transceiverFound;
    // In the table this is -1 when a transceiver port heard no transceiver, 3 on the direct USB
    // port, and otherwise the transceiver's own code. The log shows 2 as "up to 57600 baud" and 1
    // as "up to 9600 baud".
    int maxBaudCode = 0;
    int versionMajor = 0, versionMinor = 0;
    // "1900-01-01" is what the search reports when the version reply is lost. The log then shows
    // it as "dated 01/01/00".
    const char *date = nullptr; // ISO date of the transceiver's firmware; "" when not asked
    // These map to LiveSystem, TargetAnswered and InvalidNodeFound. `live` without
    // `targetAnswered` (SilentLiveTargetAlone, target 4) means some node spoke but the target did
    // not answer its ping.
    bool live = false, targetAnswered = false, invalidNode = false;
    // The table uses 1 for refused passthrough, 11 for two live nodes at the target and 13 for two
    // invalidated nodes. The direct tests below expect -1 for an error of the message layer.
    int errorCode = 0;
};

// One row of the parameterized search test: how to build the network, the session's port, target
// and baud code, and what the search must report, show, log and send.
struct NetworkCase {
    const char *name;
    // A builder rather than a Scenario, so each run gets a fresh scenario when `c.scenario()` is
    // called at the test's start.
    std::function<sim::Scenario()> scenario = {};
    int portType = 0;
    int target = 0;
    // Passed to setSelectedBaudCode. The direct USB rows use -1.
    int baudCode = 0;
    Found found = {};
    // Compared in order with the whole of `sink.messages`.
    std::vector<const char *> messages = {};
    std::vector<const char *> log = {}; // after the banner
    const char *handshake = nullptr;    // bytes sent to the Serial Transceiver
    // In the table, removed is 1 in exactly the rows whose last message is "Checking network
    // status...OK"; rows that stop at "Checking network status..." or earlier have 0.
    int removed = 0;                    // message lines taken back
};

// Google Test calls this overload when it prints a parameter in failure output. Printing only the
// name keeps it from dumping the struct's bytes.
void PrintTo(const NetworkCase &c, std::ostream *os)
{
    *os << c.name;
}

// The "live" network with the transceiver's top baud code lowered to 1.
sim::Scenario liveSlowTransceiver()
{
    // Both rows that use this expect the longer handshake "90 96 98 A5 A5 A5 9E" and a log of "up
    // to 9600 baud".
    sim::Scenario s = builtin("live");
    // With a selected code of 3 the search adds a note about 9600 baud. With a selected code of 1
    // it adds no note, though the bytes sent are the same.
    s.transceiver.maxBaudCode = 1;
    return s;
}

// The "live" network with a fault on the transceiver handshake that drops the byte 0x98 three
// times.
sim::Scenario versionDateLost()
{
    sim::Scenario s = builtin("live");
    sim::FaultSpec f;
    // The search sends 0x98 three times ("90 96 98 98 98 A5") and then goes on with A5. It logs a
    // timeout warning and reports the 1900-01-01 date, while the version stays 2.1.
    f.handshake = 0x98;
    f.action = sim::FaultAction::Drop;
    // Three drops match the three 0x98 bytes the search sends. It then continues to A5 rather than
    // stopping.
    f.count = 3;
    s.faults.push_back(f);
    return s;
}

// The messages and log lines of the transceiver handshake on a serial port.
#define PING_MSG "Attempting to establish network communication..."
// Shown only when the transceiver answered the handshake. When the ping on a serial port got no
// answer, NOT_RECYCLED_MSG takes its place.
#define ESTABLISHED_MSG "Network communication has been established and the Serial Transceiver has been initialized."
// Logged only on the serial transceiver port. The USB transceiver rows search for the transceiver
// without this line.
#define PING_LOG "Pinging Serial Transceiver on COM Port 1..."
#define DETECTED_LOG "Serial Transceiver detected; requesting passthrough mode..."
// Matches the ISO date "2004-06-15" that the rows expect in `found.date`.
#define VERSION_LOG "Serial Transceiver version 2.1, dated 06/15/04"
// Logged for a top baud code of 2. Code 1 gives the 9600 line in the slow-transceiver rows.
#define CONFIRMED_LOG "Passthrough mode confirmed with support for up to 57600 baud."
#define LISTEN_MSG "Listening for a live ORBIX 2000 System..."
#define LIVE_MSG "Live ORBIX 2000 System detected."
#define NOT_LIVE_MSG "No live ORBIX 2000 System detected.  Checking for invalidated node..."
// In the table this value ends in the number of the node heard. The network holding only node 5
// logs 0x38680005, and the rows of target 4 still log this line because node 1 is what spoke.
#define NODE1_HEARD_LOG "'Is Live System' routine returns: 0x38680001"
// Logged whenever the listen heard no live node.
#define NOTHING_HEARD_LOG "'Is Live System' routine returns: 0xFFFFFFFF"
// Expected exactly when `invalidNode` is true, except in the rows ending in error 11 or 13, which
// log neither note.
#define QUILLON_LOG "Note: Quillon detected in system."
#define NO_QUILLON_LOG "Note: No Quillon detected in system."
// Shown on the serial transceiver port when the first byte got no answer. Those rows show the
// handshake "90 90": the byte is sent twice, then the search goes on without a transceiver.
#define NOT_RECYCLED_MSG "The download will try to continue assuming the Transceiver's power has not been recycled."

// USB transceiver rows listen first and send the handshake only after silence. When the network is
// live they send no handshake at all (""). The direct USB rows never send transceiver bytes.
const NetworkCase NetworkCases[] = {
    {.name = "TransceiverAndLiveTarget",
     .scenario = [] { return builtin("live"); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .live = true,
               .targetAnswered = true},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, LIVE_MSG, "Checking network status...OK"},
     .log = {"User intends to download to live node 1.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NODE1_HEARD_LOG, "Ping reply data: 0x1", NO_QUILLON_LOG},
     .handshake = "90 96 98 A5",
     .removed = 1},
    {.name = "SpeedAboveTheTransceiversIsANoteOnly",
     .scenario = liveSlowTransceiver,
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 3,
     .found = {.transceiverFound = true,
               .maxBaudCode = 1,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .live = true,
               .targetAnswered = true},
     .messages = {PING_MSG, ESTABLISHED_MSG, "Note: Your Serial Transceiver only supports a baud rate up to 9600.",
                  LISTEN_MSG, LIVE_MSG, "Checking network status...OK"},
     .log = {"User intends to download to live node 1.", PING_LOG, DETECTED_LOG, VERSION_LOG,
             "Passthrough mode confirmed with support for up to 9600 baud.", NODE1_HEARD_LOG, "Ping reply data: 0x1",
             NO_QUILLON_LOG},
     .handshake = "90 96 98 A5 A5 A5 9E",
     .removed = 1},
    {.name = "SpeedWithinTheTransceiversHasNoNote",
     .scenario = liveSlowTransceiver,
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 1,
     .found = {.transceiverFound = true,
               .maxBaudCode = 1,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .live = true,
               .targetAnswered = true},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, LIVE_MSG, "Checking network status...OK"},
     .log = {"User intends to download to live node 1.", PING_LOG, DETECTED_LOG, VERSION_LOG,
             "Passthrough mode confirmed with support for up to 9600 baud.", NODE1_HEARD_LOG, "Ping reply data: 0x1",
             NO_QUILLON_LOG},
     .handshake = "90 96 98 A5 A5 A5 9E",
     .removed = 1},
    {.name = "VersionQueryTimesOut",
     .scenario = versionDateLost,
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "1900-01-01",
               .live = true,
               .targetAnswered = true},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, LIVE_MSG, "Checking network status...OK"},
     .log = {"User intends to download to live node 1.", PING_LOG, DETECTED_LOG,
             "!Warning: Timeout during Serial Transceiver version query: Version 2.1, dated 01/01/00", CONFIRMED_LOG,
             NODE1_HEARD_LOG, "Ping reply data: 0x1", NO_QUILLON_LOG},
     .handshake = "90 96 98 98 98 A5",
     .removed = 1},
    {.name = "TransceiverRefusesPassthrough",
     .scenario = [] { return builtin("refuses-passthrough"); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = true, .versionMajor = 2, .versionMinor = 1, .date = "2004-06-15", .errorCode = 1},
     .messages = {PING_MSG},
     .log = {"User intends to download to live node 1.", PING_LOG, DETECTED_LOG, VERSION_LOG,
             "!Error: Passthrough mode failed."},
     .handshake = "90 96 98 A5 A5 A5 9E 9E 9E",
     .removed = 0},
    {.name = "TransceiverAlreadyInPassthrough",
     .scenario = [] { return builtinWith("live", sim::TransceiverMode::AlreadyPassthrough); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = false, .maxBaudCode = -1, .date = "", .live = true, .targetAnswered = true},
     .messages = {PING_MSG, NOT_RECYCLED_MSG, LISTEN_MSG, LIVE_MSG, "Checking network status...OK"},
     .log = {"User intends to download to live node 1.", PING_LOG, NODE1_HEARD_LOG, "Ping reply data: 0x1",
             NO_QUILLON_LOG},
     .handshake = "90 90",
     .removed = 1},
    {.name = "NoTransceiverAndSilenceIsSearchedOnce",
     .scenario = [] { return scenarioWith({}); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = false, .maxBaudCode = -1, .date = ""},
     .messages = {PING_MSG, NOT_RECYCLED_MSG, LISTEN_MSG, NOT_LIVE_MSG},
     .log = {"User intends to download to live node 1.", PING_LOG, NOTHING_HEARD_LOG, NO_QUILLON_LOG},
     .handshake = "90 90",
     .removed = 0},
    {.name = "TransceiverWithNothingBehindIt",
     .scenario = [] { return builtin("empty"); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = true, .maxBaudCode = 2, .versionMajor = 2, .versionMinor = 1, .date = "2004-06-15"},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, NOT_LIVE_MSG},
     .log = {"User intends to download to live node 1.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NOTHING_HEARD_LOG, NO_QUILLON_LOG},
     .handshake = "90 96 98 A5",
     .removed = 0},
    {.name = "USBTransceiverAnswersOnlyAfterTheSilence",
     .scenario = [] { return builtin("live"); },
     .portType = PortUsbTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .live = true,
               .targetAnswered = true},
     .messages = {LISTEN_MSG, NOT_LIVE_MSG,
                  "No network activity was heard.  Searching for a Serial Transceiver on selected port...",
                  ESTABLISHED_MSG, LISTEN_MSG, LIVE_MSG, "Checking network status...OK"},
     .log = {"User intends to download to live node 1.", NOTHING_HEARD_LOG, NO_QUILLON_LOG, DETECTED_LOG, VERSION_LOG,
             CONFIRMED_LOG, NODE1_HEARD_LOG, "Ping reply data: 0x1", NO_QUILLON_LOG},
     .handshake = "90 96 98 A5",
     .removed = 1},
    {.name = "USBTransceiverSilentBehindATransceiverListensOnce",
     .scenario = [] { return builtin("empty"); },
     .portType = PortUsbTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = true, .maxBaudCode = 2, .versionMajor = 2, .versionMinor = 1, .date = "2004-06-15"},
     .messages = {LISTEN_MSG, NOT_LIVE_MSG,
                  "No network activity was heard.  Searching for a Serial Transceiver on selected port...",
                  ESTABLISHED_MSG, LISTEN_MSG, NOT_LIVE_MSG},
     .log = {"User intends to download to live node 1.", NOTHING_HEARD_LOG, NO_QUILLON_LOG, DETECTED_LOG, VERSION_LOG,
             CONFIRMED_LOG, NOTHING_HEARD_LOG, NO_QUILLON_LOG},
     .handshake = "90 96 98 A5",
     .removed = 0},
    {.name = "USBTransceiverNothingAnywhere",
     .scenario = [] { return scenarioWith({}); },
     .portType = PortUsbTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = false, .maxBaudCode = -1, .date = ""},
     .messages = {LISTEN_MSG, NOT_LIVE_MSG,
                  "No network activity was heard.  Searching for a Serial Transceiver on selected port...",
                  "No Serial Transceiver found."},
     .log = {"User intends to download to live node 1.", NOTHING_HEARD_LOG, NO_QUILLON_LOG},
     .handshake = "90 90",
     .removed = 0},
    {.name = "USBTransceiverLiveNetworkNeedsNoSearch",
     .scenario = [] { return builtinWith("live", sim::TransceiverMode::Absent); },
     .portType = PortUsbTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = false, .maxBaudCode = -1, .date = "", .live = true, .targetAnswered = true},
     .messages = {LISTEN_MSG, LIVE_MSG, "Checking network status...OK"},
     .log = {"User intends to download to live node 1.", NODE1_HEARD_LOG, "Ping reply data: 0x1", NO_QUILLON_LOG},
     .handshake = "",
     .removed = 1},
    {.name = "NodeUSBDirectPortHasNoTransceiverTraffic",
     .scenario = [] { return scenarioWith({liveNode(5, 7)}); },
     .portType = PortDirectUsb,
     .target = 5,
     .baudCode = -1,
     .found = {.transceiverFound = false, .maxBaudCode = 3, .date = "", .live = true, .targetAnswered = true},
     .messages = {LISTEN_MSG, LIVE_MSG, "Checking network status...OK"},
     .log = {"User intends to download to live node 5.", "'Is Live System' routine returns: 0x38680005",
             "Ping reply data: 0x5", NO_QUILLON_LOG},
     .handshake = "",
     .removed = 1},
    {.name = "NodeUSBDirectPortSilenceIsNotSearched",
     .scenario = [] { return scenarioWith({}); },
     .portType = PortDirectUsb,
     .target = 5,
     .baudCode = -1,
     .found = {.transceiverFound = false, .maxBaudCode = 3, .date = ""},
     .messages = {LISTEN_MSG, NOT_LIVE_MSG},
     .log = {"User intends to download to live node 5.", NOTHING_HEARD_LOG, NO_QUILLON_LOG},
     .handshake = "",
     .removed = 0},
    {.name = "InvalidatedNode",
     .scenario = [] { return builtin("invalidated"); },
     .portType = PortSerialTransceiver,
     .target = 5,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .invalidNode = true},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, NOT_LIVE_MSG, "Invalidated node found!"},
     .log = {"User intends to download to live node 5.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NOTHING_HEARD_LOG, QUILLON_LOG},
     .handshake = "90 96 98 A5",
     .removed = 0},
    {.name = "InvalidatedNodeAnsweringForAnyNode",
     .scenario = [] { return builtinWith("old-bootloader", sim::TransceiverMode::Absent); },
     .portType = PortUsbTransceiver,
     .target = 4,
     .baudCode = 2,
     .found = {.transceiverFound = false, .maxBaudCode = -1, .date = "", .invalidNode = true},
     .messages = {LISTEN_MSG, NOT_LIVE_MSG, "Invalidated node found!"},
     .log = {"User intends to download to live node 4.", NOTHING_HEARD_LOG, QUILLON_LOG},
     .handshake = "",
     .removed = 0},
    {.name = "InvalidatedNodeOfAnotherTypeThanTheDesign",
     .scenario = [] { return scenarioWith({invalidatedSimNode(3, 0)}, sim::TransceiverMode::Present); },
     .portType = PortSerialTransceiver,
     .target = 5,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .invalidNode = true},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, NOT_LIVE_MSG, "Invalidated node found!"},
     .log = {"User intends to download to live node 5.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NOTHING_HEARD_LOG, QUILLON_LOG},
     .handshake = "90 96 98 A5",
     .removed = 0},
    {.name = "LiveTargetAndInvalidatedNode",
     .scenario = [] { return builtin("demo"); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .live = true,
               .targetAnswered = true,
               .invalidNode = true},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, LIVE_MSG, "Checking network status..."},
     .log = {"User intends to download to live node 1.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NODE1_HEARD_LOG, "Ping reply data: 0x1", QUILLON_LOG},
     .handshake = "90 96 98 A5",
     .removed = 0},
    {.name = "SilentLiveTargetBesideInvalidatedNode",
     .scenario = [] { return builtin("demo"); },
     .portType = PortSerialTransceiver,
     .target = 4,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .live = true,
               .invalidNode = true},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, LIVE_MSG, "Checking network status..."},
     .log = {"User intends to download to live node 4.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NODE1_HEARD_LOG, QUILLON_LOG},
     .handshake = "90 96 98 A5",
     .removed = 0},
    {.name = "SilentLiveTargetAlone",
     .scenario = [] { return builtin("live"); },
     .portType = PortSerialTransceiver,
     .target = 4,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .live = true},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, LIVE_MSG, "Checking network status...OK"},
     .log = {"User intends to download to live node 4.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NODE1_HEARD_LOG, NO_QUILLON_LOG},
     .handshake = "90 96 98 A5",
     .removed = 1},
    {.name = "Target99AnswersThroughTheInvalidatedNode",
     .scenario = [] { return builtin("demo"); },
     .portType = PortSerialTransceiver,
     .target = 99,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .live = true,
               .targetAnswered = true,
               .invalidNode = true},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, LIVE_MSG, "Checking network status..."},
     .log = {"User intends to download to live node 99.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NODE1_HEARD_LOG, "Ping reply data: 0x63", QUILLON_LOG},
     .handshake = "90 96 98 A5",
     .removed = 0},
    {.name = "TwoLiveNodesAtTheTarget",
     .scenario = [] { return builtin("duplicate-node"); },
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .live = true,
               .targetAnswered = true,
               .errorCode = 11},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, LIVE_MSG, "Error: Multiple live nodes detected: Node 1"},
     .log = {"User intends to download to live node 1.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NODE1_HEARD_LOG, "Ping reply data: 0x1"},
     .handshake = "90 96 98 A5",
     .removed = 0},
    {.name = "TwoInvalidatedNodesAt99",
     .scenario = [] { return builtin("two-invalidated"); },
     .portType = PortSerialTransceiver,
     .target = 5,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .invalidNode = true,
               .errorCode = 13},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, NOT_LIVE_MSG, "Error: Multiple invalid nodes detected."},
     .log = {"User intends to download to live node 5.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NOTHING_HEARD_LOG},
     .handshake = "90 96 98 A5",
     .removed = 0},
    {.name = "LiveNetworkWithTwoInvalidatedNodes",
     .scenario =
         [] {
             // Two invalidated nodes of type 7 join the live network and wait at 99 beside it.
             // Even though node 1 answers its ping, the search ends with error 13 and no Quillon
             // note.
             sim::Scenario s = builtin("live");
             s.nodes.push_back(invalidatedSimNode(6, 7));
             s.nodes.push_back(invalidatedSimNode(7, 7));
             return s;
         },
     .portType = PortSerialTransceiver,
     .target = 1,
     .baudCode = 2,
     .found = {.transceiverFound = true,
               .maxBaudCode = 2,
               .versionMajor = 2,
               .versionMinor = 1,
               .date = "2004-06-15",
               .live = true,
               .targetAnswered = true,
               .invalidNode = true,
               .errorCode = 13},
     .messages = {PING_MSG, ESTABLISHED_MSG, LISTEN_MSG, LIVE_MSG, "Checking network status...",
                  "Error: Multiple invalid nodes detected."},
     .log = {"User intends to download to live node 1.", PING_LOG, DETECTED_LOG, VERSION_LOG, CONFIRMED_LOG,
             NODE1_HEARD_LOG, "Ping reply data: 0x1"},
     .handshake = "90 96 98 A5",
     .removed = 0},
};

// Google Test builds a new fixture for each row, so the tap, sink and simulator start empty in
// every case.
class NetworkSearch : public NetworkFixture, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(NetworkSearch, FindsWhatIsThereAndSaysSo)
{
    // The row of NetworkCases for this instance.
    const NetworkCase &c = GetParam();
    // The tap is placed between the line and the simulator here, before the session exists, so the
    // first handshake byte is recorded.
    start(c.scenario());
    // Every row takes the same path: the port type, target and baud code come from the row alone.
    DownloadSession &s = startSession(c.portType, c.target, c.baudCode);

    // Called directly rather than through searched(), so the banner stays in the sink and every
    // sent byte stays in the tap.
    const NetworkStatus found = GetNetworkStatus(s);

    EXPECT_EQ(found.TransceiverFound, c.found.transceiverFound);
    EXPECT_EQ(found.MaxBaudCode, c.found.maxBaudCode);
    EXPECT_EQ(found.TransceiverVersionMajor, c.found.versionMajor);
    EXPECT_EQ(found.TransceiverVersionMinor, c.found.versionMinor);
    // Compared as ISO text, so a date that was never set must appear as "" in the row.
    EXPECT_EQ(found.TransceiverVersionDate.toString(Qt::ISODate), QString::fromLatin1(c.found.date));
    EXPECT_EQ(found.ErrorCode, c.found.errorCode);
    EXPECT_EQ(found.LiveSystem, c.found.live);
    EXPECT_EQ(found.TargetAnswered, c.found.targetAnswered);
    EXPECT_EQ(found.InvalidNodeFound, c.found.invalidNode);
    // Nothing of the later steps is claimed.
    EXPECT_EQ(found.NodeType, 254);
    EXPECT_FALSE(found.Mounted);
    EXPECT_FALSE(found.OSVersionRead);

    // Both the order and the count of message lines must match the row exactly.
    EXPECT_EQ(sink.messages, linesOf(c.messages));
    EXPECT_EQ(sink.removed, c.removed);
    // ASSERT rather than EXPECT, so first() is never called on an empty list.
    ASSERT_FALSE(sink.log.isEmpty());
    EXPECT_EQ(sink.log.first(), QString::fromLatin1(Banner));
    // mid(1) skips the banner checked on the line above.
    EXPECT_EQ(sink.log.mid(1), linesOf(c.log));
    // The search writes no raw log lines in any row.
    EXPECT_TRUE(sink.rawLog.isEmpty());
    // Only the bytes that were no part of a frame count here. Framed messages go to `tap.sent`
    // instead.
    EXPECT_EQ(tap.handshake(), QString::fromLatin1(c.handshake));
    // No row expects a prompt box from the search.
    EXPECT_TRUE(prompts.boxes.empty());
    // The simulator's list of rule breaks, joined into the failure text so a failing row shows
    // what it broke.
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join(u'\n').toStdString();
}

// Makes one test per row of NetworkCases under the prefix Table. CaseName() supplies each
// instance's name.
INSTANTIATE_TEST_SUITE_P(Table, NetworkSearch, ::testing::ValuesIn(NetworkCases), CaseName());

// The listen for a live system waits until the node after the file's node-number copy has been
// pinged: a Design of the early format for node 6 keeps listening until node 7 was asked.
TEST_F(NetworkFixture, ListensUntilTheNodeAfterTheFilesNodeNumberCopy)
{
    // An empty network, so nothing ever answers and the listen runs to its end.
    start(scenarioWith({}));
    // The file's node-number copy of 6 sets the last node pinged to 7.
    file.nodeNumberCopy = 6;
    // The baud code defaults to 2. Target 6 is pinged first and then skipped in the sweep.
    DownloadSession &s = startSession(2, 6);

    const NetworkStatus found = GetNetworkStatus(s);

    EXPECT_FALSE(found.LiveSystem);
    std::vector<int> pinged;
    // Every framed message the program sent, in order. The filter keeps command 901 and reads its
    // data as the node asked.
    for (OrbixMsg m : tap.messages())
        if (MsgCmd(m) == 901)
            pinged.push_back(MsgData(m));
    // The target at once, then 1, 2, ... one a second (skipping the target) up to 7; then 99.
    EXPECT_EQ(pinged, (std::vector<int>{6, 1, 2, 3, 4, 5, 7, 99, 99}));
}

// A step that runs into an error of the message layer stops with a record that claims nothing
// but the error, and logs the error's number.
TEST_F(NetworkFixture, UnexpectedErrorLeavesOnlyTheErrorCode)
{
    // A live network, so only the missing port can make the step fail.
    start(builtin("live"));
    DownloadSession &s = startSession(2, 1);
    // The session already holds the message layer, so the failure comes at the first send rather
    // than at session start.
    comms.SetTargetPort(TransportNone); // the port went away: sending raises 0x80040201

    const NetworkStatus found = GetNetworkStatus(s);

    // A default record, so MaxBaudCode is checked against the default rather than a written
    // number.
    const NetworkStatus fresh;
    // -1 marks an error of the message layer, unlike the positive codes of the table.
    EXPECT_EQ(found.ErrorCode, -1);
    EXPECT_EQ(found.MaxBaudCode, fresh.MaxBaudCode);
    EXPECT_FALSE(found.TransceiverFound);
    EXPECT_FALSE(found.LiveSystem);
    EXPECT_FALSE(found.TargetAnswered);
    EXPECT_FALSE(found.InvalidNodeFound);
    EXPECT_EQ(found.NodeType, 254);
    // After the intent line the only entry is the error, with the message layer's number in hex.
    // Nothing of the transceiver or listen is logged.
    EXPECT_EQ(sink.log,
              (QStringList{QString::fromLatin1(Banner), QStringLiteral("User intends to download to live node 1."),
                           QStringLiteral("!Error: GetNetworkStatus() error #0x80040201")}));
    // The listen message is the only line shown before the failure.
    EXPECT_EQ(sink.messages, QStringList{QStringLiteral(LISTEN_MSG)});
}

TEST_F(NetworkFixture, WithoutAnOpenPortTheStepFailsTheSameWay)
{
    start(builtin("live"));
    // Port type 0 with the message layer then taken away from the session.
    DownloadSession &s = startSession(0, 1);
    // With no message layer the step fails before it logs the intent line or shows any message.
    s.setComms(nullptr);

    const NetworkStatus found = GetNetworkStatus(s);

    // The same -1 and the same error number as a port that went away.
    EXPECT_EQ(found.ErrorCode, -1);
    EXPECT_EQ(sink.log, (QStringList{QString::fromLatin1(Banner),
                                     QStringLiteral("!Error: GetNetworkStatus() error #0x80040201")}));
    EXPECT_TRUE(sink.messages.isEmpty());
    // No frame reached the line, since nothing could be sent.
    EXPECT_TRUE(tap.sent.empty());
}

} // namespace
