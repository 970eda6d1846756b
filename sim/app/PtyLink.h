#pragma once

#include "orbixsim/Simulator.h"
#include "platform/PreciseTimer.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

namespace orbix::sim {

// The simulator's end of a pseudo-terminal. The program opens the slave device as its serial
// port; bytes cross no faster than the speed the program set on it (ten bit times a byte),
// which is read from the slave's settings through a slave descriptor kept open here (that also
// keeps the master readable when the program closes its side).
//
// The line is modelled in both directions: while the bytes the program wrote are crossing, the
// simulator reads no more, so the next ones wait in the terminal as they would in a UART; an
// answer sets off only once the last byte asked for has arrived, and reaches the program when
// its own last bit would have. A latency, as a USB adapter adds, delays every transfer on top.
class PtyLink : public QObject, public ISimLink {
    Q_OBJECT
public:
    PtyLink();
    ~PtyLink() override;

    // Opens the pair; false with the reason in error() on failure.
    bool open();
    QString slavePath() const { return m_slavePath; }
    QString error() const { return m_error; }
    void setLineRate(bool on) { m_lineRate = on; }
    void setLatency(double seconds) { m_latency = seconds; }
    // Receives the bytes the program wrote, as they cross the line.
    void setReceiver(std::function<void(const QByteArray &)> receiver) { m_receiver = std::move(receiver); }

    void sendToHost(const QByteArray &bytes) override;
    int hostBaud() const override;

private:
    struct Timed {
        double due;
        QByteArray bytes;
    };

    void onReadable();
    void resumeReading();
    void flushDue();
    void onWritable();
    double byteTime() const;

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_error;
    bool m_lineRate = true;
    double m_latency = 0.0;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    PreciseTimer m_readResume;
    PreciseTimer m_txTimer;
    bool m_readPaused = false;
    bool m_continuing = false; // reading what waited while the line was busy
    double m_rxFreeAt = 0.0;
    double m_txFreeAt = 0.0;
    double m_replyNotBefore = 0.0; // the last byte from the program has arrived
    std::deque<Timed> m_outgoing;  // to the program, due to reach it
    QByteArray m_unwritten;        // delivered by the line, not yet taken by the pty
    std::function<void(const QByteArray &)> m_receiver;
};

} // namespace orbix::sim
