#pragma once

#include "platform/Host.h"

#include <functional>
#include <memory>

namespace orbix {

// A timer that runs on the Host's clock, so the window's lamps and port detection follow the
// same clock as every wait of the program: real time with the Qt host, a virtual clock that a
// test moves forward with a VirtualHost.
//
// The Host offers no way to take back a posted call, so every start() begins a new round and
// calls posted for an earlier round (or for a timer that is gone) do nothing when they come.
class HostTimer {
public:
    // procedure names the handler in the report of an error it raises (which goes no further).
    HostTimer(Host &host, double seconds, bool singleShot, std::function<void()> onTimeout,
              const char *procedure = "Timer_Timer");
    ~HostTimer();
    HostTimer(const HostTimer &) = delete;
    HostTimer &operator=(const HostTimer &) = delete;

    // (Re)starts the timer: the next timeout comes a whole interval from now.
    void start();
    void stop();
    bool isActive() const;
    double interval() const { return m_seconds; }

private:
    struct State {
        bool active = false;
        unsigned round = 0;
    };
    void schedule(unsigned round);

    Host &m_host;
    double m_seconds;
    bool m_singleShot;
    std::function<void()> m_onTimeout;
    const char *m_procedure;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace orbix
