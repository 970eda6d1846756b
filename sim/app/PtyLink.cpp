#include "PtyLink.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace orbix::sim {

namespace {

int baudOfSpeed(speed_t s)
{
    switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
#ifdef B460800
    case B460800: return 460800;
#endif
#ifdef B921600
    case B921600: return 921600;
#endif
    default: return 9600;
    }
}

int msUntil(double now, double due)
{
    return std::max(0, int(std::ceil((due - now) * 1000.0)));
}

} // namespace

PtyLink::PtyLink()
{
    m_clock.start();
    m_readResume.setSingleShot(true);
    m_readResume.setTimerType(Qt::PreciseTimer);
    connect(&m_readResume, &QTimer::timeout, this, [this] {
        if (m_readNotifier)
            m_readNotifier->setEnabled(true);
    });
    m_txTimer.setSingleShot(true);
    m_txTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_txTimer, &QTimer::timeout, this, &PtyLink::flushDue);
}

PtyLink::~PtyLink()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyLink::open()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        m_error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const char *name = ::ptsname(m_master);
    if (!name) {
        m_error = QStringLiteral("cannot name the pseudo-terminal");
        return false;
    }
    m_slavePath = QFile::decodeName(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(m_slavePath, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Raw bytes both ways at 9,600 until the program says otherwise.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyLink::onReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyLink::onWritable);
    return true;
}

int PtyLink::hostBaud() const
{
    termios tio{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0)
        return 9600;
    return baudOfSpeed(::cfgetospeed(&tio));
}

double PtyLink::byteTime() const
{
    return m_lineRate ? 10.0 / double(std::max(1, hostBaud())) : 0.0;
}

void PtyLink::onReadable()
{
    // Take only what the line could have carried in a few milliseconds, then pause the
    // notifier for that long: the program's bytes arrive at its baud rate, and nothing spins.
    const double perByte = byteTime();
    const int chunk = perByte > 0 ? std::clamp(int(0.005 / perByte), 1, 4096) : 4096;
    QByteArray buffer(chunk, Qt::Uninitialized);
    const ssize_t n = ::read(m_master, buffer.data(), size_t(chunk));
    if (n <= 0) {
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // The slave kept open here prevents hang-ups; anything else is retried shortly.
            m_readNotifier->setEnabled(false);
            m_readResume.start(100);
        }
        return;
    }
    buffer.resize(n);
    if (perByte > 0) {
        m_readNotifier->setEnabled(false);
        m_readResume.start(std::max(1, int(std::lround(double(n) * perByte * 1000.0))));
    }
    if (m_receiver) {
        if (m_latency > 0)
            QTimer::singleShot(int(std::lround(m_latency * 1000.0)), Qt::PreciseTimer, this,
                               [this, buffer] { m_receiver(buffer); });
        else
            m_receiver(buffer);
    }
}

void PtyLink::sendToHost(const QByteArray &bytes)
{
    const double now = seconds();
    m_txFreeAt = std::max(now, m_txFreeAt) + double(bytes.size()) * byteTime();
    m_outgoing.emplace_back(m_txFreeAt + m_latency, bytes);
    if (!m_txTimer.isActive())
        m_txTimer.start(msUntil(now, m_outgoing.front().first));
}

void PtyLink::flushDue()
{
    const double now = seconds();
    while (!m_outgoing.empty() && m_outgoing.front().first <= now + 0.0005) {
        m_unwritten += m_outgoing.front().second;
        m_outgoing.pop_front();
    }
    onWritable();
    if (!m_outgoing.empty())
        m_txTimer.start(msUntil(now, m_outgoing.front().first));
}

void PtyLink::onWritable()
{
    while (!m_unwritten.isEmpty()) {
        const ssize_t n = ::write(m_master, m_unwritten.constData(), size_t(m_unwritten.size()));
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            m_unwritten.clear(); // the pty is gone; nothing can be delivered
            break;
        }
        m_unwritten.remove(0, n);
    }
    m_writeNotifier->setEnabled(!m_unwritten.isEmpty());
}

} // namespace orbix::sim
