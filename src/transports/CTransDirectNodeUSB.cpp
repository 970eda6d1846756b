/*
 * Implements the transceiver over the node's USB serial port. Outgoing data is wrapped in frames
 * of command 4 or 5 until the node switches to byte-stream mode. Incoming bytes pass one at a time
 * through receiveByte, a small state machine that rebuilds frames. Each complete frame first
 * updates this object's own state (speed and mode replies) or is emitted as data, then goes out
 * through DirectUSBFrameReceived to the controller. Every open or close resets the receiver and
 * mode, and opening always starts at 9,600 baud.
 */
#include "transports/CTransDirectNodeUSB.h"

#include "comms/SerialControlPort.h"
#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "platform/SerialDevice.h"

namespace orbix {

namespace {
constexpr const char *Class = "CTransDirectNodeUSB";
constexpr std::uint8_t NodeData = 4;
constexpr std::uint8_t NetworkData = 5;
constexpr std::uint8_t SpeedReply = 0x83;
constexpr std::uint8_t ModeReply = 0x86;
// Rates[code - 1] is the rate of speed code code, so the order here is the code order.
constexpr int Rates[] = {9600, 57600, 115200, 460800, 921600};
} // namespace

int DirectUSBRateOfCode(int code)
{
    // Codes outside 1..5 give 0, which handleFrame treats as an unknown speed.
    return code >= 1 && code <= 5 ? Rates[code - 1] : 0;
}

int DirectUSBCodeOfRate(std::int32_t rate)
{
    for (int code = 1; code <= 5; ++code)
        if (Rates[code - 1] == rate)
            return code;
    return 0;
}

CTransDirectNodeUSB::CTransDirectNodeUSB(Host &host, QObject *parent)
    : ITransceiver(parent), m_host(host), m_output(host, Class, "ITransceiver_WriteDataOut")
{
}

CTransDirectNodeUSB::~CTransDirectNodeUSB()
{
    CloseControl(m_control);
}

void CTransDirectNodeUSB::AttachComm(ISerialDevice *control)
{
    // The buffers of 512 bytes each are the driver's; what is set here is the line.
    AttachControl(
        *this, m_control, control, "MSComm_OnComm", QStringLiteral("9600,n,8,1"), [this] { onCommEvent(); },
        [this](const QString &reason) {
            // A received frame cut off by the loss is not finished by the next device.
            resetReceiver();
            ReportControlLost(*this, m_control, m_log,
                              QStringLiteral("!Error: The Direct Node USB port on COM %1 has been lost: %2")
                                  .arg(CommPort())
                                  .arg(reason));
        });
}

int CTransDirectNodeUSB::CommPort() const
{
    return ControlCommPort(m_control);
}

void CTransDirectNodeUSB::SetCommPort(int number)
{
    SetControlCommPort(m_control, number, Class);
}

void CTransDirectNodeUSB::Connect(int portNumber)
{
    // A CommsError from any of the three steps is raised again with Connect as its source.
    try {
        SetPortOpen(false);
        SetCommPort(portNumber);
        SetPortOpen(true);
    } catch (const CommsError &e) {
        raiseCommsError(e.reraisedFrom(errorSource(Class, "Connect")));
    }
}

QString CTransDirectNodeUSB::LastPortError() const
{
    return m_control ? m_control->lastError() : QString();
}

void CTransDirectNodeUSB::resetReceiver()
{
    // Back to frame mode with no network access and speed code 1; the partial frame is emptied,
    // and m_lastReceive -1 means no byte has been timed yet.
    m_byteStream = false;
    m_networkAccess = false;
    m_baudCode = 1;
    m_index = 0;
    m_length = 0;
    m_payload.clear();
    m_lastReceive = -1.0f;
}

bool CTransDirectNodeUSB::PortOpen() const
{
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, QStringLiteral("the COM Port's connection state cannot be queried"),
                        errorSource(Class, "ITransceiver_PortOpen.Get"));
    return m_control->isOpen();
}

void CTransDirectNodeUSB::SetPortOpen(bool newState)
{
    const QString source = errorSource(Class, "ITransceiver_PortOpen.Let");
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, QStringLiteral("the COM Port's connection state cannot be altered"),
                        source);
    // Asking for the current state changes nothing: the receiver is not reset and no signal is
    // emitted.
    if (m_control->isOpen() == newState)
        return;
    // Every opening meets a node that starts afresh: frame mode, 9,600, nothing granted yet.
    resetReceiver();
    if (newState)
        m_control->setSettings(settingsWithBaud(m_control->settings(), DirectUSBRateOfCode(1)));
    m_control->setOpen(newState);
    if (m_control->isOpen() != newState)
        raiseCommsError(err::PortStateFailed, QStringLiteral("the COM Port failed to ") + (newState ? "open" : "close"),
                        source);
    // The signals go out only after the port is confirmed to have changed state.
    if (newState)
        emit PortOpened();
    else
        emit PortClosed();
}

bool CTransDirectNodeUSB::PortOpenForRx() const
{
    // Receiving counts as open only once data has a source: direct node access is chosen, or the
    // node granted network access in its mode reply.
    return PortOpen() && (m_directNodeAccess || m_networkAccess);
}

bool CTransDirectNodeUSB::PortOpenForTx() const
{
    return PortOpen();
}

std::int32_t CTransDirectNodeUSB::BaudRate() const
{
    return m_control ? baudOfSettings(m_control->settings()) : 0;
}

void CTransDirectNodeUSB::SetBaudRate(std::int32_t baud)
{
    if (m_control)
        m_control->setSettings(settingsWithBaud(m_control->settings(), baud));
}

