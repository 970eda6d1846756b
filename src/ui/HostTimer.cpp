#include "ui/HostTimer.h"

#include "platform/HandlerGuard.h"

namespace orbix {

HostTimer::HostTimer(Host &host, double seconds, bool singleShot, std::function<void()> onTimeout,
                     const char *procedure)
    : m_host(host), m_seconds(seconds), m_singleShot(singleShot), m_onTimeout(std::move(onTimeout)),
      m_procedure(procedure)
{
}

HostTimer::~HostTimer()
{
    // Calls still queued in the host find the state gone and do nothing.
    m_state->active = false;
}

void HostTimer::start()
{
    m_state->active = true;
    schedule(++m_state->round);
}

void HostTimer::stop()
{
    m_state->active = false;
    ++m_state->round;
}

bool HostTimer::isActive() const
{
    return m_state->active;
}

void HostTimer::schedule(unsigned round)
{
    std::weak_ptr<State> weak = m_state;
    m_host.post(m_seconds, [this, weak, round] {
        const auto state = weak.lock();
        if (!state || !state->active || state->round != round)
            return;
        // The next round is queued before the handler runs, so a handler that stops or
        // restarts the timer has the last word.
        if (m_singleShot)
            state->active = false;
        else
            schedule(round);
        // A timer's handler has no caller to catch what it raises: the error is reported and
        // the timer runs on.
        Guarded(m_procedure, m_onTimeout);
    });
}

} // namespace orbix
