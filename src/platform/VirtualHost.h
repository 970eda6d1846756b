#pragma once

#include "platform/Host.h"

#include <cstdint>
#include <map>
#include <utility>

namespace orbix {

// A host with a virtual clock, for tests. Time stands still until a wait asks for it to move:
// waitEvents() jumps straight to the next scheduled event or to the deadline, whichever is
// first. A whole download with its time-outs thus runs in milliseconds, the same way each run.
class VirtualHost : public Host {
public:
    explicit VirtualHost(double startSecondsSinceMidnight = 36000.0);

    float now() const override;
    double steadySeconds() const override { return m_elapsed; }
    void doEvents() override;
    void waitEvents(double maxSeconds) override;
    void post(double delaySeconds, std::function<void()> fn) override;

    // Total virtual seconds that have passed since the host was made.
    double elapsed() const { return m_elapsed; }
    // Moves the clock forward, running every event that falls due on the way.
    void advance(double seconds);

private:
    void setTime(double absolute);
    bool runDue();

    double m_now;
    double m_elapsed = 0.0;       // monotonic, for the queue
    std::uint64_t m_sequence = 0; // keeps events of one instant in the order they were posted
    std::multimap<std::pair<double, std::uint64_t>, std::function<void()>> m_queue;
};

} // namespace orbix
