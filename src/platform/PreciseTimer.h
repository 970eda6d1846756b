#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>

namespace orbix {

// A one-shot timer to a fraction of a millisecond. Qt's timers count whole milliseconds, and a
// byte at 57,600 baud takes less than a fifth of one: a wait for the next byte must not sleep
// five times longer than the byte needs. On Linux it is a timerfd watched by the event loop
// (so it wakes a blocked loop like any other event); elsewhere a Qt timer.
class PreciseTimer : public QObject {
    Q_OBJECT
public:
    explicit PreciseTimer(std::function<void()> onTimeout = {}, QObject *parent = nullptr);
    ~PreciseTimer() override;

    // Fires once at `due` on the clock of now(); a time already past fires at the next turn of
    // the event loop. Replaces any earlier start.
    void startAt(double due);
    void startIn(double seconds) { startAt(now() + seconds); }
    void stop();
    bool isActive() const { return m_active; }

    // Seconds on the steady clock the timer runs on.
    static double now();

private:
    void fire();

    std::function<void()> m_onTimeout;
    bool m_active = false;
    int m_fd = -1;
    bool m_noTimerFd = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_fallback;
};

} // namespace orbix
