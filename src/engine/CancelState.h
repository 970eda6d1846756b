#pragma once

#include <QString>

namespace orbix {

class ORBXComms;
class IReportSink;

// The cancel of one run — a download, a look at the network, an invalidation: what the user
// asked for, what it means in the run's present stage, and the flag every wait of the run reads
// (its message layer's). The front ends give one command, "cancel"; the window also has Esc,
// pressed twice. Once the bootloader has taken the download (Committed) a cancel no longer
// stops it: only abort() does, for a user who insists.
class CancelState {
public:
    enum : int { Idle = 0, Armed = 1, Cancelled = 2, Committed = 3 };
    static constexpr const char *CancelledLine = "** Download cancelled by user **";

    int value() const { return m_value; }
    bool cancelled() const { return m_value == Cancelled; }

    // A run begins: nothing is asked yet. comms: its message layer, whose flag ends every wait
    // of the run; sink: where the cancel line goes (nullptr: no line). Both until end().
    void begin(ORBXComms *comms, IReportSink *sink);
    // The run's message layer goes; the state stays readable.
    void end();
    // The node has taken the download: stopping now would leave it without a program.
    void commit();

    // Esc pressed: the first press arms, the second cancels. Outside a run it disarms.
    void escape();
    // The command "cancel": every wait of the run ends and the run goes to its closing step.
    // Says CancelledLine, or logs `note` instead when one is given. Nothing once cancelled or
    // committed; true when it cancelled. Before begin() it stands: the run ends at once.
    bool cancel(const QString &note = {});
    // Ends every wait of the run even when it is committed (Ctrl-C pressed again while the node
    // is programmed): the port closes and the run ends. Logs `note`.
    void abort(const QString &note = {});

private:
    void raiseFlag();

    int m_value = Idle;
    bool m_running = false;
    bool m_aborted = false;
    ORBXComms *m_comms = nullptr;
    IReportSink *m_sink = nullptr;
};

} // namespace orbix
