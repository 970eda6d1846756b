#pragma once

#include "engine/NetworkStatus.h"
#include "production/SystemDesigns.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace orbix {

// What the look at the network found at one node number of the plan.
struct NodeOnNetwork {
    enum State { Absent, Live, Waiting };
    State state = Absent;
    bool osRead = false; // a live node told its Node OS version
    std::uint8_t osMajor = 0, osMinor = 0;

    // "live, OS 6.02", "live", "waiting at 99" or "absent".
    QString text() const;
};

// What a system run says when the port type cannot program a system (a node's own USB port, a
// modem, the Remote Downloader).
inline constexpr const char *SystemThroughTransceiverOnly =
    "A whole system is programmed through the Serial Transceiver or the USB Transceiver only: no data was sent.";

// The one look at the network a plan is made from: the download's own network search (the
// transceiver, the live system, node 99), then a ping of every node of the plan, the Node OS
// version of each live one and the node type of a node waiting at 99. Nothing is jumped,
// mounted or changed.
struct SystemSurvey {
    enum Outcome {
        Looked,
        PortNotOpened, // the port could not be opened (portError says why)
        Unavailable,   // the port type's transport cannot be used for a system
        Failed,        // the search itself failed (status.ErrorCode)
        Cancelled,     // the user cancelled the look
    };
    Outcome outcome = Failed;
    NetworkStatus status; // the network search's record
    QString portError;
    std::map<int, NodeOnNetwork> nodes; // every node of the plan, by number
    int typeAt99 = 254;                 // the type of the node waiting at 99 (254: none, or unknown)
    int waitingNode = 0;                // the plan's node that waits at 99; 0: none
    // Why no node of the plan can be downloaded although the look worked (two nodes at 99, a
    // node at 99 that no Design of the plan fits); empty when some can.
    QString blocked;
    QString reason; // one line on an outcome other than Looked
};

// Decides which node of the plan waits at 99: the one node of the plan that is not live and,
// when the type at 99 is known, is of that type. Sets waitingNode and the node's state, or
// `blocked` when no such single node exists.
void AssignWaitingNode(const SystemDesignSet &designs, SystemSurvey &survey);

// One step of a plan: a Design and what happens to it.
struct PlanStep {
    enum Action {
        Download, // a whole download, as the Download button runs it
        NotFound, // neither live nor waiting at 99: reported "not found", skipped
        Blocked,  // nothing can be downloaded (see SystemSurvey::blocked): skipped
    };
    SystemDesign design;
    NodeOnNetwork seen;
    Action action = Download;
    bool waiting = false; // the node waits at 99: it goes first
    QString why;          // why a step that is no download is skipped

    int node() const { return design.node(); }
    QString designVersion() const { return design.file.compilerVersionText; }
    // What the node runs now, and what the step will do ("download", "download first: waits at
    // 99", "skip: not found", "skip: " + why).
    QString before() const { return seen.text(); }
    QString will() const;
};

// The order of the downloads: the node waiting at 99 first (while it waits no live node can be
// downloaded), then the live nodes by number; nodes neither live nor waiting are "not found".
std::vector<PlanStep> OrderSystemPlan(const SystemDesignSet &designs, const SystemSurvey &survey);

} // namespace orbix
