#include "platform/QtSerialDevice.h"

#include <QFileInfo>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#endif

namespace orbix {

namespace {

// The device a path names, links followed. QSerialPort locks the name it opens (a lock file, the
// only lock that holds for the superuser too), so a device opened through a link and through
// its own name would get two locks, and two programs could talk over each other on one line.
QString deviceItself(const QString &path)
{
#ifdef Q_OS_UNIX
    QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
#endif
    return path;
}

} // namespace

QtSerialDevice::QtSerialDevice(const IComPortResolver *resolver, QObject *parent)
    : ISerialDevice(parent), m_resolver(resolver)
{
    connect(&m_port, &QSerialPort::readyRead, this, &ISerialDevice::dataReceived);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialDevice::onPortError);
}

void QtSerialDevice::onPortError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || !m_port.isOpen())
        return;
    // A device that has gone is a resource error for Qt when the driver says so. A terminal
    // that has been hung up (the far end of a pseudo-terminal closed, a USB adapter pulled)
    // only reads as the end of the file: Qt calls that a read error and, with the device
    // still open, would call it again at every turn of the event loop.
    // (Qt's words for the latter come from a stale error number: ours say what happened.)
    if (error == QSerialPort::ResourceError)
        lose(m_port.errorString());
    else if (hungUp())
        lose(QStringLiteral("the device has hung up"));
}

bool QtSerialDevice::hungUp() const
{
#ifdef Q_OS_UNIX
    const int fd = m_port.isOpen() ? int(m_port.handle()) : -1;
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return false;
#endif
}

void QtSerialDevice::lose(const QString &reason)
{
    if (!m_port.isOpen())
        return;
    m_lastError = reason;
    m_port.close();
    emit deviceLost(reason);
}

QtSerialDevice::~QtSerialDevice()
{
    if (m_port.isOpen())
        m_port.close();
}

void QtSerialDevice::setOpen(bool open)
{
    if (open == m_port.isOpen())
        return;
    if (!open) {
        m_port.close();
        return;
    }
    const QString path = m_resolver ? m_resolver->devicePath(m_commPort) : QString();
    if (path.isEmpty()) {
        m_lastError = QStringLiteral("COM%1 stands for no serial device").arg(m_commPort);
        return;
    }
    m_port.setPortName(deviceItself(path));
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_lastError = m_port.errorString();
        return;
    }
    m_lastError.clear();
    applySettings();
    m_lowLatency = requestLowLatency();
    m_port.clearError();
}

bool QtSerialDevice::requestLowLatency()
{
#ifdef Q_OS_LINUX
    // USB-serial adapters hold received bytes for up to 16 ms before passing them on; in a
    // dialogue of single bytes that, not the wire, would set the pace. A driver without the
    // setting (a pseudo-terminal) refuses, and the port works as it is.
    const int fd = m_port.handle();
    serial_struct serial{};
    if (fd < 0 || ::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return false;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
#else
    return false;
#endif
}

void QtSerialDevice::setSettings(const QString &settings)
{
    m_settings = settings;
    if (m_port.isOpen())
        applySettings();
}

void QtSerialDevice::applySettings()
{
    // Only the baud rate ever changes; the rest stays "n,8,1". Errors from lines a
    // pseudo-terminal lacks (flow control, RTS, DTR) are not failures of the port.
    m_port.setBaudRate(qint32(baudOfSettings(m_settings)));
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    applyLines();
}

void QtSerialDevice::setFlowControl(FlowControl flow)
{
    m_flowControl = flow;
    if (m_port.isOpen())
        applyLines();
}

void QtSerialDevice::setRts(bool on)
{
    m_rts = on;
    if (m_port.isOpen())
        applyLines();
}

void QtSerialDevice::applyLines()
{
    // Flow control and RTS are asked for again at every change of the settings, so a speed
    // change never drops them. What the device refuses is noted for the log, not raised.
    QStringList refused;
    const bool hardware = m_flowControl == FlowControl::RtsCts;
    if (!m_port.setFlowControl(hardware ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl) ||
        m_port.flowControl() != (hardware ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl))
        refused << QStringLiteral("flow control %1 (%2)")
                       .arg(hardware ? QStringLiteral("RTS/CTS") : QStringLiteral("none"), m_port.errorString());
    // Under RTS/CTS flow control the driver drives RTS itself, on while it can take bytes.
    if (!hardware && !m_port.setRequestToSend(m_rts))
        refused << QStringLiteral("RTS %1 (%2)")
                       .arg(m_rts ? QStringLiteral("on") : QStringLiteral("off"), m_port.errorString());
    m_settingsNote = refused.join(QStringLiteral(", "));
    m_port.clearError();
}

int QtSerialDevice::inBufferCount() const
{
    return int(m_port.bytesAvailable());
}

int QtSerialDevice::outBufferCount() const
{
    int pending = int(m_port.bytesToWrite());
#ifdef Q_OS_UNIX
    // Bytes the driver still holds count too: "sent" means they have left the computer.
    if (m_port.isOpen() && m_port.handle() >= 0) {
        int queued = 0;
        if (::ioctl(m_port.handle(), TIOCOUTQ, &queued) == 0 && queued > 0)
            pending += queued;
    }
#endif
    return pending;
}

QByteArray QtSerialDevice::read(int maxBytes)
{
    return maxBytes <= 0 ? m_port.readAll() : m_port.read(maxBytes);
}

void QtSerialDevice::write(const QByteArray &data)
{
#ifdef Q_OS_UNIX
    // Straight to the driver while nothing of ours is queued before it: the bytes leave now,
    // not at the next turn of the event loop, and a send that waits for each byte to leave can
    // go on at once. What the driver does not take (its queue is full) goes to Qt's buffer,
    // which writes it when the driver is ready and reports any error.
    const int fd = m_port.isOpen() ? int(m_port.handle()) : -1;
    if (fd >= 0 && m_port.bytesToWrite() == 0) {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
            if (n > 0)
                done += n;
            else if (!(n < 0 && errno == EINTR))
                break;
        }
        if (done < data.size()) {
            const int failure = errno;
            if (failure != EAGAIN && failure != EWOULDBLOCK && hungUp()) {
                lose(QString::fromLocal8Bit(std::strerror(failure)));
                return;
            }
            m_port.write(data.constData() + done, data.size() - done);
        }
        return;
    }
#endif
    m_port.write(data);
}

} // namespace orbix
