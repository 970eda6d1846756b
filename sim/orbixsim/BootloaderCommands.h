#pragma once

#include "orbixsim/Simulator.h"
#include "orbixsim/Wire.h"

namespace orbix::sim {

class Node;

// A node in its Quillon bootloader, in frame mode: it answers at 99 (ping, mount, OS version,
// node type, confirmation of an invalidation), its version and hardware revision, the baud-rate
// requests, and the bootloader commands: queries, Safe Mode, region configuration, the node
// settings (clock, Startup Command Sets, parameters), cancel and the initiation that hands the
// node to the frame dialogue.
//
// Many commands share their bits with network messages; which one is meant follows from the
// node's session and the command before (see onMessage()). To take a new command, add its number
// to the switch in command() and a function beside the others.
class BootloaderCommands {
public:
    explicit BootloaderCommands(Node &node) : m_node(node) {}

    void onMessage(Message msg);

private:
    bool identityQuery(Message msg, const MessageView &m);
    void bootloaderVersion(Message msg);
    void baudRequest(Message msg);
    void beginAt9600(Message msg);

    void command(Message msg);
    void bootloaderQuery(Message msg, const CommandView &c);
    void startConfiguration(Message msg, const CommandView &c);
    void startupSets(Message msg, const CommandView &c, int previous);
    void selectParameter(Message msg, const CommandView &c);
    void parameterWrite(Message msg);
    void clockField(Message msg);
    void regionCommand(Message msg);
    void setRegion(Message msg, const CommandView &c);
    void setParameter(Message msg, const CommandView &c);
    void commit(Message msg, const CommandView &c);
    void cancel(Message msg, const CommandView &c);

    bool refusedRegion(const QString &key) const;
    bool safeLocked() const;

    Node &m_node;
    // A region being configured, until it is committed.
    RegionConfig m_current;
    bool m_haveCurrent = false;
    int m_pendingUpper = 0; // upper half of an address, from 243/3
    // What the next 227/x or 225/x means: the commands before tell them from network messages.
    bool m_paramSelected = false;
    int m_paramAddress = 0;
    bool m_clockContext = false;
    int m_lastCommand = -1;
};

} // namespace orbix::sim
