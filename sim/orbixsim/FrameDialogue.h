#pragma once

#include "orbixsim/Wire.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace orbix::sim {

class Node;

// The bootloader in byte mode: the frame dialogue that carries the download, one byte each way
// (99→115, 120→130, offset→140, data→145, checksum→150 or 201, 135→147; busy 107 and the final
// 108). Each region's data is kept in `node.st.images` under the region's key.
//
// Every step of the dialogue is one function called from onByte(); the node's answers go out
// through sendByte(), where the scenario's faults act on them. To add a behaviour, add a key
// to NodeSpec and act on it in the step it concerns.
class FrameDialogue {
public:
    explicit FrameDialogue(Node &node) : m_node(node) {}

    // Byte mode begins: the dialogue starts from its beginning.
    void begin();
    // The download ended (completed or cancelled): bytes are no longer expected.
    void stop() { m_step = Step::Idle; }
    void onByte(std::uint8_t b);
    // A block of the open region sent straight to the node (through its own USB port) at its
    // byte offset: empty when it was taken, else why not (no region open, an offset out of
    // order, past the region's size).
    QString writeBlock(quint32 offset, const QByteArray &data);

private:
    enum class Step { Idle, Offset, Data, Checksum, Busy, Finished };

    void betweenFrames(std::uint8_t b);
    void newRegion();
    void frameRequest();
    void offsetByte(std::uint8_t b);
    void dataByte(std::uint8_t b);
    void checksumByte(std::uint8_t b);
    void endRegion();
    void finish();

    void beginRegion();
    void storeFrame();
    QString openRegionKey() const;

    // An answer in byte mode, through the faults that may act on it.
    void sendByte(std::uint8_t b, double extraDelay = 0.0, std::function<void()> after = {});
    // Busy programming memory: 107 at once and every half second, then the answer.
    void busyThen(double seconds, std::uint8_t b, std::function<void()> after = {});

    Node &m_node;
    Step m_step = Step::Idle;
    int m_openRegion = -1; // index into st.regions; -1: none open; -2: data beyond the configuration
    int m_nextRegion = 0;
    int m_frameLength = 0;
    int m_frameNumber = 0;    // without regions: the frame's place in the image
    int m_lastFrameByte = -1; // without regions: the last frame number byte, to count its wraps
    int m_plainRegions = 0;   // without regions: the regions begun in this download
    int m_frameWraps = 0;
    QByteArray m_frame;
    int m_frameInRegion = 0;
    int m_sequence = 0;       // frames accepted in this download
    quint64 m_generation = 0; // bumped by every byte, so a quiet-time check knows whether one came
    double m_begunAt = 0.0;   // when byte mode began
    bool m_phaseOneWritten = false;
    qint64 m_lastBlockOffset = -1; // the offset of the last block written into the open region
};

} // namespace orbix::sim
