#include "engine/CancelState.h"

#include "comms/ORBXComms.h"
#include "platform/ReportSink.h"

namespace orbix {

void CancelState::Escape(bool downloadRunning, ORBXComms *comms, IReportSink *sink)
{
    if (!downloadRunning) {
        m_value = Idle;
        return;
    }
    switch (m_value) {
    case Idle: m_value = Armed; break;
    case Armed:
        m_value = Cancelled;
        if (sink)
            sink->addMessage(QString::fromLatin1(CancelledLine));
        if (comms)
            comms->UserCancel();
        break;
    // Once cancelled, the download winds down with its cancel flag set; going back to Idle
    // would let the next step run with every wait already cancelled.
    case Cancelled:
    case Committed: break;
    default: m_value = Idle; break;
    }
}

} // namespace orbix
