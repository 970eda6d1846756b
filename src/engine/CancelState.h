#pragma once

#include <QString>

namespace orbix {

class ORBXComms;
class IReportSink;

// The cancel state of a running download. The user presses Esc twice to cancel: the first
// press arms, the second cancels. Once the bootloader has taken the download (state 3) Esc
// no longer stops it.
class CancelState {
public:
    enum : int { Idle = 0, Armed = 1, Cancelled = 2, Committed = 3 };
    static constexpr const char *CancelledLine = "** Download cancelled by user **";

    int value() const { return m_value; }
    void set(int value) { m_value = value; }
    // Esc pressed. With a download running, comms is its message layer.
    void Escape(bool downloadRunning, ORBXComms *comms, IReportSink *sink);

private:
    int m_value = Idle;
};

} // namespace orbix
