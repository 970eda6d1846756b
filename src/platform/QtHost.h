#pragma once

#include "platform/Host.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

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
    QTimer m_wakeTimer;
    QElapsedTimer m_steady;
};

} // namespace orbix
