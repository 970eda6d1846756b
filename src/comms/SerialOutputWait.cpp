#include "comms/SerialOutputWait.h"

#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/ReportSink.h"
#include "platform/SerialDevice.h"

#include <QPointer>

#include <algorithm>

namespace orbix {

namespace {
// How long bytes just written may take to leave.
constexpr float SendTimeout = 4.0f;

// Seconds that `pending` bytes in the driver's queue need to leave: ten bit times each.
double drainSeconds(int pending, int baud)
{
    return pending * 10.0 / std::max(baud, 300);
}

int pendingOf(const ISerialDevice *control)
{
    return control ? control->outBufferCount() : 0;
}

int baudOf(const ISerialDevice *control)
{
    return control ? baudOfSettings(control->settings()) : 0;
}
} // namespace

SerialOutputWait::SerialOutputWait(Host &host, const char *className, const char *procedure)
    : m_host(host), m_class(className), m_procedure(procedure)
{
}

void SerialOutputWait::raiseTimeout() const
{
    raiseCommsError(err::PortSendTimeout, QStringLiteral("the ORBIX message may not have been successfully sent"),
                    errorSource(m_class, m_procedure));
}

WaitResult SerialOutputWait::outputEmpty(ISerialDevice *control, const Deadline &deadline, const bool *cancel)
{
    // Bytes that left at once (a pseudo-terminal, an idle driver) need no wait at all; a send of
    // one byte at a time would otherwise turn the event loop once per byte.
    const int pending = pendingOf(control);
    if (pending <= 0)
        return WaitResult::Met;
    // Bytes still in our own buffer leave through an event that wakes the wait; bytes already
    // in the driver's queue raise none, so look again when they should have left (ten bit
    // times each), and no later: the next byte waits for this look.
    const double recheck = drainSeconds(pending, baudOf(control));
    // The control may go away while we wait (a device pulled out): then nothing is pending.
    const QPointer<ISerialDevice> watched(control);
    return m_host.waitUntil(
        deadline, [watched] { return pendingOf(watched) <= 0; }, cancel, recheck);
}

bool SerialOutputWait::earlierBytes(ISerialDevice *control, const bool *cancel, IReportSink *log)
{
    const int pending = pendingOf(control);
    if (pending <= 0)
        return true;
    const double ceiling = SendTimeout + drainSeconds(pending, baudOf(control));
    const WaitResult r = outputEmpty(control, Deadline::steadyIn(m_host, ceiling), cancel);
    if (r != WaitResult::TimedOut)
        return r == WaitResult::Met;
    if (log)
        log->addLog(QStringLiteral("!Error: The output buffer of COM Port %1 did not empty within %2 seconds "
                                   "(%3 bytes still waiting).")
                        .arg(control ? control->commPort() : 0)
                        .arg(ceiling, 0, 'f', 1)
                        .arg(pendingOf(control)));
    raiseTimeout();
}

bool SerialOutputWait::sent(ISerialDevice *control, const bool *cancel)
{
    switch (outputEmpty(control, Deadline::in(m_host, SendTimeout), cancel)) {
    case WaitResult::Met: return true;
    case WaitResult::Cancelled: return false;
    case WaitResult::TimedOut: break;
    }
    raiseTimeout();
}

} // namespace orbix
