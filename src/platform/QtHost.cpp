#include "platform/QtHost.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>

#include <cmath>

namespace orbix {

QtHost::QtHost()
{
    m_steady.start();
}

QtHost::~QtHost() = default;

float QtHost::now() const
{
    // The local time is UTC plus the zone's offset. Asking the C library for the local time
    // looks at the zone file every time (a file-system call, a byte's worth of time at 115,200
    // baud), so the offset is looked up once a second and a change of summer time is seen
    // within that second.
    const double steady = steadySeconds();
    if (m_offsetCheckedAt < 0.0 || steady - m_offsetCheckedAt >= 1.0) {
        m_offsetMs = qint64(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
        m_offsetCheckedAt = steady;
    }
    constexpr qint64 DayMs = 86400000;
    const qint64 local = QDateTime::currentMSecsSinceEpoch() + m_offsetMs;
    return float(((local % DayMs) + DayMs) % DayMs) / 1000.0f;
}

void QtHost::doEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtHost::waitEvents(double maxSeconds)
{
    // Anything already pending runs first; only an idle loop blocks, and only until the
    // wake timer fires or some other event (a received byte, a key) arrives.
    QCoreApplication::sendPostedEvents();
    if (maxSeconds <= 0) {
        doEvents();
        return;
    }
    // The wake-up comes when the time is up, not at the next whole millisecond: a wait for a
    // byte at 115,200 baud is a tenth of one.
    m_wake.startIn(std::min(maxSeconds, 3600.0));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    m_wake.stop();
}

void QtHost::post(double delaySeconds, std::function<void()> fn)
{
    const int ms = delaySeconds <= 0 ? 0 : int(std::lround(delaySeconds * 1000.0));
    QTimer::singleShot(ms, Qt::PreciseTimer, &m_posted, std::move(fn));
}

} // namespace orbix
