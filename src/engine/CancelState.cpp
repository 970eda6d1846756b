#include "engine/CancelState.h"

#include "comms/ORBXComms.h"
#include "platform/ReportSink.h"

namespace orbix {

void CancelState::begin(ORBXComms *comms, IReportSink *sink)
{
    // A cancel asked before the run began stands; anything else starts afresh.
    if (m_value != Cancelled)
        m_value = Idle;
    m_aborted = false;
    m_running = true;
    m_comms = comms;
    m_sink = sink;
    if (m_value == Cancelled)
        raiseFlag();
}

void CancelState::end()
{
    m_running = false;
    m_comms = nullptr;
    m_sink = nullptr;
}

void CancelState::commit()
{
    if (m_value != Cancelled)
        m_value = Committed;
}

void CancelState::escape()
{
    if (!m_running) {
        m_value = Idle;
        return;
    }
    switch (m_value) {
    case Idle: m_value = Armed; break;
    case Armed: cancel(); break;
    // Once cancelled, the run winds down with its flag raised; going back to Idle would let the
    // next step run with every wait already cancelled.
    default: break;
    }
}

bool CancelState::cancel(const QString &note)
{
    if (m_value == Cancelled || m_value == Committed)
        return false;
    m_value = Cancelled;
    if (m_sink) {
        if (note.isEmpty())
            m_sink->addMessage(QString::fromLatin1(CancelledLine));
        else
            m_sink->addLog(note);
    }
    raiseFlag();
    return true;
}

void CancelState::abort(const QString &note)
{
    if (m_aborted)
        return;
    m_aborted = true;
    if (m_sink && !note.isEmpty())
        m_sink->addLog(note);
    raiseFlag();
}

void CancelState::raiseFlag()
{
    if (m_comms)
        m_comms->UserCancel();
}

} // namespace orbix
