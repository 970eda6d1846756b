#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>

namespace orbix {

// Transport type codes, the value of ORBXComms::TargetPort and of TransceiverType().
enum TransportType : int {
    TransportNone = 0,
    TransportComPort = 1,
    TransportRemote = 2,
    TransportDirectUsb = 3,
    TransportModem = 4,
};

// The object that moves raw bytes between the program and the vehicle network. Every
// transport implements it; the message layer talks to whichever one is current and hears
// what arrives through its signals. Failures are raised as CommsError.
class ITransceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int TransceiverType() const = 0;
    // True while the link to the network is up: the port is open (or the peer connected).
    // Setting it opens or closes the link and emits PortOpened or PortClosed when it changed.
    virtual bool PortOpen() const = 0;
    virtual void SetPortOpen(bool newState) = 0;
    virtual bool PortOpenForRx() const = 0;
    virtual bool PortOpenForTx() const = 0;
    // Sends the bytes in order. Unless returnWithoutWaiting, it returns only once they have
    // left the computer (or raises when they could not); a cancelled wait sends the rest
    // without waiting, so a command sent after a cancel still goes out.
    virtual void WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting) = 0;
    // The line speed in baud (9600, 57600, ...); setting it changes the speed of the open port.
    virtual std::int32_t BaudRate() const = 0;
    virtual void SetBaudRate(std::int32_t baud) = 0;

    // The message layer that drives this transceiver hands it its cancel flag, so the
    // transceiver's own waits end when the user cancels. Null: nothing cancels them.
    void SetCancelFlag(const bool *flag) { m_cancelFlag = flag; }
    const bool *CancelFlag() const { return m_cancelFlag; }

signals:
    void PortOpened();
    void PortClosed();
    // The link went down without being asked to (the device has gone); PortClosed follows.
    // The message layer ends its waits with an error when the current transceiver says so.
    void PortLost();
    // Bytes received from the network, in the order they came.
    void DataArrived(const QByteArray &data);
    // count bytes have left the transceiver.
    void DataSent(int count);

private:
    const bool *m_cancelFlag = nullptr;
};

// The direct exchange with the Serial Transceiver: while a handshake byte waits for its
// answer, the COM-port transceiver puts received bytes here instead of raising DataArrived.
struct TransceiverExchange {
    enum State : int { Idle = 0, Waiting = 1, Received = 2 };
    int state = Idle;
    QByteArray reply;
};

} // namespace orbix
