/*
 * Implements the COM-port transceiver, in which a serial-port control set to 9600,n,8,1 carries
 * bytes both ways. Sends go through WriteDataOut. It makes one write when fast send is on and
 * there is no delay between bytes; otherwise it writes byte by byte with an optional pause, and
 * each write emits DataSent. SerialOutputWait holds each send until its bytes have gone, unless
 * the caller opts out or the wait is cancelled. Received bytes come in through onCommEvent, which
 * either fills the shared TransceiverExchange while a handshake answer is awaited or emits each
 * byte as DataArrived. SetPortOpen changes the port state, checks that the change took and emits
 * PortOpened or PortClosed.
 */
#include "comms/CTransCOMPort.h"

#include "comms/SerialControlPort.h"
#include "comms/SerialOutputWait.h"
#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "platform/SerialDevice.h"

#include <algorithm>

namespace orbix {

namespace {
// Names this class as the source of every error raised here.
constexpr const char *Class = "CTransCOMPort";
} // namespace

CTransCOMPort::CTransCOMPort(Host &host, TransceiverExchange *exchange, QObject *parent)
    : ITransceiver(parent), m_host(host), m_exchange(exchange), m_output(host, Class, "ITransceiver_WriteDataOut")
{
}

CTransCOMPort::~CTransCOMPort()
{
    CloseControl(m_control);
}

void CTransCOMPort::AttachComm(ISerialDevice *control)
{
    // The first callback handles every event of the control. The second runs when the control
    // reports itself lost, and passes on a message with the port number and the reason.
    AttachControl(
        *this, m_control, control, "MSComm_OnComm", QStringLiteral("9600,n,8,1"), [this] { onCommEvent(); },
        [this](const QString &reason) {
            ReportControlLost(*this, m_control, m_log,
                              QStringLiteral("!Error: COM Port %1 has been lost: %2").arg(CommPort()).arg(reason));
        });
}

int CTransCOMPort::CommPort() const
{
    return ControlCommPort(m_control);
}

void CTransCOMPort::SetCommPort(int number)
{
    SetControlCommPort(m_control, number, Class);
}

void CTransCOMPort::SetDelayBetweenBytes(float seconds)
{
    // Values outside the range are pulled to its ends, so 12.5 becomes 10 and -1 becomes 0. Only a
    // delay of exactly 0 lets WriteDataOut use its single-write path.
    m_delayBetweenBytes = std::clamp(seconds, 0.0f, 10.0f);
}

void CTransCOMPort::Connect(int portNumber)
{
    try {
        // The port number is changed only while the port is closed. Closing a port that is already
        // closed returns at once without a signal.
        SetPortOpen(false);
        SetCommPort(portNumber);
        SetPortOpen(true);
    } catch (const CommsError &e) {
        // Any CommsError from the three steps is raised again with Connect named as its source.
        raiseCommsError(e.reraisedFrom(errorSource(Class, "Connect")));
    }
}

QString CTransCOMPort::LastPortError() const
{
    return m_control ? m_control->lastError() : QString();
}

bool CTransCOMPort::PortOpen() const
{
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, QStringLiteral("the COM Port's connection state cannot be queried"),
                        errorSource(Class, "ITransceiver_PortOpen.Get"));
    return m_control->isOpen();
}

void CTransCOMPort::SetPortOpen(bool newState)
{
    const QString source = errorSource(Class, "ITransceiver_PortOpen.Let");
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, QStringLiteral("the COM Port's connection state cannot be altered"),
                        source);
    // Asking for the state the port is already in does nothing and emits no signal.
    if (m_control->isOpen() == newState)
        return;
    m_control->setOpen(newState);
    // The state is read again after setOpen, because the control may not reach it. A mismatch
    // raises PortStateFailed and emits neither signal.
    if (m_control->isOpen() != newState)
        raiseCommsError(err::PortStateFailed, QStringLiteral("the COM Port failed to ") + (newState ? "open" : "close"),
                        source);
    if (newState)
        emit PortOpened();
    else
        emit PortClosed();
}

std::int32_t CTransCOMPort::BaudRate() const
{
    return m_control ? baudOfSettings(m_control->settings()) : 0;
}

void CTransCOMPort::SetBaudRate(std::int32_t baud)
{
    // Without a control the new speed is dropped silently, and BaudRate then reports 0.
    if (m_control)
        m_control->setSettings(settingsWithBaud(m_control->settings(), baud));
}

void CTransCOMPort::WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting)
{
    const QString source = errorSource(Class, "ITransceiver_WriteDataOut");
    const QString words = QStringLiteral("data could not be sent");
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, words, source);
    if (!m_control->isOpen())
        raiseCommsError(err::PortNotOpen, words, source);

    // A cancelled wait turns the rest of this send into one that does not wait: the bytes
    // still go out (a cancel-download command sent after Esc must reach the node), but
    // nothing holds the program while a stuck line drains.
    bool waiting = !returnWithoutWaiting && m_output.earlierBytes(m_control, CancelFlag(), m_log);

    // A whole-stream write happens only when fast send is on and the delay is 0. Any delay forces
    // the byte-by-byte loop below, even with fast send on.
    if (m_fastSend && m_delayBetweenBytes == 0.0f) {
        m_control->write(dataStream);
        if (waiting)
            waiting = m_output.sent(m_control, CancelFlag());
        emit DataSent(int(dataStream.size()));
        return;
    }
    for (qsizetype i = 0; i < dataStream.size(); ++i) {
        // The port is checked again before each byte, because the waits and pauses between bytes
        // can outlast the port or the control. The QPointer goes null when the control object is
        // destroyed.
        if (!m_control || !m_control->isOpen())
            raiseCommsError(err::PortNotOpen, words, source);
        m_control->write(dataStream.mid(i, 1));
        if (waiting)
            waiting = m_output.sent(m_control, CancelFlag());
        emit DataSent(1);
        if (m_delayBetweenBytes != 0.0f)
            m_host.pause(Deadline::in(m_host, m_delayBetweenBytes), CancelFlag());
    }
}

void CTransCOMPort::onCommEvent()
{
    if (!m_control)
        return;
    // While an exchange is Waiting, the bytes never reach DataArrived and so never enter the
    // message layer's inbox.
    if (m_exchange && m_exchange->state == TransceiverExchange::Waiting) {
        // A handshake byte is waiting for its answer: the whole buffer is that answer.
        if (m_control->inBufferCount() > 0) {
            m_exchange->reply = m_control->read(0);
            m_exchange->state = TransceiverExchange::Received;
        } else {
            // An event with nothing to read sets the exchange back to Idle without a reply.
            m_exchange->state = TransceiverExchange::Idle;
        }
        return;
    }
    // Bytes are read and emitted one at a time, and events run between them. The control is
    // checked again on each pass in case it was destroyed during those events.
    while (m_control && m_control->inBufferCount() > 0) {
        const QByteArray one = m_control->read(1);
        // An empty read ends the loop even when the buffer count says more bytes remain.
        if (one.isEmpty())
            break;
        emit DataArrived(one);
        m_host.doEvents();
    }
}

} // namespace orbix
