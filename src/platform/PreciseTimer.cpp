#include "platform/PreciseTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace orbix {

PreciseTimer::PreciseTimer(std::function<void()> onTimeout, QObject *parent)
    : QObject(parent), m_onTimeout(std::move(onTimeout))
{
    m_fallback.setSingleShot(true);
    m_fallback.setTimerType(Qt::PreciseTimer);
    connect(&m_fallback, &QTimer::timeout, this, &PreciseTimer::fire);
}

PreciseTimer::~PreciseTimer()
{
    m_notifier.reset();
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

double PreciseTimer::now()
{
#ifdef Q_OS_LINUX
    // The clock the timerfd is set on, read directly so that due times match it exactly.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
#else
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

void PreciseTimer::startAt(double due)
{
    m_active = true;
#ifdef Q_OS_LINUX
    // Made at the first start: the event loop that watches it exists by then.
    if (m_fd < 0 && !m_noTimerFd) {
        m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        m_noTimerFd = m_fd < 0;
        if (m_fd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            connect(m_notifier.get(), &QSocketNotifier::activated, this, &PreciseTimer::fire);
        }
    }
    if (m_fd >= 0) {
        // An absolute time of zero would disarm the timer; one already past fires at once.
        const double at = std::max(due, 1e-6);
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(std::floor(at));
        spec.it_value.tv_nsec = long((at - std::floor(at)) * 1e9);
        ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
        return;
    }
#endif
    m_fallback.start(std::max(0, int(std::ceil((due - now()) * 1000.0))));
}

void PreciseTimer::stop()
{
    m_active = false;
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        itimerspec spec{};
        ::timerfd_settime(m_fd, 0, &spec, nullptr);
        return;
    }
#endif
    m_fallback.stop();
}

void PreciseTimer::fire()
{
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        std::uint64_t expirations = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    }
#endif
    if (!m_active)
        return;
    m_active = false;
    if (m_onTimeout)
        m_onTimeout();
}

} // namespace orbix
