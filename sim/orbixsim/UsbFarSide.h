#pragma once

#include "orbixsim/Scenario.h"

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace orbix::sim {

class Node;
class Simulator;

// A Lumen III's own USB interface in front of one simulated node: it takes the program's
// frames apart, answers identity, mode and speed requests itself, passes data frames to the
// node (command 4) or the network behind it (command 5), and writes region blocks (command 8)
// straight into the node's open region. The node's jump to its bootloader restarts it.
class UsbFarSide {
public:
    UsbFarSide(Simulator &sim, const UsbSpec &spec);

    // Called as the interface restarts (gone = true) and once it is back (false): a front end
    // may take the device away meanwhile.
    void setDeviceRestart(std::function<void(bool gone)> restart) { m_deviceRestart = std::move(restart); }

    // Bytes from the program.
    void fromProgram(const QByteArray &bytes);
    // Bytes the network sends towards the program.
    void fromNetwork(const QByteArray &bytes);

    bool restarting() const { return m_restarting; }
    bool byteStream() const { return m_byteStream; }
    bool networkAccess() const { return m_networkAccess; }
    int restarts() const { return m_restarts; }
    // Frames received from the program, by command.
    const std::map<int, int> &framesByCommand() const { return m_framesByCommand; }
    struct Block {
        quint32 offset = 0;
        int length = 0;
        int status = 0;
    };
    const std::vector<Block> &blocks() const { return m_blocks; }
    QJsonObject summary() const;

private:
    void frameByte(std::uint8_t b);
    void frame(int command, const QByteArray &payload);
    void identity();
    void mode(std::uint8_t request);
    void region(const QByteArray &payload);
    void toNetwork(const QByteArray &bytes);
    // A frame to the program after the device's reaction time (and the split fault).
    void reply(int command, const QByteArray &payload, double extraDelay = 0.0);
    void send(const QByteArray &bytes, double delay);
    void watchForJump();
    void restart();
    Node *ownNode() const;

    Simulator &m_sim;
    UsbSpec m_spec;
    std::function<void(bool)> m_deviceRestart;

    bool m_byteStream = false;
    bool m_networkAccess = false;
    int m_baudCode = 1;
    int m_dataChannel = 5; // the command whose frames carry the network's bytes back
    bool m_restarting = false;
    bool m_jumped = false;
    int m_restarts = 0;
    quint64 m_generation = 0;   // bumped by every restart: what was due before it is dropped
    double m_lastReplyAt = 0.0; // when the last reply is due (simulator clock)

    QByteArray m_rx; // the frame being received
    int m_rxLength = -1;

    int m_blockCount = 0;
    int m_refusalsLeft = 0;
    std::map<int, int> m_framesByCommand;
    std::vector<Block> m_blocks;
};

} // namespace orbix::sim
