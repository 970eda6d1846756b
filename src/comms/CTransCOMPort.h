#pragma once

#include "comms/ITransceiver.h"
#include "comms/SerialOutputWait.h"

#include <QPointer>

#include "platform/SerialDevice.h"

namespace orbix {

class Host;
class IReportSink;

// A COM port with a Serial Transceiver or a USB Transceiver behind it.
class CTransCOMPort : public ITransceiver {
    Q_OBJECT
public:
    CTransCOMPort(Host &host, TransceiverExchange *exchange, QObject *parent = nullptr);
    ~CTransCOMPort() override;

    // Assigns and configures the serial-port control ("9600,n,8,1").
    void AttachComm(ISerialDevice *control);
    // Where a send that cannot get rid of earlier bytes says so.
    void SetLog(IReportSink *log) { m_log = log; }

    int CommPort() const;
    void SetCommPort(int number);
    bool FastSend() const { return m_fastSend; }
    void SetFastSend(bool fast) { m_fastSend = fast; }
    float DelayBetweenBytes() const { return m_delayBetweenBytes; }
    void SetDelayBetweenBytes(float seconds);
    // Close, set the port number, open.
    void Connect(int portNumber);
    // Why the port last failed to open, as the system said it; empty when it did not fail.
    QString LastPortError() const;

    int TransceiverType() const override { return TransportComPort; }
    bool PortOpen() const override;
    void SetPortOpen(bool newState) override;
    bool PortOpenForRx() const override { return PortOpen(); }
    bool PortOpenForTx() const override { return PortOpen(); }
    void WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting) override;
    std::int32_t BaudRate() const override;
    void SetBaudRate(std::int32_t baud) override;

private:
    void onCommEvent();

    Host &m_host;
    TransceiverExchange *m_exchange;
    IReportSink *m_log = nullptr;
    QPointer<ISerialDevice> m_control;
    bool m_fastSend = false;
    float m_delayBetweenBytes = 0.0f;
    SerialOutputWait m_output;
};

} // namespace orbix
