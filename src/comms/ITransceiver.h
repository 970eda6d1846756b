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
// transport implements it; the message layer talks to whichever one is current.
// Failures are raised as CommsError.
class ITransceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int TransceiverType() const = 0;
    // "Returns True if the hardware is connected, False otherwise."
    virtual bool PortOpen() const = 0;
    virtual void SetPortOpen(bool newState) = 0;
    virtual bool PortOpenForRx() const = 0;
    virtual bool PortOpenForTx() const = 0;
    // "Outputs a stream of bytes to the hardware."
    virtual void WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting) = 0;
    virtual std::int32_t BaudRate() const = 0;
    virtual void SetBaudRate(std::int32_t baud) = 0;

signals:
    void PortOpened();
    void PortClosed();
    // "Occurs when one or more new bytes have arrived at the hardware."
    void DataArrived(const QByteArray &data);
    void DataSent(int count);
};

// The direct exchange with the Serial Transceiver: while a handshake byte waits for its
// answer, the COM-port transceiver puts received bytes here instead of raising DataArrived.
struct TransceiverExchange {
    enum State : int { Idle = 0, Waiting = 1, Received = 2 };
    int state = Idle;
    QByteArray reply;
};

} // namespace orbix
