/*
 * Runs the test host's virtual clock and event queue. Posted callbacks wait in a multimap keyed by
 * due time and posting sequence. waitEvents() and advance() move the clock only as far as the next
 * due event or the deadline, then run what is due. m_elapsed is the monotonic time the queue uses,
 * and m_now is the time of day, which wraps at midnight.
 */
#include "platform/VirtualHost.h"

#include <cmath>

namespace orbix {

VirtualHost::VirtualHost(double startSecondsSinceMidnight) : m_now(startSecondsSinceMidnight) {}

float VirtualHost::now() const
{
    // The program reads the clock as a 32-bit float. Rounding up means a wait for a deadline
    // always sees that deadline reached once the exact time has got there.
    float f = float(m_now);
    if (double(f) < m_now)
        f = std::nextafter(f, 86400.0f);
    return f;
}

void VirtualHost::setTime(double absolute)
{
    const double step = absolute - m_elapsed;
    // The clock never moves backwards, so the time of day and the queue stay in step.
    if (step <= 0)
        return;
    m_elapsed = absolute;
    // Wraps at 86400 s: a 1000 s step from 86000 gives 600.
    m_now = std::fmod(m_now + step, 86400.0);
}

bool VirtualHost::runDue()
{
    bool ran = false;
    while (!m_queue.empty() && m_queue.begin()->first.first <= m_elapsed) {
        // The callback is taken off before it runs, so one that posts new events cannot disturb
        // the loop. Events it posts that are due now run in this same call.
        auto fn = std::move(m_queue.begin()->second);
        m_queue.erase(m_queue.begin());
        fn();
        ran = true;
    }
    return ran;
}

void VirtualHost::doEvents()
{
    runDue();
}

void VirtualHost::waitEvents(double maxSeconds)
{
    if (runDue())
        return;
    const double deadline = m_elapsed + std::max(0.0, maxSeconds);
    if (!m_queue.empty() && m_queue.begin()->first.first <= deadline) {
        setTime(m_queue.begin()->first.first);
        runDue();
        return;
    }
    setTime(deadline);
}

void VirtualHost::post(double delaySeconds, std::function<void()> fn)
{
    const double at = m_elapsed + std::max(0.0, delaySeconds);
    m_queue.emplace(std::make_pair(at, m_sequence++), std::move(fn));
}

void VirtualHost::advance(double seconds)
{
    const double end = m_elapsed + std::max(0.0, seconds);
    while (!m_queue.empty() && m_queue.begin()->first.first <= end) {
        setTime(m_queue.begin()->first.first);
        runDue();
    }
    setTime(end);
}

} // namespace orbix
