#include "comms/CTransCOMPort.h"

#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/SerialDevice.h"

#include <algorithm>

namespace orbix {

namespace {
constexpr const char *Class = "CTransCOMPort";
constexpr float SendTimeout = 4.0f;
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
    control->setSettings(QStringLiteral("9600,n,8,1"));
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

void CTransCOMPort::waitOutputEmpty(bool withTimeout)
{
    const float start = m_host.now();
    for (;;) {
        const int pending = m_control ? m_control->outBufferCount() : 0;
        if (pending <= 0)
            return;
        if (withTimeout && hasElapsed(start, SendTimeout, m_host.now()))
            raiseCommsError(err::PortSendTimeout,
                            QStringLiteral("the ORBIX message may not have been successfully sent"),
                            errorSource(Class, "ITransceiver_WriteDataOut"));
        // Bytes still in our own buffer leave through an event that wakes us; bytes already in
        // the driver's queue need about ten bit times each, so wait roughly that long.
        const int baud = std::max(BaudRate(), 300);
        double wait = 0.001 + pending * 10.0 / baud;
        if (withTimeout)
            wait = std::min(wait, std::max(0.001, remainingOf(start, SendTimeout, m_host.now())));
        m_host.waitEvents(wait);
    }
}

void CTransCOMPort::WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting)
{
    const QString source = errorSource(Class, "ITransceiver_WriteDataOut");
    const QString words = QStringLiteral("data could not be sent");
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, words, source);
    if (!m_control->isOpen())
        raiseCommsError(err::PortNotOpen, words, source);

    if (!returnWithoutWaiting)
        waitOutputEmpty(false);

    if (m_fastSend && m_delayBetweenBytes == 0.0f) {
        m_control->write(dataStream);
        if (!returnWithoutWaiting)
            waitOutputEmpty(true);
        emit DataSent(int(dataStream.size()));
        return;
    }
    for (qsizetype i = 0; i < dataStream.size(); ++i) {
        if (!m_control || !m_control->isOpen())
            raiseCommsError(err::PortNotOpen, words, source);
        m_control->write(dataStream.mid(i, 1));
        if (!returnWithoutWaiting)
            waitOutputEmpty(true);
        emit DataSent(1);
        if (m_delayBetweenBytes != 0.0f) {
            const float start = m_host.now();
            while (!hasElapsed(start, m_delayBetweenBytes, m_host.now()))
                m_host.waitEvents(remainingOf(start, m_delayBetweenBytes, m_host.now()));
        }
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
