#include "platform/QtHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTime>

#include <cmath>

namespace orbix {

QtHost::QtHost()
{
    m_wakeTimer.setSingleShot(true);
    m_wakeTimer.setTimerType(Qt::PreciseTimer);
    m_steady.start();
}

QtHost::~QtHost() = default;

float QtHost::now() const
{
    return float(QTime::currentTime().msecsSinceStartOfDay()) / 1000.0f;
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
    const int ms = int(std::ceil(std::min(maxSeconds, 3600.0) * 1000.0));
    m_wakeTimer.start(ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    m_wakeTimer.stop();
}

void QtHost::post(double delaySeconds, std::function<void()> fn)
{
    auto *app = QCoreApplication::instance();
    const int ms = delaySeconds <= 0 ? 0 : int(std::lround(delaySeconds * 1000.0));
    QTimer::singleShot(ms, Qt::PreciseTimer, app, std::move(fn));
}

} // namespace orbix
