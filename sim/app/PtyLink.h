#pragma once

#include "orbixsim/Simulator.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

namespace orbix::sim {

// The simulator's end of a pseudo-terminal. The program opens the slave device as its serial
// port; bytes cross no faster than the speed the program set on it (ten bit times a byte),
// which is read from the slave's settings through a slave descriptor kept open here (that also
// keeps the master readable when the program closes its side).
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
    void onReadable();
    void onWritable();
    void flushDue();
    double seconds() const { return double(m_clock.nsecsElapsed()) / 1e9; }
    double byteTime() const;

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_error;
    bool m_lineRate = true;
    double m_latency = 0.0;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_readResume;
    QTimer m_txTimer;
    QElapsedTimer m_clock;
    double m_txFreeAt = 0.0;
    std::deque<std::pair<double, QByteArray>> m_outgoing; // due time, bytes
    QByteArray m_unwritten;                               // accepted by the line, not yet by the pty
    std::function<void(const QByteArray &)> m_receiver;
};

} // namespace orbix::sim
