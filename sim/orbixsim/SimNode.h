#pragma once

#include "orbixsim/BootloaderCommands.h"
#include "orbixsim/FrameDialogue.h"
#include "orbixsim/LiveResponder.h"
#include "orbixsim/Simulator.h"

#include <functional>

namespace orbix::sim {

// One node and its Quillon bootloader, playing three protocols in turn:
//
//   LiveResponder       (LiveResponder.cpp)      running its OS, it answers the queries
//                                                addressed to its number;
//   BootloaderCommands  (BootloaderCommands.cpp) in its bootloader it answers at 99: identity,
//                                                baud-rate requests and the bootloader commands;
//   FrameDialogue       (FrameDialogue.cpp)      after the initiation, byte mode: the frame
//                                                dialogue that carries the data.
//
// The protocols share the node's state `st` (what tests and the summary see) and reach the
// network through the node's replies below, so that the scenario's faults act on every answer
// alike. A protocol keeps to itself only what it alone needs (a configuration in progress, the
// dialogue's position). The changes of mode that hand the node from one protocol to the next are
// here, in SimNode.cpp.
//
// A new behaviour is usually a scenario key (ScenarioKeys.cpp: one line gives the member of
// NodeSpec its reading, writing, checking and README row) and a case in the protocol it belongs
// to, reading `node.st.spec`.
class Node {
public:
    Node(Simulator &sim, const NodeSpec &spec);
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    // What the network brings: a frame-mode message, or a byte while in byte mode.
    void onMessage(Message msg);
    void onByte(std::uint8_t b);

    Simulator &sim;
    NodeState st;

    // For the protocols.
    const NodeSpec &spec() const { return st.spec; }
    QString name() const; // "node 5" live, "bootloader 5" otherwise
    bool regionMode() const { return st.spec.regionCompatible; }
    void record(const QString &text);
    void violation(const QString &text);
    // Whether a fault of the scenario is aimed at this node (by its present address or its own number).
    bool isTarget(const FaultSpec &fault) const;

    // A frame-mode answer to a request, through the faults that may act on that request.
    void reply(Message request, Message answer, std::function<void()> after = {});
    void refuse(Message request, int reason);
    void ack(Message request, int subField, int data);
    // A mount (State set) or a release (State clear) addressed to this node; `me` is the number it answers with.
    void mountRequest(Message request, bool mount, int me);

    // Changes of mode.
    void jumpToBootloader(bool invalidate);
    void startByteMode();
    void cancelDownload();
    void restartAfterDownload(bool osWritten);

    LiveResponder live;
    BootloaderCommands bootloader;
    FrameDialogue dialogue;
};

} // namespace orbix::sim
