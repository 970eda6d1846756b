#pragma once

#include "comms/ITransceiver.h"
#include "comms/SerialOutputWait.h"
#include "transports/CDirectUSBFrame.h"

#include "platform/SerialDevice.h"

#include <QPointer>

#include <functional>

namespace orbix {

class Host;
class IReportSink;

// A Lumen III's own USB port (a virtual COM port of the node). Traffic travels in frames:
// command 4 to and from the node itself, command 5 to and from the network behind it; the
// node's replies to requests arrive as frames with bit 7 of the command set. Once the node
// switches to byte-stream mode the bytes pass unframed.
class CTransDirectNodeUSB : public ITransceiver {
    Q_OBJECT
public:
    // A frame broken off for longer than this is dropped.
    static constexpr float FrameGapSeconds = 0.5f;

    explicit CTransDirectNodeUSB(Host &host, QObject *parent = nullptr);
    ~CTransDirectNodeUSB() override;

    // Assigns and configures the serial-port control ("9600,n,8,1", 512-byte buffers).
    void AttachComm(ISerialDevice *control);
    ISerialDevice *Comm() const { return m_control; }
    // Where a speed code the node should not send, and a device gone, are logged.
    void SetLog(IReportSink *log) { m_log = log; }
    // Framed data raises no DataSent; its bytes are told here instead.
    void SetFramedBytesCounter(std::function<void(qint64)> counter) { m_countFramed = std::move(counter); }

    int CommPort() const;
    void SetCommPort(int number);
    // Close, set the port number, open.
    void Connect(int portNumber);
    // Why the port last failed to open, as the system said it; empty when it did not fail.
    QString LastPortError() const;

    // Data goes to and comes from the node itself (true) or the network behind it (false).
    bool DirectNodeAccess() const { return m_directNodeAccess; }
    void SetDirectNodeAccess(bool on) { m_directNodeAccess = on; }
    bool ByteStreamMode() const { return m_byteStream; }
    bool NetworkAccess() const { return m_networkAccess; }
    // The speed code the node last confirmed (1 = 9,600 ... 5 = 921,600).
    int BaudCode() const { return m_baudCode; }

    // Writes one frame. Raises 0x80040101 without a control, 0x80040103 on a closed port.
    void sendFrame(const CDirectUSBFrame &frame);

    int TransceiverType() const override { return TransportDirectUsb; }
    bool PortOpen() const override;
    void SetPortOpen(bool newState) override;
    bool PortOpenForRx() const override;
    bool PortOpenForTx() const override;
    void WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting) override;
    std::int32_t BaudRate() const override;
    void SetBaudRate(std::int32_t baud) override;

signals:
    // Every complete frame received, after the transceiver itself acted on it.
    void DirectUSBFrameReceived(const CDirectUSBFrame &frame);

private:
    void onCommEvent();
    void resetReceiver();
    void receiveByte(std::uint8_t b);
    void frameComplete();
    void handleFrame(const CDirectUSBFrame &frame);

    Host &m_host;
    IReportSink *m_log = nullptr;
    QPointer<ISerialDevice> m_control;
    SerialOutputWait m_output;
    std::function<void(qint64)> m_countFramed;

    bool m_directNodeAccess = false;
    bool m_byteStream = false;
    bool m_networkAccess = false;
    int m_baudCode = 1;

    // The frame being received.
    int m_index = 0;
    std::uint8_t m_command = 0;
    int m_lengthLow = 0;
    int m_length = 0;
    QByteArray m_payload;
    float m_lastReceive = -1.0f;
};

// The line speed of a speed code (1 = 9,600, 2 = 57,600, 3 = 115,200, 4 = 460,800, 5 = 921,600);
// 0 for another code.
int DirectUSBRateOfCode(int code);
// The speed code of a line speed; 0 for a speed without one.
int DirectUSBCodeOfRate(std::int32_t rate);

} // namespace orbix
