/*
 * Carries ORBIX data to a Remote Server over a stream socket, wrapped in pipe frames. A socket is
 * attached first. SetPortOpen connects or closes it and waits up to five seconds for the new
 * state, and sendFrame encodes and writes each outgoing frame. Arrivals go through the
 * FrameReader, short frames are dropped, and act() updates the receive and transmit flags before
 * each frame is announced. The rx flag set by PipeMade gates both incoming data and BusAccess,
 * which sets the tx flag; PipeBroken and a close clear them.
 */
#include "remote/CTransPipeServer.h"

#include "platform/CommsError.h"
#include "platform/HandlerGuard.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "platform/StreamSocket.h"

#include <array>

namespace orbix {

namespace {
constexpr const char *Class = "CTransPipeServer";
constexpr double kPortStateSeconds = 5.0;
constexpr double kSendSeconds = 4.0;

// A baud code is an index into this table: 57,600 is code 4.
constexpr std::array<std::int32_t, 9> kBaudRates = {4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
} // namespace

std::int32_t PipeBaudCode(std::int32_t bitsPerSecond)
{
    for (std::size_t code = 0; code < kBaudRates.size(); ++code) {
        if (kBaudRates[code] == bitsPerSecond)
            return std::int32_t(code);
    }
    // An unlisted rate sends code 1, so a request for 14,400 reads back from BaudRate() as 9,600.
    return 1;
}

std::int32_t PipeBaudRate(std::int32_t code)
{
    // Codes out of range, negatives included, read as 9,600.
    return code >= 0 && std::size_t(code) < kBaudRates.size() ? kBaudRates[std::size_t(code)] : 9600;
}

int PipeMinimumData(std::int16_t frameType)
{
    switch (frameType) {
    case pipe::LogonAccepted: return 4;
    // These need 4 bytes plus kNameWidth, 54 in all; BusAccess needs the one byte that act()
    // reads.
    case pipe::PipeMade:
    case pipe::PipeBroken: return 4 + pipe::kNameWidth;
    case pipe::BusAccess: return 1;
    default: return 0;
    }
}

CTransPipeServer::CTransPipeServer(Host &host, QObject *parent) : ITransceiver(parent), m_host(host) {}

CTransPipeServer::~CTransPipeServer()
{
    // Raised errors are swallowed here because an exception escaping a destructor ends the
    // program.
    try {
        if (m_socket)
            SetPortOpen(false);
    } catch (const CommsError &) {
    }
}

void CTransPipeServer::AttachSocket(IStreamSocket *socket)
{
    // Only this object's connections to the old socket are cut; the socket itself is left as it
    // is.
    if (m_socket)
        disconnect(m_socket, nullptr, this, nullptr);
    m_socket = socket;
    if (!socket)
        return;
    socket->setLowDelay(true);
    // Notifications of the socket have no caller to catch what they raise.
    connect(socket, &IStreamSocket::dataWaiting, this,
            [this] { Guarded("Winsock_DataArrival", [this] { onDataWaiting(); }); });
    connect(socket, &IStreamSocket::closed, this, [this] { Guarded("Winsock_Close", [this] { onClosed(); }); });
    connect(socket, &IStreamSocket::bytesWritten, this,
            [this] { Guarded("Winsock_SendComplete", [this] { onBytesWritten(); }); });
}

bool CTransPipeServer::connectedNow() const
{
    return m_socket && m_socket->state() == IStreamSocket::State::Connected;
}

void CTransPipeServer::SetServerName(const QString &name)
{
    // Setting the same value is allowed even while connected; only a change is refused.
    if (name == m_serverName)
        return;
    if (connectedNow())
        raiseCommsError(err::PortAlreadyOpen, QStringLiteral("the Remote Server Name cannot be changed"),
                        errorSource(Class, "ServerName.Let"));
    m_serverName = name;
}

void CTransPipeServer::SetServerPort(int port)
{
    if (port == m_serverPort)
        return;
    if (connectedNow())
        raiseCommsError(err::PortAlreadyOpen, QStringLiteral("the Remote Server Port cannot be changed"),
                        errorSource(Class, "ServerPort.Let"));
    m_serverPort = port;
}

void CTransPipeServer::sendFrame(std::int16_t frameType, const QByteArray &data)
{
    const QString source = errorSource(Class, "sendFrame");
    const QString words = QStringLiteral("the Remote Frame could not be sent");
    if (!m_socket)
        raiseCommsError(err::PortNotAssigned, words, source);
    if (!connectedNow())
        raiseCommsError(err::PortNotOpen, words, source);
    QString why;
    const std::optional<QByteArray> frame = pipe::EncodeFrame(frameType, data, &why);
    if (!frame)
        raiseCommsError(0x80040100, words + QStringLiteral(": ") + why, source);
    // m_sending stays set until onBytesWritten sees nothing left to write; WriteDataOut waits on
    // it.
    m_sending = true;
    m_socket->write(*frame);
}

bool CTransPipeServer::PortOpen() const
{
    if (!m_socket)
        raiseCommsError(err::PortNotAssigned, QStringLiteral("the Remote Port's connection state cannot be queried"),
                        errorSource(Class, "ITransceiver_PortOpen.Get"));
    return connectedNow();
}

void CTransPipeServer::SetPortOpen(bool newState)
{
    const QString source = errorSource(Class, "ITransceiver_PortOpen.Let");
    if (!m_socket)
        raiseCommsError(err::PortNotAssigned, QStringLiteral("the Remote Port's connection state cannot be altered"),
                        source);
    // Asking for the present state does nothing, so no signal is sent.
    if (connectedNow() == newState)
        return;
    const IStreamSocket::State target = newState ? IStreamSocket::State::Connected : IStreamSocket::State::Closed;
    if (newState) {
        // A new connection starts with an empty reader and may report bad data once again.
        m_reader.reset();
        m_badDataReported = false;
        m_socket->connectToHost(m_serverName, quint16(m_serverPort));
    } else {
        m_socket->close();
    }
    const WaitResult waited = m_host.waitUntil(Deadline::in(m_host, kPortStateSeconds),
                                               [this, target] { return m_socket && m_socket->state() == target; });
    if (waited != WaitResult::Met) {
        // m_open is set only after success, so onClosed ignores the closing of an attempt given up
        // here.
        if (newState && m_socket)
            m_socket->close(); // the attempt is given up
        raiseCommsError(err::PortStateFailed, QStringLiteral("the COM Port failed to ") + (newState ? "open" : "close"),
                        source);
    }
    if (newState) {
        m_open = true;
        emit PortOpened();
    } else {
        m_open = false;
        m_rxEnabled = false;
        m_txEnabled = false;
        m_sending = false;
        emit PortClosed();
    }
}

void CTransPipeServer::WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting)
{
    const QString source = errorSource(Class, "ITransceiver_WriteDataOut");
    if (!PortOpenForTx())
        raiseCommsError(err::PortNoTransmitRight, QStringLiteral("the ORBIX message could not be sent"), source);
    sendFrame(pipe::OrbixData, dataStream);
    if (!returnWithoutWaiting) {
        const WaitResult waited = m_host.waitUntil(
            Deadline::in(m_host, kSendSeconds), [this] { return !m_sending; }, CancelFlag());
        // Only a timeout raises; the frame has already been handed to the socket either way.
        if (waited == WaitResult::TimedOut)
            raiseCommsError(err::PortSendTimeout,
                            QStringLiteral("the ORBIX message may not have been successfully sent"), source);
    }
    // DataSent reports the data's length, not the frame's, which is six bytes longer.
    if (!dataStream.isEmpty())
        emit DataSent(int(dataStream.size()));
}

std::int32_t CTransPipeServer::BaudRate() const
{
    return PipeBaudRate(m_baudCode);
}

void CTransPipeServer::SetBaudRate(std::int32_t baud)
{
    const std::int32_t code = PipeBaudCode(baud);
    // The code is stored only after the frame is sent, so a failed send keeps the old rate.
    sendFrame(pipe::BaudRateCode, pipe::Long(code));
    m_baudCode = code;
}

void CTransPipeServer::onBytesWritten()
{
    // m_sending is cleared only when the socket's write buffer is empty, not after each partial
    // write.
    if (m_socket && m_socket->bytesToWrite() == 0)
        m_sending = false;
}

void CTransPipeServer::onClosed()
{
    // The Remote Server or the network ended the connection (a failed attempt was never open).
    if (!m_open)
        return;
    m_open = false;
    m_rxEnabled = false;
    m_txEnabled = false;
    m_sending = false;
    // A half frame from the closed connection must not be joined to the next connection's bytes.
    m_reader.reset();
    emit PortClosed();
}

void CTransPipeServer::act(const CPipeFrame &frame)
{
    switch (frame.frameType()) {
    case pipe::PipeMade: m_rxEnabled = true; break;
    case pipe::PipeBroken:
        m_rxEnabled = false;
        m_txEnabled = false;
        break;
    case pipe::OrbixData:
        // Data before a PipeMade, or after a PipeBroken, is not passed on as DataArrived, though
        // it is still announced as a frame.
        if (m_rxEnabled)
            emit DataArrived(frame.frameData());
        break;
    case pipe::BusAccess:
        if (m_rxEnabled)
            m_txEnabled = (std::uint8_t(frame.frameData().at(0)) & 1) != 0;
        break;
    default: break;
    }
}

void CTransPipeServer::onDataWaiting()
{
    if (!m_socket)
        return;
    // Whole frames first, then each is acted on: a handler that runs while one frame is handed
    // on never finds the stream half read.
    const pipe::FrameReader::Result got = m_reader.feed(m_socket->read(0));
    // A handler of the signals below may destroy this object; the guard then stops the loop.
    QPointer<CTransPipeServer> self = this;
    for (const CPipeFrame &received : got.frames) {
        if (!self)
            return;
        // A frame shorter than its type needs is logged and skipped, neither acted on nor
        // announced.
        if (received.frameSize() < PipeMinimumData(received.frameType())) {
            if (m_log)
                m_log->addLog(QStringLiteral("Remote frame of type %1 with %2 data bytes is too short; ignored.")
                                  .arg(received.frameType())
                                  .arg(received.frameSize()));
            continue;
        }
        act(received);
        emit RemoteFrameReceived(received);
    }
    // The bad value is raised after the frames before it have been delivered, and only once until
    // the port is next opened.
    if (self && got.badValue && !m_badDataReported) {
        m_badDataReported = true;
        const CommsError inner(err::FrameBadPreamble,
                               QStringLiteral("data from the remote client [") + QString::number(*got.badValue) +
                                   QStringLiteral("] was discarded"),
                               errorSource(Class, "Winsock.DataArrival"));
        raiseCommsError(inner.reraisedFrom(errorSource(Class, "mWinsock.DataArrival")));
    }
}

} // namespace orbix
