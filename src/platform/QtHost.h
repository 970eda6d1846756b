#pragma once

#include "platform/Host.h"
#include "platform/PreciseTimer.h"

#include <QElapsedTimer>
#include <QObject>

namespace orbix {

// The real host: the Qt event loop of this thread and the wall clock.
class QtHost : public Host {
public:
    QtHost();
    ~QtHost() override;

    float now() const override;
    double steadySeconds() const override { return double(m_steady.nsecsElapsed()) / 1e9; }
    void doEvents() override;
    void waitEvents(double maxSeconds) override;
    void post(double delaySeconds, std::function<void()> fn) override;

private:
    PreciseTimer m_wake; // ends a blocked wait, to a fraction of a millisecond
    QObject m_posted;    // what post() hands out dies with the host: nothing runs after it
    QElapsedTimer m_steady;
    mutable qint64 m_offsetMs = 0;           // local time minus UTC
    mutable double m_offsetCheckedAt = -1.0; // steady seconds of the last look-up
};

} // namespace orbix
