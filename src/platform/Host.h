#pragma once

#include <functional>

namespace orbix {

// The event pump and clock every wait of the program goes through.
//
// The program is single-threaded: a wait lets pending events run (received bytes, timers,
// key presses) and reads the seconds-since-midnight clock. waitEvents() blocks until an
// event arrives or the time passes, so no wait ever spins.
class Host {
public:
    virtual ~Host() = default;

    // Seconds since midnight, as the program's 32-bit float clock reads it.
    virtual float now() const = 0;
    // A steady high-resolution count of seconds, for timing devices and measurements
    // (not the program's clock: that is now()).
    virtual double steadySeconds() const = 0;
    // Runs the events that are pending now, without blocking.
    virtual void doEvents() = 0;
    // Runs pending events; blocks for up to maxSeconds when there are none.
    virtual void waitEvents(double maxSeconds) = 0;
    // Runs fn on this thread after delaySeconds (0: as soon as events are pumped).
    virtual void post(double delaySeconds, std::function<void()> fn) = 0;
};

// Seconds from start to now on the midnight clock: a reading below the start has
// 86,400 added (one midnight crossing).
float elapsedSince(float start, float now);
// True when T seconds have elapsed since start: start + T <= now (with the midnight rule).
bool hasElapsed(float start, float seconds, float now);
// Seconds left of a period of T seconds begun at start, never below zero.
double remainingOf(float start, float seconds, float now);

} // namespace orbix