void CTransDirectNodeUSB::sendFrame(const CDirectUSBFrame &frame)
{
    const QString words = QStringLiteral("the Direct Node USB Frame could not be sent");
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, words, errorSource(Class, "sendFrame"));
    if (!m_control->isOpen())
        raiseCommsError(err::PortNotOpen, words, errorSource(Class, "sendFrame"));
    m_control->write(frame.AsByteArray());
}

void CTransDirectNodeUSB::WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting)
{
    const QString source = errorSource(Class, "ITransceiver_WriteDataOut");
    const QString words = QStringLiteral("data could not be sent");
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, words, source);
    if (!m_control->isOpen())
        raiseCommsError(err::PortNotOpen, words, source);

    // The wait for earlier bytes runs before the write; the same flag decides whether to wait for
    // these bytes to drain afterwards.
    bool waiting = !returnWithoutWaiting && m_output.earlierBytes(m_control, CancelFlag(), m_log);
    if (m_byteStream) {
        m_control->write(dataStream);
        if (waiting)
            m_output.sent(m_control, CancelFlag());
        // Only unframed sends raise DataSent; framed sends report to m_countFramed instead,
        // counting payload bytes without the four header bytes.
        emit DataSent(int(dataStream.size()));
        return;
    }
    CDirectUSBFrame frame;
    // Init raises a CommsError for data over MaxPayload before anything is written.
    frame.Init(m_directNodeAccess ? NodeData : NetworkData, dataStream);
    sendFrame(frame);
    if (m_countFramed)
        m_countFramed(dataStream.size());
    m_host.doEvents();
    // m_control is a QPointer and doEvents may have removed the device, so it is checked again.
    if (waiting && m_control)
        m_output.sent(m_control, CancelFlag());
}

void CTransDirectNodeUSB::onCommEvent()
{
    if (!m_control)
        return;
    // A frame broken off for too long is not finished by what comes now.
    const float now = m_host.now();
    // After a gap over FrameGapSeconds the byte search starts again at index 0, dropping any
    // partial payload.
    if (m_lastReceive >= 0.0f && elapsedSince(m_lastReceive, now) > FrameGapSeconds) {
        m_index = 0;
        m_payload.clear();
    }
    m_lastReceive = now;
    // The control is checked on each pass because doEvents below may close or remove it.
    while (m_control && m_control->isOpen() && m_control->inBufferCount() > 0) {
        if (m_byteStream) {
            // In byte-stream mode the bytes read go straight to DataArrived without framing.
            const QByteArray all = m_control->read(0);
            if (all.isEmpty())
                break;
            emit DataArrived(all);
        } else {
            // In frame mode one byte at a time, so a mode reply switching to byte-stream takes
            // effect for the very next byte.
            const QByteArray one = m_control->read(1);
            if (one.isEmpty())
                break;
            receiveByte(std::uint8_t(one[0]));
        }
        m_host.doEvents();
    }
}

void CTransDirectNodeUSB::receiveByte(std::uint8_t b)
{
    switch (m_index) {
    case 0:
        // Anything before a frame's start is not ours.
        if (b == 0x00)
            m_index = 1;
        return;
    case 1:
        // A run of zeros before the command is tolerated.
        if (b == 0x00)
            return;
        m_command = b;
        m_index = 2;
        return;
    case 2:
        m_lengthLow = b;
        m_index = 3;
        return;
    case 3:
        // Fifteen bits of length; the payload grows as it arrives, whatever the header claims.
        m_length = m_lengthLow | ((b & 0x7F) << 8);
        m_payload.clear();
        m_index = 4;
        break;
    default:
        m_payload.append(char(b));
        ++m_index;
        break;
    }
    // After the header the index is 4, so a zero-length frame completes right here, and any other
    // frame completes after its last payload byte.
    if (m_index == m_length + 4)
        frameComplete();
}

void CTransDirectNodeUSB::frameComplete()
{
    const CDirectUSBFrame frame(m_command, m_payload);
    // The receiver is emptied before the frame is acted on and emitted, so anything those handlers
    // trigger starts a new frame.
    m_index = 0;
    m_length = 0;
    m_payload.clear();
    handleFrame(frame);
    emit DirectUSBFrameReceived(frame);
}

void CTransDirectNodeUSB::handleFrame(const CDirectUSBFrame &frame)
{
    // Frames without payload change nothing here but are still emitted.
    if (frame.PayloadSize() == 0)
        return;
    const std::uint8_t first = frame.PayloadByte(0);
    switch (frame.Command()) {
    case SpeedReply: {
        // The low seven bits are the code and bit 7 asks for the line to switch now; a known code
        // without bit 7 is only recorded.
        const int code = first & 0x7F;
        const int rate = DirectUSBRateOfCode(code);
        if (rate == 0) {
            if (m_log)
                m_log->addLog(QStringLiteral("!Error: The node's USB port answered with the unknown speed code %1; "
                                             "the speed is left as it is.")
                                  .arg(code));
            return;
        }
        m_baudCode = code;
        if (first & 0x80)
            SetBaudRate(rate);
        return;
    }
    case ModeReply:
        // Same two bits the controller sends in SetMode: 0x80 byte-stream, 0x40 network access.
        m_byteStream = (first & 0x80) != 0;
        m_networkAccess = (first & 0x40) != 0;
        return;
    case NodeData:
        // Data is delivered only when its command matches the chosen access, 4 with direct access
        // and 5 without; the other kind is dropped.
        if (m_directNodeAccess)
            emit DataArrived(frame.Payload());
        return;
    case NetworkData:
        if (!m_directNodeAccess)
            emit DataArrived(frame.Payload());
        return;
    default: return;
    }
}

} // namespace orbix
