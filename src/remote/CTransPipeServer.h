#pragma once

#include "comms/ITransceiver.h"
#include "platform/StreamSocket.h"
#include "remote/CPipeFrame.h"

#include <QPointer>
#include <QString>

namespace orbix {

class Host;
class IReportSink;

// The Remote Downloader's transceiver: ORBIX message bytes travel as frames of type 50 through
// a pipe of the Remote Server, on a stream socket. Every received frame is also handed on
// whole (RemoteFrameReceived) to the pipe controller, which logs on, chooses the partner and
// follows the pipe.
class CTransPipeServer : public ITransceiver {
    Q_OBJECT
public:
    explicit CTransPipeServer(Host &host, QObject *parent = nullptr);
    ~CTransPipeServer() override;

    // The socket the frames travel on (not owned); null detaches.
    void AttachSocket(IStreamSocket *socket);
    IStreamSocket *socket() const { return m_socket; }
    // Where frames that are ignored are logged (may be null).
    void SetLog(IReportSink *log) { m_log = log; }

    QString ServerName() const { return m_serverName; }
    void SetServerName(const QString &name);
    int ServerPort() const { return m_serverPort; }
    void SetServerPort(int port);

    // Writes one frame. The data is at most 32,767 bytes.
    void sendFrame(std::int16_t frameType, const QByteArray &data = {});

    bool ReceiveEnabled() const { return m_rxEnabled; }
    bool TransmitEnabled() const { return m_txEnabled; }
    bool Sending() const { return m_sending; }

    int TransceiverType() const override { return TransportRemote; }
    bool PortOpen() const override;
    void SetPortOpen(bool newState) override;
    bool PortOpenForRx() const override { return PortOpen() && m_rxEnabled; }
    bool PortOpenForTx() const override { return PortOpen() && m_txEnabled; }
    void WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting) override;
    std::int32_t BaudRate() const override;
    void SetBaudRate(std::int32_t baud) override;

signals:
    void RemoteFrameReceived(const CPipeFrame &frame);

private:
    bool connectedNow() const;
    void onDataWaiting();
    void onClosed();
    void onBytesWritten();
    void act(const CPipeFrame &frame);

    Host &m_host;
    QPointer<IStreamSocket> m_socket;
    IReportSink *m_log = nullptr;
    QString m_serverName;
    int m_serverPort = 0;
    bool m_rxEnabled = false;
    bool m_txEnabled = false;
    bool m_sending = false;
    bool m_open = false;            // PortOpened was raised and PortClosed not yet
    bool m_badDataReported = false; // once per connection
    std::int32_t m_baudCode = 1;
    pipe::FrameReader m_reader;
};

// The pipe's speed code of a bit rate (9600 → 1, 57600 → 4, 115200 → 5, any other → 1), and
// the bit rate of a code (a code outside the table reads as 9600).
std::int32_t PipeBaudCode(std::int32_t bitsPerSecond);
std::int32_t PipeBaudRate(std::int32_t code);

// The fewest data bytes a received frame of the type must carry to be read (0: any).
int PipeMinimumData(std::int16_t frameType);

} // namespace orbix
