#pragma once

#include "orbixsim/Simulator.h"

namespace orbix::sim {

// One node and its Quillon bootloader. Live, it answers the queries addressed to its number;
// in its bootloader it answers at 99, takes the bootloader commands, the baud-rate requests
// and, in byte mode, the frame dialogue.
class Node {
public:
    Node(Simulator &sim, const NodeSpec &spec);

    NodeState st;

    void onMessage(OrbixMsg msg);
    void onByte(std::uint8_t b);

private:
    enum class Dialogue { Idle, Offset, Data, Checksum, Busy, Finished };

    QString name() const;
    void liveMessage(OrbixMsg msg);
    void bootloaderMessage(OrbixMsg msg);
    void bootloaderCommand(OrbixMsg msg);
    void parameterCommand(OrbixMsg msg);
    void clockCommand(OrbixMsg msg);
    void regionCommand(OrbixMsg msg);
    void baudRequest(OrbixMsg msg);

    // Replies in frame mode, through the faults that may act on this request.
    void reply(OrbixMsg request, OrbixMsg answer, std::function<void()> after = {});
    void refuse(OrbixMsg request, int data);
    void ack(OrbixMsg request, int subField, int data);
    // Replies in byte mode.
    void sendByte(std::uint8_t b, double extraDelay = 0.0, std::function<void()> after = {});
    void busyThen(double seconds, std::uint8_t b, std::function<void()> after = {});

    void mountRequest(OrbixMsg msg, bool mount, int me);
    void jump(bool invalidate);
    void enterByteMode();
    void leaveDownload();
    void beginRegion();
    void endRegion();
    void storeFrame();
    void finish();
    void restart();
    bool regionMode() const { return st.spec.regionCompatible; }
    bool safeLocked() const { return (st.spec.safeMode & 2) && !st.safeModeDisabled; }
    bool refusedRegion(const QString &key) const;
    QString openRegionKey() const;

    Simulator &m_sim;
    // Configuration in progress.
    RegionConfig m_current;
    bool m_haveCurrent = false;
    int m_pendingUpper = 0;
    bool m_paramSelected = false;
    int m_paramAddress = 0;
    bool m_clockContext = false;
    int m_lastCommand = -1;
    bool m_rejectedInvalidate = false;
    // The frame dialogue.
    Dialogue m_dialogue = Dialogue::Idle;
    int m_openRegion = -1; // index into st.regions; -2: data beyond the configuration
    int m_nextRegion = 0;
    int m_frameLength = 0;
    int m_frameNumber = 0;
    int m_lastFrameByte = -1;
    int m_frameWraps = 0;
    QByteArray m_frame;
    int m_frameInRegion = 0;
    int m_sequence = 0;
    quint64 m_generation = 0; // bumped by every byte, so a quiet-time check knows whether one came
    bool m_phaseOneWritten = false;
};

} // namespace orbix::sim
