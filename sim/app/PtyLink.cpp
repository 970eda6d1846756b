#include "PtyLink.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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

// How early a due transfer may go: less than the wake-up jitter of the event loop, far less
// than a byte at any speed the program uses.
constexpr double DueSlack = 20e-6;
// The most the simulator takes from the terminal at once: about a millisecond of the line.
constexpr double ReadSlice = 0.001;

} // namespace

// ---------------------------------------------------------------- PtyLink

PtyLink::PtyLink() : m_readResume([this] { resumeReading(); }), m_txTimer([this] { flushDue(); }) {}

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
    if (m_readPaused)
        return;
    const double perByte = byteTime();
    const int slice = perByte > 0 ? std::clamp(int(ReadSlice / perByte), 1, 4096) : 4096;
    QByteArray buffer(slice, Qt::Uninitialized);
    const ssize_t n = ::read(m_master, buffer.data(), size_t(slice));
    if (n <= 0) {
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // The slave kept open here prevents hang-ups; anything else is retried shortly.
            m_readNotifier->setEnabled(false);
            m_readPaused = true;
            m_readResume.startAt(PreciseTimer::now() + 0.1);
        }
        return;
    }
    buffer.resize(n);
    const double now = PreciseTimer::now();
    const double start = m_continuing ? m_rxFreeAt : std::max(now, m_rxFreeAt);
    m_rxFreeAt = start + double(n) * perByte;
    // The devices take the bytes at once (their own reaction then overlaps the bytes' time on
    // the line instead of adding a wake-up of its own), but nothing they say in answer sets off
    // before the last of them has arrived.
    m_replyNotBefore = m_rxFreeAt + m_latency;
    if (perByte > 0) {
        // The line is busy with these bytes: the next ones wait in the terminal meanwhile.
        m_readNotifier->setEnabled(false);
        m_readPaused = true;
        m_readResume.startAt(m_rxFreeAt);
    }
    if (m_receiver)
        m_receiver(buffer);
}

void PtyLink::resumeReading()
{
    m_readPaused = false;
    m_readNotifier->setEnabled(true);
    // Whatever is waiting now was written while the line was busy: it crosses from the moment
    // the line became free, not from the moment this event ran.
    m_continuing = true;
    onReadable();
    m_continuing = false;
}

void PtyLink::sendToHost(const QByteArray &bytes)
{
    const double now = PreciseTimer::now();
    m_txFreeAt = std::max({now, m_txFreeAt, m_replyNotBefore}) + double(bytes.size()) * byteTime();
    m_outgoing.push_back({m_txFreeAt + m_latency, bytes});
    if (m_outgoing.front().due <= now + DueSlack)
        flushDue();
    else if (!m_txTimer.isActive())
        m_txTimer.startAt(m_outgoing.front().due);
}

void PtyLink::flushDue()
{
    const double now = PreciseTimer::now();
    while (!m_outgoing.empty() && m_outgoing.front().due <= now + DueSlack) {
        m_unwritten += m_outgoing.front().bytes;
        m_outgoing.pop_front();
    }
    onWritable();
    if (!m_outgoing.empty())
        m_txTimer.startAt(m_outgoing.front().due);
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
