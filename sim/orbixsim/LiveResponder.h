#pragma once

#include "orbixsim/Wire.h"

namespace orbix::sim {

class Node;

// A node running its OS: it answers the network queries addressed to its number, and jumps to
// its bootloader when told to.
//
// To answer a new query, add its number to the switch in onMessage() and a function beside the
// others; what the node answers comes from `node.st` and its scenario entry `node.spec()`.
class LiveResponder {
public:
    explicit LiveResponder(Node &node) : m_node(node) {}

    void onMessage(Message msg);

private:
    void ping(Message msg, const MessageView &m);
    void osVersion(Message msg, const MessageView &m);
    void hardwareRevision(Message msg, const MessageView &m);
    void nodeType(Message msg, const MessageView &m);
    void oldNodeType(Message msg, const MessageView &m);
    void jump(const MessageView &m);
    void confirmInvalidate(Message msg, const MessageView &m);
    // The number it answers pings and mounts with.
    int me() const;

    Node &m_node;
    bool m_rejectedInvalidate = false; // it refused an invalidation and says so when asked to confirm
};

} // namespace orbix::sim
