/*
 * Timing helpers over two clocks. The program clock is float seconds that can restart at a lower
 * value; the steady clock is double seconds. A Deadline records its clock, start and length, and
 * its queries use either the wrap-aware float helpers or plain double arithmetic. Host::waitUntil
 * pumps events until a condition holds, a cancel flag is set or the deadline passes.
 */
#include "platform/Host.h"

#include <algorithm>

namespace orbix {

static float adjusted(float start, float now)
{
    // A reading below start is moved up by 86400. For example, start 86390 and now 5 give 86405,
    // so the elapsed time is 15.
    return now < start ? now + 86400.0f : now;
}

float elapsedSince(float start, float now)
{
    return adjusted(start, now) - start;
}

bool hasElapsed(float start, float seconds, float now)
{
    return start + seconds <= adjusted(start, now);
}

double remainingOf(float start, float seconds, float now)
{
    // Same float arithmetic as hasElapsed(), so "not elapsed" always leaves a positive time.
    const float left = (start + seconds) - adjusted(start, now);
    // The result is never negative, so a deadline that has passed reports 0.
    return left > 0.0f ? double(left) : 0.0;
}

Deadline Deadline::in(const Host &host, double seconds)
{
    return Deadline(Clock::Program, double(host.now()), seconds);
}

Deadline Deadline::steadyIn(const Host &host, double seconds)
{
    return Deadline(Clock::Steady, host.steadySeconds(), seconds);
}

Deadline Deadline::since(float start, double seconds)
{
    return Deadline(Clock::Program, double(start), seconds);
}

bool Deadline::passed(const Host &host) const
{
    // The stored doubles are narrowed back to float so passed() matches remaining() and the free
    // helpers.
    if (m_clock == Clock::Program)
        return hasElapsed(float(m_start), float(m_seconds), host.now());
    return m_start + m_seconds <= host.steadySeconds();
}

double Deadline::remaining(const Host &host) const
{
    if (m_clock == Clock::Program)
        return remainingOf(float(m_start), float(m_seconds), host.now());
    return std::max(0.0, m_start + m_seconds - host.steadySeconds());
}

double Deadline::elapsed(const Host &host) const
{
    if (m_clock == Clock::Program)
        return double(elapsedSince(float(m_start), host.now()));
    return host.steadySeconds() - m_start;
}

WaitResult Host::waitUntil(const Deadline &deadline, const std::function<bool()> &condition, const bool *cancel,
                           double recheckSeconds)
{
    auto cancelled = [cancel] { return cancel && *cancel; };
    for (;;) {
        // Cancel is checked both before and after doEvents, because handlers run there may set it.
        // The condition is tested before the deadline, so a condition met exactly at the deadline
        // returns Met.
        if (cancelled())
            return WaitResult::Cancelled;
        doEvents();
        if (cancelled())
            return WaitResult::Cancelled;
        if (condition && condition())
            return WaitResult::Met;
        if (deadline.passed(*this))
            return WaitResult::TimedOut;
        double block = deadline.remaining(*this);
        // Blocking is capped at recheckSeconds so a condition that no event signals is still
        // polled.
        if (recheckSeconds > 0.0)
            block = std::min(block, recheckSeconds);
        waitEvents(block);
    }
}

WaitResult Host::pause(const Deadline &deadline, const bool *cancel)
{
    // With no condition, the result can only be Cancelled or TimedOut.
    return waitUntil(deadline, nullptr, cancel);
}

} // namespace orbix
