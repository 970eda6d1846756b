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
    // The bootloader restarts or a download ends: nothing said before counts any more.
    void reset();

private:
    bool identityQuery(Message msg, const MessageView &m);
    void bootloaderVersion(Message msg);
    void baudRequest(Message msg);
    void beginAt9600(Message msg);

    void command(Message msg, int previous);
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
    // What the message just before said about the next one (each lasts for one message): the
    // upper half of an address (243/3) for a 243/2; the sub-fields of 227 that may follow a
    // parameter's address or size (a bit each); the clock field that may follow the clock
    // question or the field before; the previous command (228/0 for 226/1).
    int m_pendingUpper = -1;
    int m_parameterNext = 0;
    int m_clockNext = -1;
    int m_lastCommand = -1;
    int m_upperHalf = -1; // the upper half given just before the message being handled
    int m_paramAddress = 0;
};

} // namespace orbix::sim
