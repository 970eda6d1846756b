#include "comms/CTransCOMPort.h"

#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "platform/SerialDevice.h"

#include <algorithm>

namespace orbix {

namespace {
constexpr const char *Class = "CTransCOMPort";
// How long bytes just written may take to leave.
constexpr float SendTimeout = 4.0f;

[[noreturn]] void raiseSendTimeout()
{
    raiseCommsError(err::PortSendTimeout, QStringLiteral("the ORBIX message may not have been successfully sent"),
                    errorSource(Class, "ITransceiver_WriteDataOut"));
}

// Seconds that `pending` bytes in the driver's queue need to leave: ten bit times each.
double drainSeconds(int pending, int baud)
{
    return pending * 10.0 / std::max(baud, 300);
}
} // namespace

CTransCOMPort::CTransCOMPort(Host &host, TransceiverExchange *exchange, QObject *parent)
    : ITransceiver(parent), m_host(host), m_exchange(exchange)
{
}

CTransCOMPort::~CTransCOMPort()
{
    if (m_control && m_control->isOpen())
        m_control->setOpen(false);
}

void CTransCOMPort::AttachComm(ISerialDevice *control)
{
    if (m_control)
        disconnect(m_control, nullptr, this, nullptr);
    m_control = control;
    if (!control)
        return;
    connect(control, &ISerialDevice::dataReceived, this, &CTransCOMPort::onCommEvent);
    connect(control, &ISerialDevice::deviceLost, this, &CTransCOMPort::onDeviceLost);
    control->setSettings(QStringLiteral("9600,n,8,1"));
}

void CTransCOMPort::onDeviceLost(const QString &reason)
{
    // A notification of the control: nothing may be raised here (there is no caller to catch
    // it). The port is closed; whoever waits on it hears of it through PortLost.
    if (m_control && m_control->isOpen())
        m_control->setOpen(false);
    if (m_log)
        m_log->addLog(QStringLiteral("!Error: COM Port %1 has been lost: %2").arg(CommPort()).arg(reason));
    emit PortLost();
    emit PortClosed();
}

int CTransCOMPort::CommPort() const
{
    return m_control ? m_control->commPort() : 0;
}

void CTransCOMPort::SetCommPort(int number)
{
    const QString words = QStringLiteral("the COM Port number could not be changed");
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, words, errorSource(Class, "CommPort.Let"));
    if (m_control->isOpen())
        raiseCommsError(err::PortAlreadyOpen, words, errorSource(Class, "CommPort.Let"));
    m_control->setCommPort(number);
}

void CTransCOMPort::SetDelayBetweenBytes(float seconds)
{
    m_delayBetweenBytes = std::clamp(seconds, 0.0f, 10.0f);
}

void CTransCOMPort::Connect(int portNumber)
{
    try {
        SetPortOpen(false);
        SetCommPort(portNumber);
        SetPortOpen(true);
    } catch (const CommsError &e) {
        raiseCommsError(e.reraisedFrom(errorSource(Class, "Connect")));
    }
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
    if (m_control->isOpen() == newState)
        return;
    m_control->setOpen(newState);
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
    if (m_control)
        m_control->setSettings(settingsWithBaud(m_control->settings(), baud));
}

WaitResult CTransCOMPort::waitOutputEmpty(const Deadline &deadline)
{
    // Bytes that left at once (a pseudo-terminal, an idle driver) need no wait at all; a send of
    // one byte at a time would otherwise turn the event loop once per byte.
    const int pending = m_control ? m_control->outBufferCount() : 0;
    if (pending <= 0)
        return WaitResult::Met;
    // Bytes still in our own buffer leave through an event that wakes the wait; bytes already
    // in the driver's queue raise none, so look again when they should have left (ten bit
    // times each), and no later: the next byte waits for this look.
    const double recheck = drainSeconds(pending, BaudRate());
    return m_host.waitUntil(
        deadline, [this] { return !m_control || m_control->outBufferCount() <= 0; }, CancelFlag(), recheck);
}

bool CTransCOMPort::waitForEarlierBytes()
{
    // Bytes of an earlier send that did not wait may still be leaving. They get the time they
    // need at the current speed plus the usual limit; a driver that holds them longer is
    // stuck, and the send fails rather than hang the program.
    const int pending = m_control ? m_control->outBufferCount() : 0;
    if (pending <= 0)
        return true;
    const double ceiling = SendTimeout + drainSeconds(pending, BaudRate());
    const WaitResult r = waitOutputEmpty(Deadline::steadyIn(m_host, ceiling));
    if (r != WaitResult::TimedOut)
        return r == WaitResult::Met;
    if (m_log)
        m_log->addLog(QStringLiteral("!Error: The output buffer of COM Port %1 did not empty within %2 seconds "
                                     "(%3 bytes still waiting).")
                          .arg(CommPort())
                          .arg(ceiling, 0, 'f', 1)
                          .arg(m_control ? m_control->outBufferCount() : 0));
    raiseSendTimeout();
}

bool CTransCOMPort::waitSent()
{
    switch (waitOutputEmpty(Deadline::in(m_host, SendTimeout))) {
    case WaitResult::Met: return true;
    case WaitResult::Cancelled: return false;
    case WaitResult::TimedOut: break;
    }
    raiseSendTimeout();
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
    bool waiting = !returnWithoutWaiting && waitForEarlierBytes();

    if (m_fastSend && m_delayBetweenBytes == 0.0f) {
        m_control->write(dataStream);
        if (waiting)
            waiting = waitSent();
        emit DataSent(int(dataStream.size()));
        return;
    }
    for (qsizetype i = 0; i < dataStream.size(); ++i) {
        if (!m_control || !m_control->isOpen())
            raiseCommsError(err::PortNotOpen, words, source);
        m_control->write(dataStream.mid(i, 1));
        if (waiting)
            waiting = waitSent();
        emit DataSent(1);
        if (m_delayBetweenBytes != 0.0f)
            m_host.pause(Deadline::in(m_host, m_delayBetweenBytes), CancelFlag());
    }
}

void CTransCOMPort::onCommEvent()
{
    if (!m_control)
        return;
    if (m_exchange && m_exchange->state == TransceiverExchange::Waiting) {
        // A handshake byte is waiting for its answer: the whole buffer is that answer.
        if (m_control->inBufferCount() > 0) {
            m_exchange->reply = m_control->read(0);
            m_exchange->state = TransceiverExchange::Received;
        } else {
            m_exchange->state = TransceiverExchange::Idle;
        }
        return;
    }
    while (m_control && m_control->inBufferCount() > 0) {
        const QByteArray one = m_control->read(1);
        if (one.isEmpty())
            break;
        emit DataArrived(one);
        m_host.doEvents();
    }
}

} // namespace orbix
