#pragma once

#include <functional>

namespace orbix {

class Host;

// The moment a wait gives up: a period of some seconds from a start reading of one clock.
//
// Two clocks exist. The program's clock (Host::now) is the seconds since midnight as a
// 32-bit float; a reading below the start has 86,400 added (one midnight crossing), and the
// period has passed when start + seconds <= now, in float arithmetic. Every time-out of the
// protocol is measured on it. The steady clock (Host::steadySeconds) never jumps; it times
// device behaviour and the program's own safety limits.
class Deadline {
public:
    enum class Clock { Program, Steady };

    // A period of `seconds` beginning now on the program's clock.
    static Deadline in(const Host &host, double seconds);
    // A period of `seconds` beginning now on the steady clock.
    static Deadline steadyIn(const Host &host, double seconds);
    // A period of `seconds` on the program's clock that began at the reading `start`.
    static Deadline since(float start, double seconds);

    // The same start with another period: schedules counted from one start (a ping each second).
    Deadline withSeconds(double seconds) const { return Deadline(m_clock, m_start, seconds); }

    bool passed(const Host &host) const;
    // Seconds left, never below zero; above zero whenever passed() is false.
    double remaining(const Host &host) const;
    double elapsed(const Host &host) const;

    Clock clock() const { return m_clock; }
    double start() const { return m_start; }
    double seconds() const { return m_seconds; }

private:
    Deadline(Clock clock, double start, double seconds) : m_clock(clock), m_start(start), m_seconds(seconds) {}

    Clock m_clock;
    double m_start;
    double m_seconds;
};

// How a wait ended.
enum class WaitResult {
    Met,      // the condition held
    TimedOut, // the deadline passed first
    Cancelled // the cancel flag was set (it wins over the other two)
};

// The event pump and clock every wait of the program goes through.
//
// The program is single-threaded: a wait lets pending events run (received bytes, timers,
// key presses) and reads a clock. waitEvents() blocks until an event arrives or the time
// passes, so no wait ever spins; waitUntil() is the one loop built on it, and every wait of
// the program is a waitUntil().
//
// Where events are pumped, and so where any slot of the program may run in the middle of
// another operation:
// - inside every wait: waitUntil() pumps before each look at its condition and blocks in the
//   event loop in between; the message layer's listens and exchanges, the transceiver
//   handshake, the live-system search and the COM port's output and pacing waits are all
//   waitUntil() calls;
// - once after every send of the message layer (SendMsg, BuildAndSendMsg, SendByteStream,
//   SendByteString, the pings), and in FlushInputBuffer before it empties the inbox;
// - inside the COM port's data-received slot (CTransCOMPort), after each received byte is
//   handed on, so that slot runs nested in itself and in any wait or send.
// State that must tolerate re-entry: the message layer's inbox and receive window (the
// receive path writes them during any wait or send, so nothing holds an inbox index or a
// reply across a pump without re-reading it), the handshake's exchange state, and the
// serial control, which a pumped event may have closed (check it after every wait). Slots
// that run during a download (the lamps, Esc) may read state and set the cancel flag; they
// must not select another transport, close the port, destroy the message layer or start a
// second download while a wait is under way.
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
    // Runs fn on this thread after delaySeconds (0: as soon as events are pumped); what has not
    // run when the host goes away never runs.
    virtual void post(double delaySeconds, std::function<void()> fn) = 0;

    // Lets events run until condition() holds, the deadline passes or *cancel is set, and says
    // which came first. Each round checks the cancel flag, pumps events, checks the flag again,
    // then the condition, then the deadline, so a condition already true is Met even with a
    // deadline already past, and a set flag ends the wait before anything else. A null
    // condition only waits out the deadline; a null cancel never cancels. recheckSeconds > 0
    // looks at the condition at least that often, for conditions that change without an event
    // (a driver's output queue draining).
    WaitResult waitUntil(const Deadline &deadline, const std::function<bool()> &condition, const bool *cancel = nullptr,
                         double recheckSeconds = 0.0);
    // Waits out a period, events running: TimedOut when it has passed, Cancelled when cut short.
    WaitResult pause(const Deadline &deadline, const bool *cancel = nullptr);
};

// Seconds from start to now on the midnight clock: a reading below the start has
// 86,400 added (one midnight crossing).
float elapsedSince(float start, float now);
// True when T seconds have elapsed since start: start + T <= now (with the midnight rule).
bool hasElapsed(float start, float seconds, float now);
// Seconds left of a period of T seconds begun at start, never below zero.
double remainingOf(float start, float seconds, float now);

} // namespace orbix
